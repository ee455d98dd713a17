#pragma once

// Finds the desktop's input-method framework: Fcitx 5, else IBus, else none.

#include <QObject>

#include <functional>

class TImeFramework;

// Calls Found with the framework, owned by Parent, or with null. Starts no
// framework, and never blocks: the lookup is answered later.
void DetectImeFramework(QObject* Parent, std::function<void(TImeFramework*)> Found);
