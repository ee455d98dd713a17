#include "ImeFocus.h"

#include "ImeDetect.h"
#include "ImeFramework.h"
#include "ImeMatch.h"

#include "HeldInput.h"

#include <QApplication>
#include <QInputMethod>

namespace {
const char* const NameProperty = "vclImeName";
// Set on a control while the user's own method choice there stands.
const char* const UsersChoiceProperty = "vclImeUsersChoice";
QPointer<TImeFocus> Watcher;  // the application's, made at the first name
}  // namespace

void SetImeName(QWidget* Widget, const String& ImeName) {
    Widget->setProperty(NameProperty, QString::fromStdString(ImeName));
    // No framework serves a window that is not on a screen.
    const QString platform = QGuiApplication::platformName();
    if (ImeName.empty() || Watcher || !qApp || platform == u"offscreen" || platform == u"minimal") return;
    Watcher = new TImeFocus(DetectImeFramework, qApp);
}

TImeFocus::TImeFocus(TDetect Detect, QObject* Parent) : QObject(Parent), detect_(std::move(Detect)) {
    // Starts watching once the event loop runs, so that nothing of it lies
    // on the way to the first window; focus comes only after it is shown.
    QMetaObject::invokeMethod(this, &TImeFocus::Watch, Qt::QueuedConnection);
}

TImeFocus::~TImeFocus() {
    if (running_) THeldInput::Resume();
}

void TImeFocus::Watch() {
    connect(qApp, &QApplication::focusChanged, this, &TImeFocus::FocusChanged);
    // Toolkit modules follow the framework's method with the input locale:
    // a change while we hold a switch may be the user's own.
    connect(QGuiApplication::inputMethod(), &QInputMethod::localeChanged, this, &TImeFocus::Recheck);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TImeFocus::Quitting);
    if (QWidget* focused = QApplication::focusWidget()) FocusChanged(nullptr, focused);
}

QString TImeFocus::ImeName(const QWidget* Widget) {
    return Widget ? Widget->property(NameProperty).toString() : QString();
}

void TImeFocus::FocusChanged(QWidget*, QWidget* Now) {
    ++focusEpoch_;
    const QString name = ImeName(Now);
    if (switched_) {
        // On to a control that asks for the same: the switch holds.
        if (Now && name == switched_->ImeName && Now->window() == switched_->Window) {
            switched_->Control = Now;
            return;
        }
        // Another window took focus: a framework that keeps a method per
        // window keeps ours in ours, and other windows never saw it.
        if (!Now && framework_ && !framework_->Global()) return;
        GiveBack(std::move(switched_));
    }
    if (!name.isEmpty() && !Now->property(UsersChoiceProperty).toBool()) Request(Now, name);
}

void TImeFocus::Request(QWidget* Widget, const QString& Name) {
    const quint64 epoch = focusEpoch_;
    const QPointer<QWidget> widget = Widget;
    const auto stale = [this, epoch, widget] { return epoch != focusEpoch_ || !widget; };
    Enqueue([this, stale, widget, Name](std::function<void()> done) {
        if (stale()) return done();
        WithFramework(
            [this, stale, widget, Name, done](TImeFramework* framework) {
                framework->WhenFocused([=, this](bool ready) {
                    if (!ready || stale()) return done();
                    framework->Query([=, this](const QString& current, const QList<TImeMethod>& methods) {
                        const QString target = MatchImeMethod(Name, methods);
                        if (stale() || target.isEmpty() || target == current) return done();
                        // A switch reaches the window the framework sees
                        // focused, which the query's round trips may have
                        // changed: it must still be ours, just before.
                        framework->WhenFocused([=, this](bool still) {
                            if (still && !stale()) {
                                // Kept before switching: Current may be the framework's own.
                                switched_ = std::make_shared<TSwitched>(
                                    TSwitched{widget->window(), widget, Name, current, target, target});
                                return framework->Switch(target, done);
                            }
                            done();
                        });
                    });
                });
            },
            done);
    });
}

void TImeFocus::GiveBack(std::shared_ptr<TSwitched> Switched) {
    leaving_ = Switched;
    Enqueue([this, Switched](std::function<void()> done) {
        WithFramework(
            [this, Switched, done](TImeFramework* framework) {
                // Waits, as a switch does, so that it reaches our window.
                framework->WhenFocused([=, this](bool ready) {
                    if (leaving_ == Switched) leaving_.reset();
                    if (ready && Switched->LastSeen == Switched->Ours) return framework->Switch(Switched->Saved, done);
                    done();
                });
            },
            done);
    });
}

// A method for all windows would outlive the program: one still held, or
// still to be given back, is given back before it ends.
void TImeFocus::Quitting() {
    const std::shared_ptr<TSwitched> switched = switched_ ? switched_ : leaving_;
    if (switched && framework_ && framework_->Global() && switched->LastSeen == switched->Ours)
        framework_->SwitchNow(switched->Saved);
}

// Hears the method in use while a switch holds. It is asked for only while
// focus is where the change was heard: afterwards the framework may answer
// for the next control. The answer counts even if focus moved on meanwhile,
// as it does when the user switches and leaves at once. Another method than
// ours is the user's choice for that control, until they come back to ours.
void TImeFocus::Recheck() {
    if (!switched_ || state_ != TState::Found) return;
    const std::shared_ptr<TSwitched> switched = switched_;
    const QPointer<QWidget> control = switched_->Control;
    const quint64 epoch = focusEpoch_;
    Enqueue([this, switched, control, epoch](std::function<void()> done) {
        if (!framework_ || epoch != focusEpoch_) return done();
        framework_->Current([switched, control, done](const QString& current) {
            switched->LastSeen = current;
            if (control) control->setProperty(UsersChoiceProperty, current != switched->Ours);
            done();
        });
    });
}

void TImeFocus::WithFramework(std::function<void(TImeFramework*)> Then, std::function<void()> Otherwise) {
    if (state_ == TState::Found) return Then(framework_);
    if (state_ == TState::None) return Otherwise();
    detect_(this, [this, Then, Otherwise](TImeFramework* framework) {
        framework_ = framework;
        state_ = framework ? TState::Found : TState::None;
        if (!framework) return Otherwise();
        connect(framework, &TImeFramework::Lost, this, &TImeFocus::Forget);
        connect(framework, &TImeFramework::Changed, this, &TImeFocus::Recheck);
        Then(framework);
    });
}

// A framework that failed to answer is left alone for the rest of the
// session. Its pending calls go with it, so the job they held is dropped.
void TImeFocus::Forget() {
    framework_->deleteLater();
    framework_ = nullptr;
    state_ = TState::None;
    switched_.reset();
    leaving_.reset();
    jobs_.clear();
    if (running_) THeldInput::Resume();
    running_ = false;
}

// Input held meanwhile waits for the switches, as a user waits to see the
// method they clicked into before typing.
void TImeFocus::Enqueue(TJob Job) {
    jobs_.push_back(std::move(Job));
    if (!running_) {
        running_ = true;
        THeldInput::Pause();
        // Never inside the focus change itself: the first one comes as the
        // window is first shown.
        QMetaObject::invokeMethod(this, &TImeFocus::RunNext, Qt::QueuedConnection);
    }
}

void TImeFocus::RunNext() {
    if (jobs_.empty()) {
        running_ = false;
        THeldInput::Resume();
        return;
    }
    TJob job = std::move(jobs_.front());
    jobs_.pop_front();
    job([this] { QMetaObject::invokeMethod(this, &TImeFocus::RunNext, Qt::QueuedConnection); });
}
