#pragma once

// 8-bit text as the platform's programs take it: in the character set of
// the locale the program started in (the environment's LC_ALL, LC_CTYPE or
// LANG), the system code page. In a UTF-8 locale that is UTF-8 and nothing is converted. A
// character the set cannot hold becomes what the C library's conversion
// makes of it (iconv with //TRANSLIT: a lookalike or '?'). A script's
// os.setlocale does not change it.

#include "SysUtils.h"

#include <QString>

String ToAnsi(const QString& Text);
QString FromAnsi(const String& Text);
