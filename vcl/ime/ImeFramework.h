#pragma once

// A desktop input-method framework, reached over D-Bus. Every call answers
// through a callback and never blocks; a call that fails or gets no answer
// in time emits Lost, after which the framework is not used again.

#include "ImeMatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>

class TImeFramework : public QObject {
    Q_OBJECT
public:
    using TReady = std::function<void(bool Ready)>;
    using TCurrent = std::function<void(const QString& Current)>;
    using TQuery = std::function<void(const QString& Current, const QList<TImeMethod>& Methods)>;

    // Calls Ready(true) once the framework sees this program's window as
    // focused, so that a switch reaches it; Ready(false) if it does not in
    // time.
    virtual void WhenFocused(TReady Ready) = 0;
    // The method in use.
    virtual void Current(TCurrent Done) = 0;
    // The method in use and the methods the user has configured.
    virtual void Query(TQuery Done) = 0;
    // Done once the framework answers that the method is in use.
    virtual void Switch(const QString& Id, std::function<void()> Done) = 0;
    // Switches before the program ends, waiting a few milliseconds at most.
    virtual void SwitchNow(const QString& Id) = 0;
    // One method for all windows: leaving the window gives it back too.
    virtual bool Global() const = 0;

signals:
    void Lost();
    // The framework says the method in use changed.
    void Changed();

protected:
    TImeFramework(const QDBusConnection& Bus, QObject* Parent) : QObject(Parent), bus_(Bus) {}

    // A call to Service that never starts it through activation.
    static QDBusMessage Method(const QString& Service, const QString& Path, const QString& Interface,
                               const QString& Name, const QList<QVariant>& Args = {});
    // Sends Call; Reply gets the answer. No answer, or an error when Failed
    // is not given, emits Lost.
    void Send(const QDBusMessage& Call, std::function<void(const QDBusMessage&)> Reply,
              std::function<void()> Failed = {});

    // Sends Call and waits for the answer, a few milliseconds at most.
    void SendNow(const QDBusMessage& Call);

    QDBusConnection bus_;
};
