#pragma once

// The program's entry point, in the signature of the desktop platform the
// class library follows. The library's own main() calls it.

using HINSTANCE = void*;
using LPSTR = char*;
#define WINAPI
constexpr int SW_SHOWDEFAULT = 10;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
