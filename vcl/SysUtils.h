#pragma once

// Text, the exception type and number formatting of the class library.

#include <exception>
#include <string>

// 8-bit text: a control's text and lines in the locale's character set
// (Ansi.h), names and what the form resource says in UTF-8.
using AnsiString = std::string;
using String = AnsiString;
using Extended = long double;    // the 80-bit extended type on x86

class Exception : public std::exception {
public:
    explicit Exception(String Msg) : Message(std::move(Msg)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    String Message;
};

// The status the program ends with, unless its entry returns another.
extern int ExitCode;

// General format with 15 significant digits: fixed notation unless the
// value needs more than 15 digits before the point or is below 0.00001,
// then d.ddddE[-]x. Ties round to even. The decimal separator is '.' in every
// locale. Values without digits give "INF", "-INF" and "NAN".
String FloatToStr(Extended Value);
