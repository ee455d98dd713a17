#pragma once

#include "HeldInput.h"
#include "Runner.h"
#include "Unit1.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

// The application once per test binary and a fresh main form, shown, for
// each test function, as the program creates it. Qt Test finds these slots
// on the derived test class too.
class Form1Fixture : public QObject {
    Q_OBJECT
protected:
    static QPlainTextEdit* Edit(TMemo* memo) { return static_cast<QPlainTextEdit*>(memo->Widget()); }

    static QStringList Lines(TMemo* memo) {
        QStringList lines;
        for (int i = 0; i < memo->Lines->Count(); ++i) lines << QString::fromStdString(memo->Lines->Strings(i));
        return lines;
    }

    // No run under way and no input held: the presses made so far have
    // appended their lines.
    static bool Idle() { return !TRunner::Running() && !THeldInput::Holding(); }

protected slots:  // Qt Test runs only private slots as tests
    void initTestCase() {
        Application = new TApplication(nullptr);
        Application->Initialize();
    }
    void cleanupTestCase() { delete Application; }

    void init() {
        Application->CreateForm<TForm1>(&Form1);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Widget()));
    }
    void cleanup() {
        delete Form1;
        Form1 = nullptr;
    }
};
