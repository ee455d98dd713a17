#include "IBusIme.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace {

const QString Service = QStringLiteral("org.freedesktop.IBus");
const QString Path = QStringLiteral("/org/freedesktop/IBus");

// The daemon writes its address to a file named after the machine and the
// display: ~/.config/ibus/bus/MACHINE-HOST-DISPLAY.
QString AddressFile() {
    if (qEnvironmentVariableIsSet("IBUS_ADDRESS_FILE")) return qEnvironmentVariable("IBUS_ADDRESS_FILE");
    QString host = QStringLiteral("unix"), display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        const QString x = qEnvironmentVariable("DISPLAY");  // [host]:number[.screen]
        const qsizetype colon = x.indexOf(u':');
        if (colon < 0) return {};
        if (colon > 0) host = x.left(colon);
        display = x.mid(colon + 1).section(u'.', 0, 0);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/ibus/bus/") +
           QString::fromLatin1(QDBusConnection::localMachineId()) + u'-' + host + u'-' + display;
}

// One IBusEngineDesc: its type name and attachments, then name, long name,
// description, language, licence, author, icon, layout, rank, hot keys,
// symbol...
TImeMethod EngineMethod(const QDBusArgument& desc) {
    QVariantList fields;
    desc.beginStructure();
    while (!desc.atEnd()) fields << desc.asVariant();
    desc.endStructure();
    const auto field = [&fields](int i) { return fields.value(i).toString(); };
    return {field(2), field(3), field(4) + u' ' + field(12), field(5)};
}

}  // namespace

QString TIBusIme::Address() {
    if (qEnvironmentVariableIsSet("IBUS_ADDRESS")) return qEnvironmentVariable("IBUS_ADDRESS");
    QFile file(AddressFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("IBUS_ADDRESS=")) return QString::fromUtf8(line.mid(13));
    }
    return {};
}

TIBusIme::TIBusIme(const QDBusConnection& Bus, QObject* Parent) : TImeFramework(Bus, Parent) {
    bus_.connect(QString(), Path, Service, QStringLiteral("GlobalEngineChanged"), this,
                 SLOT(GlobalEngineChanged(QString)));
}

void TIBusIme::GlobalEngineChanged(const QString&) { emit Changed(); }

QDBusMessage TIBusIme::Bus(const QString& Name, const QList<QVariant>& Args) const {
    return Method(Service, Path, Service, Name, Args);
}

void TIBusIme::Current(TCurrent Done) {
    const QDBusMessage get = Method(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {Service, QStringLiteral("GlobalEngine")});
    Send(
        get,
        [Done](const QDBusMessage& reply) {
            // A variant holding the variant that holds the description.
            const QVariant outer = reply.arguments().value(0).value<QDBusVariant>().variant();
            const QVariant inner = qvariant_cast<QDBusVariant>(outer).variant();
            const QVariant desc = inner.isValid() ? inner : outer;
            Done(EngineMethod(desc.value<QDBusArgument>()).Id);
        },
        [Done] { Done(QString()); });  // no engine chosen yet
}

void TIBusIme::Query(TQuery Done) {
    Current([this, Done](const QString& current) {
        Configured([this, Done, current](const QStringList& names) {
            if (names.isEmpty()) return Done(current, {});
            Describe(names, [Done, current](const QList<TImeMethod>& methods) { Done(current, methods); });
        });
    });
}

// The engines the user chose: GNOME keeps them among its input sources,
// elsewhere IBus's configuration service keeps its preferences.
void TIBusIme::Configured(std::function<void(const QStringList&)> Done) {
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return GnomeSources(std::move(Done));
    const QDBusMessage get = Method(QStringLiteral("org.freedesktop.IBus.Config"),
                                    QStringLiteral("/org/freedesktop/IBus/Config"),
                                    QStringLiteral("org.freedesktop.IBus.Config"), QStringLiteral("GetValue"),
                                    {QStringLiteral("general"), QStringLiteral("preload-engines")});
    Send(
        get,
        [Done](const QDBusMessage& reply) {
            Done(reply.arguments().value(0).value<QDBusVariant>().variant().toStringList());
        },
        [Done] { Done({}); });  // nothing configured, or no configuration service
}

// GSettings are read through GLib's own tool, on every GNOME desktop, in a
// process of its own that is given 2 s.
void TIBusIme::GnomeSources(std::function<void(const QStringList&)> Done) {
    auto* gsettings = new QProcess(this);
    gsettings->setStandardErrorFile(QProcess::nullDevice());
    const auto finish = [gsettings, Done](bool ran) {
        gsettings->disconnect();
        gsettings->deleteLater();
        // [('xkb', 'us'), ('ibus', 'libpinyin')]
        static const QRegularExpression ibusSource(QStringLiteral("\\('ibus', '([^']+)'\\)"));
        QStringList names;
        if (ran)
            for (auto m = ibusSource.globalMatch(QString::fromUtf8(gsettings->readAllStandardOutput())); m.hasNext();)
                names << m.next().captured(1);
        Done(names);
    };
    connect(gsettings, &QProcess::finished, this, [finish] { finish(true); });
    connect(gsettings, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(false);
    });
    QTimer::singleShot(2000, gsettings, [gsettings] { gsettings->kill(); });
    gsettings->start(QStringLiteral("gsettings"),
                     {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.input-sources"),
                      QStringLiteral("sources")});
}

void TIBusIme::Describe(const QStringList& Names, std::function<void(const QList<TImeMethod>&)> Done) {
    Send(Bus(QStringLiteral("GetEnginesByNames"), {Names}), [Done](const QDBusMessage& reply) {
        QList<TImeMethod> methods;
        const auto list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QDBusVariant engine;
            list >> engine;
            methods << EngineMethod(engine.variant().value<QDBusArgument>());
        }
        list.endArray();
        Done(methods);
    });
}

// IBus answers once the engine is attached to the focused input context.
void TIBusIme::Switch(const QString& Id, std::function<void()> Done) {
    Send(Bus(QStringLiteral("SetGlobalEngine"), {Id}), [Done](const QDBusMessage&) { Done(); });
}

void TIBusIme::SwitchNow(const QString& Id) { SendNow(Bus(QStringLiteral("SetGlobalEngine"), {Id})); }
