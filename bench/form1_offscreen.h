#pragma once

// The main form as the program starts it, in an offscreen window. Call it
// once the QApplication exists (with QT_QPA_PLATFORM=offscreen set before).

#include "Unit1.h"

#include <QApplication>

inline void ShowForm1() {
    Application = new TApplication(nullptr);
    Application->Initialize();
    Application->CreateForm<TForm1>(&Form1);
    Form1->Show();
    QApplication::processEvents();
}
