#pragma once

// A control's ImeName at work: while the control has focus, the desktop's
// input-method framework is switched to the user's method that the name
// asks for, and the method that was in use is given back when focus leaves
// (to another control, or, for a framework with one method for all
// windows, to another window) unless the user switched again meanwhile.
// A control in which the user turned away from the method switched to is
// not switched again for as long as it lives: the user's choice stands.
// Every exchange with the framework is asynchronous and done one at a time.

#include "Classes.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class TImeFramework;

// Asks for the input method named ImeName while Widget has focus; an empty
// name asks for none. The framework is looked for at the first focus.
void SetImeName(QWidget* Widget, const String& ImeName);

class TImeFocus : public QObject {
    Q_OBJECT
public:
    using TDetect = std::function<void(QObject* Parent, std::function<void(TImeFramework*)> Found)>;

    // Watches the application's focus; Detect finds the framework.
    explicit TImeFocus(TDetect Detect, QObject* Parent = nullptr);
    ~TImeFocus() override;

    // The name a widget asks for.
    static QString ImeName(const QWidget* Widget);

private:
    using TJob = std::function<void(std::function<void()> Done)>;

    // What a switch changed, to give back on leaving.
    struct TSwitched {
        QPointer<QWidget> Window;
        QPointer<QWidget> Control;  // the control that has focus while it holds
        QString ImeName;
        QString Saved;     // the method that was in use
        QString Ours;      // the method we switched to
        QString LastSeen;  // the method in use as last heard
    };

    void Watch();
    void FocusChanged(QWidget* Old, QWidget* Now);
    void Request(QWidget* Widget, const QString& Name);
    void GiveBack(std::shared_ptr<TSwitched> Switched);
    void Recheck();
    void Forget();
    void Quitting();
    void Enqueue(TJob Job);
    void RunNext();
    // Runs Then with the framework, looked for at the first call, or
    // Otherwise when there is none.
    void WithFramework(std::function<void(TImeFramework*)> Then, std::function<void()> Otherwise);

    TDetect detect_;
    enum class TState { Unknown, Found, None } state_ = TState::Unknown;
    TImeFramework* framework_ = nullptr;
    std::deque<TJob> jobs_;
    bool running_ = false;
    quint64 focusEpoch_ = 0;  // counts focus changes, so that stale work drops
    std::shared_ptr<TSwitched> switched_;  // while a control we switched for has focus
    std::shared_ptr<TSwitched> leaving_;   // a give-back not yet done
};
