#pragma once

// The user's input while a job runs outside the event loop (a press's
// script, in a process of its own): the window stays alive, repaints and
// answers the desktop, but the mouse, keys and input-method commits that
// reach its windows, and the presses asked for by other routes (Defer),
// are held while the job runs, in the order made. Then:
//  - after a job that ended by itself, they are handed on in that order,
//    from the event loop; a job one of them starts holds the rest behind
//    it;
//  - after a stopped job they are dropped, with every press asked for
//    meanwhile, however late it comes (a screen reader's press clicks a
//    tenth of a second after it is asked).
// Instead of being held, Escape and a window's close go to the job's
// stop; a drop is refused, since it wants its answer now. One state, in
// one place: Idle, Holding (a job runs), HandingOn (what a finished job
// held, being handed on; it waits while the input method is at work, as
// a user would before going on).

#include <functional>

class QWindow;

class THeldInput {
public:
    struct TStop {
        std::function<void()> escape;               // Escape in a window
        std::function<void(QWindow* window)> close; // a window's close
    };

    // From the start of a job to its End, on the GUI thread.
    static void Begin(TStop stop);
    static void End(bool stopped);

    // Whether input is held now: a job runs, or what one held waits.
    static bool Holding();

    // Work a user would wait for before typing on (a switch of input
    // method): held input is handed on only once each Pause has had its
    // Resume. Input made meanwhile with nothing held is not held.
    static void Pause();
    static void Resume();

    // A press asked for now (a button's pressed) takes a ticket; its click
    // goes through Defer with it: made now when nothing is held, held
    // like input while something is, dropped when a stopped job's input
    // was dropped since the ticket was taken.
    static unsigned Ticket();
    static void Defer(unsigned ticket, std::function<void()> call);
};
