#include "ImeFramework.h"

#include <QDBusPendingCallWatcher>

namespace {
// Long enough for a busy framework, short enough that one which hangs is
// given up while the user is still in the control.
constexpr int ReplyTimeoutMs = 2000;
// The one call that blocks, as the program ends.
constexpr int QuitTimeoutMs = 50;
}  // namespace

QDBusMessage TImeFramework::Method(const QString& Service, const QString& Path,
                                   const QString& Interface, const QString& Name,
                                   const QList<QVariant>& Args) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, Name);
    call.setArguments(Args);
    call.setAutoStartService(false);
    return call;
}

void TImeFramework::SendNow(const QDBusMessage& Call) { bus_.call(Call, QDBus::Block, QuitTimeoutMs); }

void TImeFramework::Send(const QDBusMessage& Call, std::function<void(const QDBusMessage&)> Reply,
                         std::function<void()> Failed) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(Call, ReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, Reply = std::move(Reply), Failed = std::move(Failed)] {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (reply.type() != QDBusMessage::ErrorMessage) Reply(reply);
                else if (Failed && reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply"))
                    Failed();
                else emit Lost();
            });
}
