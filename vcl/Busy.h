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
//    ran are dropped instead of being handled after it. As it returns, the
//    window system's events until then are fetched and handled without them.

class QWidget;

constexpr int kBusyAfterMs = 250;

class TBusyWatch {
public:
    explicit TBusyWatch(QWidget* window);
    ~TBusyWatch();
    TBusyWatch(const TBusyWatch&) = delete;
    TBusyWatch& operator=(const TBusyWatch&) = delete;

    // From inside the handler: drop the input made while it runs.
    static void DiscardInput();

private:
    bool discard_ = false;
    TBusyWatch* outer_;
};
