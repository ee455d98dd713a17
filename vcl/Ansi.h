#pragma once

// 8-bit text as the platform's programs take it: in the character set of
// the locale the program started in (the environment's LC_ALL, LC_CTYPE or
// LANG), the system code page. In a UTF-8 locale that is UTF-8 and nothing
// is converted. Elsewhere each character is one byte, and one the set
// cannot hold becomes '?'. A script's os.setlocale does not change it.

#include "SysUtils.h"

#include <QString>

String ToAnsi(const QString& Text);
QString FromAnsi(const String& Text);
