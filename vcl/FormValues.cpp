#include "FormValues.h"

#include <climits>

namespace {

const char* KindName(TFormValue::TKind kind) {
    switch (kind) {
    case TFormValue::TKind::Integer: return "an integer";
    case TFormValue::TKind::String: return "a string";
    case TFormValue::TKind::Identifier: return "an identifier";
    case TFormValue::TKind::Set: return "a set";
    case TFormValue::TKind::List: return "a list";
    }
    return "a value";
}

void Expect(const TFormValue& value, TFormValue::TKind kind) {
    if (value.Kind != kind)
        throw Exception(String("expected ") + KindName(kind) + ", not " + KindName(value.Kind));
}

}  // namespace

int TFormValue::AsInteger() const {
    Expect(*this, TKind::Integer);
    if (Integer < INT_MIN || Integer > INT_MAX) throw Exception("integer out of range");
    return static_cast<int>(Integer);
}

String TFormValue::AsString() const {
    Expect(*this, TKind::String);
    return Text;
}

String TFormValue::AsIdent() const {
    Expect(*this, TKind::Identifier);
    return Text;
}

bool TFormValue::AsBoolean() const {
    const String ident = AsIdent();
    if (ident == "True") return true;
    if (ident == "False") return false;
    throw Exception("expected True or False, not " + ident);
}

std::vector<String> TFormValue::AsStrings() const {
    Expect(*this, TKind::List);
    std::vector<String> strings;
    for (const TFormValue& item : Items) strings.push_back(item.AsString());
    return strings;
}

std::vector<String> TFormValue::AsSet() const {
    Expect(*this, TKind::Set);
    std::vector<String> idents;
    for (const TFormValue& item : Items) idents.push_back(item.Text);
    return idents;
}

TNotifyEvent TFormValue::AsEvent() const {
    Expect(*this, TKind::Identifier);
    if (!Event) throw Exception("no handler bound for " + Text);
    return Event;
}
