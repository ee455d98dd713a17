#pragma once

// An event handler that runs long: the GUI thread is inside it and the
// window handles no messages until it returns. A TBusyWatch around the
// handler keeps it that way and
//  - past kBusyAfterMs, shows the busy pointer over the window, set from a
//    thread of its own (X11: on Qt's display connection, which Xlib and
//    XCB let any thread use), and gives the window its own pointer back
//    when the handler returns. A handler that returns sooner costs a clock
//    read and an uncontended lock on either side.
//  - DiscardInput(): the mouse buttons and keys pressed while the handler
//    ran are dropped instead of being handled after it. They carry the
//    window system's time in ms; the handler's duration on our clock, from
//    the input that set it off, tells them from later ones, whatever that
//    clock's origin.

#include <QtGlobal>

#include <chrono>

class QWidget;

constexpr int kBusyAfterMs = 250;

class TBusyWatch {
public:
    // `inputTime`: the window system's time of the input that started the
    // handler, 0 if none (then nothing can be discarded).
    TBusyWatch(QWidget* window, quint64 inputTime);
    ~TBusyWatch();
    TBusyWatch(const TBusyWatch&) = delete;
    TBusyWatch& operator=(const TBusyWatch&) = delete;

    // From inside the handler: drop the input made while it runs.
    static void DiscardInput();

private:
    quint64 inputTime_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool discard_ = false;
    TBusyWatch* outer_;
};
