#pragma once

// Jobs that may run long, such as an event handler's, run on one
// long-lived worker thread while the GUI thread waits for each in a local
// event loop. That loop repaints and answers the window system and the
// desktop's buses, so the window stays alive, but it handles no user
// input: the mouse and keys, and the clicks that come by other routes
// (Defer), are held while the job runs and handled after it, in the order
// they came. Three things reach the job instead:
//  - Escape asks it to stop;
//  - closing a window asks it to stop and closes the window once it has;
//    a job that does not stop within half a second ends the process;
//  - past a quarter of a second the pointer shows busy over every window.
// A job that was stopped, by these or by another route, drops the input
// held while it ran. exit() called on the worker ends the process from the
// GUI thread once it has left the job's wait.

#include <functional>

class TWorker {
public:
    // Runs `job` on the worker and returns once it has ended, rethrowing
    // what it threw; from the GUI thread, one job at a time. The job
    // returns whether it was stopped; `stop` asks it to stop, on the GUI
    // thread, and may be called more than once.
    static void Run(const std::function<bool()>& job, void (*stop)());

    // Whether input is held now: a job runs, or the input held while one
    // ran waits to be handled.
    static bool Holding();
    // While Holding(), `call` is held as input is; else it is made now.
    static void Defer(std::function<void()> call);
};
