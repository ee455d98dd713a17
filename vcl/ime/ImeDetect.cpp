#include "ImeDetect.h"

#include "Fcitx5Ime.h"
#include "IBusIme.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QThread>

namespace {

const QString IBusConnection = QStringLiteral("vcl-ibus");

// Connecting waits for the bus's greeting, which a hung daemon never sends:
// it is done on a thread of its own.
class TBusConnector : public QThread {
public:
    explicit TBusConnector(const QString& address) : address_(address) {}

private:
    void run() override { QDBusConnection::connectToBus(address_, IBusConnection); }

    QString address_;
};

void DetectIBus(QObject* parent, std::function<void(TImeFramework*)> found) {
    const QString address = TIBusIme::Address();
    if (address.isEmpty()) return found(nullptr);
    QThread* thread = new TBusConnector(address);
    QObject::connect(thread, &QThread::finished, parent, [parent, thread, found] {
        thread->deleteLater();
        const QDBusConnection bus(IBusConnection);
        found(bus.isConnected() ? new TIBusIme(bus, parent) : nullptr);
    });
    thread->start();
}

}  // namespace

void DetectImeFramework(QObject* Parent, std::function<void(TImeFramework*)> Found) {
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return DetectIBus(Parent, std::move(Found));
    // Asking the bus itself whether the name has an owner starts nothing.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << TFcitx5Ime::Service;
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(ask, 2000), Parent);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, Parent, [Parent, watcher, session, Found] {
        watcher->deleteLater();
        const QDBusPendingReply<bool> owned = *watcher;
        if (owned.isValid() && owned.value()) return Found(new TFcitx5Ime(session, Parent));
        DetectIBus(Parent, Found);
    });
}
