#pragma once

// A press's script runs in the program's runner (luaform-run), a fresh
// process that is started for each run, found beside the program by its
// path from the program's own directory. Whatever the script does, the
// window lives on: a runner that crashes, is killed or ends without its
// report yields 0 and 0.
//
// The window does not wait for a run: it holds the user's input meanwhile
// (HeldInput.h), and past a quarter of a second shows the busy pointer.
// The run is stopped, as Ctrl-C stops lua5.1 (SIGINT to the runner and the
// commands it waits for), by Escape, a window's close (which then closes
// the window), SIGINT to the program and the desktop's stop request
// (StopRequest.h); a runner still there half a second after a stop is
// killed. A runner that has the terminal's foreground while it runs gets
// the terminal's Ctrl-C itself, as lua5.1 would.

#include "ScriptResult.h"
#include "SysUtils.h"

#include <functional>

class TRunner {
public:
    // Starts `text` in a fresh runner and returns. Once the runner has
    // ended, `done` gets its values from the event loop. When the script
    // ends the program (os.exit, Lua's panic), the application ends with its
    // status instead (ExitCode) and `done` is not called. A run asked for
    // during another waits for it, as input does. Throws Exception when no
    // runner can be started.
    static void Run(const String& text, std::function<void(const TScriptResult&)> done);

    // Whether a runner runs now.
    static bool Running();
};
