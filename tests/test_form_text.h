#pragma once

#include <QByteArray>

// A form of TTestForm with the given lines in its memo and its button.
inline QByteArray TestForm(const QByteArray& memo, const QByteArray& button = "") {
    return "object TestForm: TTestForm\n"
           "  object Memo1: TMemo\n" +
           memo +
           "  end\n"
           "  object Button1: TButton\n" +
           button +
           "  end\n"
           "end\n";
}
