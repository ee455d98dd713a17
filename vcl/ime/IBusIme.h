#pragma once

// IBus, on the bus of its own that its daemon runs. Its engine is global:
// one for every window.

#include "ImeFramework.h"

class TIBusIme : public TImeFramework {
    Q_OBJECT
public:
    TIBusIme(const QDBusConnection& Bus, QObject* Parent);

    // The address of IBus's bus, as its clients find it; empty if none.
    static QString Address();

    void WhenFocused(TReady Ready) override { Ready(true); }
    void Current(TCurrent Done) override;
    void Query(TQuery Done) override;
    void Switch(const QString& Id, std::function<void()> Done) override;
    void SwitchNow(const QString& Id) override;
    bool Global() const override { return true; }

private slots:
    void GlobalEngineChanged(const QString& Engine);

private:
    QDBusMessage Bus(const QString& Name, const QList<QVariant>& Args = {}) const;
    void Configured(std::function<void(const QStringList&)> Done);
    void GnomeSources(std::function<void(const QStringList&)> Done);
    void Describe(const QStringList& Names, std::function<void(const QList<TImeMethod>&)> Done);
};
