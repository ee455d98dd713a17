#pragma once

// The root classes: objects, components with an owner, events and lists of
// strings.

#include "SysUtils.h"

#include <QObject>

#include <functional>

class TObject : public QObject {
    Q_OBJECT
public:
    explicit TObject(QObject* parent = nullptr) : QObject(parent) {}

    // Called once the most derived constructor has finished, so virtual
    // calls and the published members of the final class are available.
    virtual void AfterConstruction() {}
};

// A component is owned by its Owner (a QObject parent), which destroys it.
class TComponent : public TObject {
    Q_OBJECT
public:
    explicit TComponent(TComponent* AOwner) : TObject(AOwner) {}

    TComponent* Owner() const { return static_cast<TComponent*>(parent()); }
    String Name() const { return objectName().toStdString(); }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Reports the exception being handled, from the catch block around an event
// handler that Qt called: no exception may unwind through Qt's dispatch. The
// application object sets it, so controls need not know the application.
inline void (*ApplicationHandleException)(TObject* Sender) = nullptr;

class TStrings {
public:
    virtual ~TStrings() = default;

    // Lines in the locale's character set (Ansi.h).
    // Appends S as the new last line and returns its index.
    virtual int Add(const String& S) = 0;
    virtual int Count() const = 0;
    virtual String Strings(int Index) const = 0;
};
