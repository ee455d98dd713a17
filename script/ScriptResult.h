#pragma once

// What a run yields; shared with the window, which knows nothing of Lua.

// The values of the globals c2 and a, narrowed to single precision.
struct TScriptResult {
    float c2 = 0;
    float a = 0;
};
