#pragma once

// Fcitx 5 through its controller on the session bus. It keeps the method
// per window, and learns of focus on the toolkit's own connection, a little
// after the window system: a switch waits until it sees our window focused.

#include "ImeFramework.h"

#include <QElapsedTimer>

class TFcitx5Ime : public TImeFramework {
    Q_OBJECT
public:
    TFcitx5Ime(const QDBusConnection& Bus, QObject* Parent);

    static const QString Service;

    void WhenFocused(TReady Ready) override;
    void Current(TCurrent Done) override;
    void Query(TQuery Done) override;
    void Switch(const QString& Id, std::function<void()> Done) override;
    // Our windows' methods end with them.
    void SwitchNow(const QString&) override {}
    bool Global() const override { return false; }

    // Whether Fcitx's debug report has an input context of Program focused.
    static bool ReportsFocused(const QString& DebugInfo, const QString& Program);

private:
    QDBusMessage Controller(const QString& Name, const QList<QVariant>& Args = {}) const;
    void PollFocus(TReady Ready, const QElapsedTimer& Since);
    void Methods(const QStringList& Group, TQuery Done, const QString& Current);

    QString program_;
    QList<TImeMethod> available_;  // every installed method; read once
    QString inactive_;             // the group's first method, Fcitx's "inactive" state
};
