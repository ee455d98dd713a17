#include "Fcitx5Ime.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QFileInfo>
#include <QTimer>

const QString TFcitx5Ime::Service = QStringLiteral("org.fcitx.Fcitx5");

namespace {
constexpr int FocusPollMs = 20;
constexpr int FocusWaitMs = 3000;
}  // namespace

TFcitx5Ime::TFcitx5Ime(const QDBusConnection& Bus, QObject* Parent)
    : TImeFramework(Bus, Parent),
      // The name Fcitx's toolkit modules give our input contexts.
      program_(QFileInfo(QCoreApplication::applicationFilePath()).fileName()) {}

QDBusMessage TFcitx5Ime::Controller(const QString& Name, const QList<QVariant>& Args) const {
    return Method(Service, QStringLiteral("/controller"), QStringLiteral("org.fcitx.Fcitx.Controller1"),
                  Name, Args);
}

bool TFcitx5Ime::ReportsFocused(const QString& DebugInfo, const QString& Program) {
    // Lines read "  IC [uuid] program:NAME frontend:dbus cap:... focus:1".
    const QString program = QStringLiteral("program:") + Program + u' ';
    for (const QStringView line : QStringView(DebugInfo).split(u'\n'))
        if (line.contains(program) && line.trimmed().endsWith(u"focus:1")) return true;
    return false;
}

void TFcitx5Ime::WhenFocused(TReady Ready) {
    QElapsedTimer since;
    since.start();
    PollFocus(std::move(Ready), since);
}

void TFcitx5Ime::PollFocus(TReady Ready, const QElapsedTimer& Since) {
    Send(Controller(QStringLiteral("DebugInfo")), [this, Ready, Since](const QDBusMessage& reply) {
        if (ReportsFocused(reply.arguments().value(0).toString(), program_)) return Ready(true);
        if (Since.hasExpired(FocusWaitMs)) return Ready(false);
        QTimer::singleShot(FocusPollMs, this, [this, Ready, Since] { PollFocus(Ready, Since); });
    });
}

void TFcitx5Ime::Current(TCurrent Done) {
    Send(Controller(QStringLiteral("CurrentInputMethod")),
         [Done](const QDBusMessage& reply) { Done(reply.arguments().value(0).toString()); });
}

void TFcitx5Ime::Query(TQuery Done) {
    Current([this, Done](const QString& current) {
        Send(Controller(QStringLiteral("CurrentInputMethodGroup")), [this, Done, current](const QDBusMessage& reply) {
            const QString group = reply.arguments().value(0).toString();
            Send(Controller(QStringLiteral("InputMethodGroupInfo"), {group}),
                 [this, Done, current](const QDBusMessage& info) {
                     // (layout, [(method, layout)...])
                     QStringList names;
                     const auto items = info.arguments().value(1).value<QDBusArgument>();
                     items.beginArray();
                     while (!items.atEnd()) {
                         QString name, layout;
                         items.beginStructure();
                         items >> name >> layout;
                         items.endStructure();
                         names << name;
                     }
                     items.endArray();
                     inactive_ = names.value(0);
                     Methods(names, Done, current);
                 });
        });
    });
}

// The group's methods in the group's order, described from the list of
// installed ones.
void TFcitx5Ime::Methods(const QStringList& Group, TQuery Done, const QString& Current) {
    const auto describe = [this, Group, Done, Current] {
        QList<TImeMethod> methods;
        for (const QString& id : Group)
            for (const TImeMethod& m : available_)
                if (m.Id == id) methods << m;
        Done(Current, methods);
    };
    if (!available_.isEmpty()) return describe();
    Send(Controller(QStringLiteral("AvailableInputMethods")), [this, describe](const QDBusMessage& reply) {
        // [(unique name, name, native name, icon, label, language, configurable)...]
        const auto list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString id, name, nativeName, icon, label, language;
            bool configurable;
            list.beginStructure();
            list >> id >> name >> nativeName >> icon >> label >> language >> configurable;
            list.endStructure();
            available_ << TImeMethod{id, name, nativeName + u' ' + label, language};
        }
        list.endArray();
        describe();
    });
}

void TFcitx5Ime::Switch(const QString& Id, std::function<void()> Done) {
    // Once focus is on a control that takes no input (a button), Fcitx
    // reports the group's first method as current, and setting that is
    // then ignored; going inactive still works.
    const auto done = [Done](const QDBusMessage&) { Done(); };
    if (Id == inactive_) Send(Controller(QStringLiteral("Deactivate")), done);
    else Send(Controller(QStringLiteral("SetCurrentIM"), {Id}), done);
}
