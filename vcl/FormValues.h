#pragma once

// The form resource: a text that describes a form and its controls,
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     object Button1: TButton
//       OnClick = Button1Click
//     end
//   end
//
// Values are integers, strings ('it''s' #20013 'more', joined with +),
// identifiers, sets [a, b] and lists ( ... ). This unit holds what the text
// parses to; FormParser reads it and FormReader builds a form from it.

#include "Classes.h"

#include <vector>

struct TFormValue {
    enum class TKind { Integer, String, Identifier, Set, List };

    TKind Kind = TKind::Integer;
    long long Integer = 0;
    String Text;                    // a String or an Identifier
    std::vector<TFormValue> Items;  // a Set (identifiers) or a List
    TNotifyEvent Event;             // the handler an On... identifier names

    // Each throws Exception when the value is of another kind.
    int AsInteger() const;
    String AsString() const;
    String AsIdent() const;
    bool AsBoolean() const;
    std::vector<String> AsStrings() const;
    std::vector<String> AsSet() const;
    TNotifyEvent AsEvent() const;
};

struct TFormProperty {
    String Name;  // may be dotted: Font.Height
    TFormValue Value;
    int Line = 0;
};

struct TFormObject {
    String Name;
    String ClassName;
    int Line = 0;
    std::vector<TFormProperty> Properties;
    std::vector<TFormObject> Children;
};
