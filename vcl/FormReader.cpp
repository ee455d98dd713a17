#include "FormReader.h"

#include "Forms.h"
#include "StdCtrls.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <map>
#include <set>

// ---- values ----------------------------------------------------------------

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

// ---- parsing ---------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 32;  // nesting of objects and lists

class TParser {
public:
    TParser(std::string_view text, const String& source) : text_(text), source_(source) {}

    TFormObject Root() {
        Skip();
        TFormObject root = Object(0);
        Skip();
        if (pos_ < text_.size()) Fail("text after the final end");
        return root;
    }

    [[noreturn]] void Fail(const String& what) const {
        throw Exception(source_ + ", line " + std::to_string(line_) + ": " + what);
    }

private:
    std::string_view text_;
    const String& source_;
    std::size_t pos_ = 0;
    int line_ = 1;

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void Skip() {  // blanks, line breaks and // comments
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!AtEnd() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // ASCII letters only, as in the C locale, whatever the user's locale.
    static bool IdentStart(char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }
    static bool IdentChar(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }

    String Ident(const char* what) {
        if (!IdentStart(Peek())) Fail(String("expected ") + what);
        const std::size_t start = pos_;
        while (IdentChar(Peek())) ++pos_;
        String ident(text_.substr(start, pos_ - start));
        Skip();
        return ident;
    }

    String DottedName() {
        String name = Ident("a property name");
        while (Peek() == '.') {
            ++pos_;
            name += '.' + Ident("a name after '.'");
        }
        return name;
    }

    void Symbol(char c) {
        if (Peek() != c) Fail(String("expected '") + c + "'");
        ++pos_;
        Skip();
    }

    TFormObject Object(int depth) {
        if (depth > kMaxDepth) Fail("objects nested too deeply");
        TFormObject object;
        object.Line = line_;
        if (Ident("'object'") != "object") Fail("expected 'object'");
        object.Name = Ident("an object name");
        Symbol(':');
        object.ClassName = Ident("a class name");
        for (;;) {
            if (AtEnd()) Fail("missing 'end' of " + object.Name);
            const std::size_t mark = pos_;
            const int markLine = line_;
            const String word = DottedName();
            if (word == "end") break;
            if (word == "object") {
                pos_ = mark;
                line_ = markLine;
                object.Children.push_back(Object(depth + 1));
                continue;
            }
            TFormProperty property;
            property.Name = word;
            property.Line = markLine;
            Symbol('=');
            property.Value = Value(depth);
            object.Properties.push_back(std::move(property));
        }
        return object;
    }

    TFormValue Value(int depth) {
        if (depth > kMaxDepth) Fail("values nested too deeply");
        TFormValue value;
        const char c = Peek();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            value.Kind = TFormValue::TKind::Integer;
            value.Integer = Integer();
        } else if (c == '\'' || c == '#') {
            value.Kind = TFormValue::TKind::String;
            value.Text = StringLiteral();
            while (Peek() == '+') {
                Symbol('+');
                if (Peek() != '\'' && Peek() != '#') Fail("expected a string after '+'");
                value.Text += StringLiteral();
            }
        } else if (IdentStart(c)) {
            value.Kind = TFormValue::TKind::Identifier;
            value.Text = Ident("an identifier");
        } else if (c == '[') {
            value.Kind = TFormValue::TKind::Set;
            Symbol('[');
            while (Peek() != ']') {
                if (!value.Items.empty()) Symbol(',');
                TFormValue item;
                item.Kind = TFormValue::TKind::Identifier;
                item.Text = Ident("an identifier in a set");
                value.Items.push_back(std::move(item));
            }
            Symbol(']');
        } else if (c == '(') {
            value.Kind = TFormValue::TKind::List;
            Symbol('(');
            while (Peek() != ')') {
                if (AtEnd()) Fail("missing ')'");
                value.Items.push_back(Value(depth + 1));
            }
            Symbol(')');
        } else {
            Fail(AtEnd() ? "expected a value" : String("unexpected character '") + c + "'");
        }
        return value;
    }

    long long Integer() {
        const bool negative = Peek() == '-';
        if (negative) ++pos_;
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail("expected digits");
        long long n = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) {
            n = n * 10 + (text_[pos_++] - '0');
            if (n > INT_MAX) Fail("integer out of range");
        }
        if (IdentChar(Peek())) Fail("expected digits");
        Skip();
        return negative ? -n : n;
    }

    // 'text' with '' for a quote, and #code for a Unicode character, in any
    // sequence without blanks between them.
    String StringLiteral() {
        String s;
        for (;;) {
            if (Peek() == '\'') {
                ++pos_;
                for (;;) {
                    // The characters up to the next quote go in at once.
                    const std::size_t end = text_.find_first_of("'\n", pos_);
                    if (end == std::string_view::npos || text_[end] == '\n') Fail("unterminated string");
                    s.append(text_, pos_, end - pos_);
                    pos_ = end + 1;
                    if (Peek() != '\'') break;
                    s += '\'';
                    ++pos_;
                }
            } else if (Peek() == '#') {
                ++pos_;
                if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail("expected a character code after '#'");
                long code = 0;
                while (std::isdigit(static_cast<unsigned char>(Peek()))) {
                    code = code * 10 + (text_[pos_++] - '0');
                    if (code > 0x10FFFF) Fail("character code out of range");
                }
                if (code >= 0xD800 && code <= 0xDFFF) Fail("character code out of range");
                AppendUtf8(s, static_cast<char32_t>(code));
            } else {
                break;
            }
        }
        Skip();
        return s;
    }

    static void AppendUtf8(String& s, char32_t c) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
};

}  // namespace

TFormObject ParseForm(std::string_view Text, const String& Source) {
    return TParser(Text, Source).Root();
}

// ---- building a form -------------------------------------------------------

namespace {

using TFactory = std::function<TControl*(TComponent* owner)>;

const std::map<String, TFactory>& Classes() {
    static const std::map<String, TFactory> classes = {
        {"TMemo", [](TComponent* owner) -> TControl* { return new TMemo(owner); }},
        {"TButton", [](TComponent* owner) -> TControl* { return new TButton(owner); }},
    };
    return classes;
}

// Published fields are the form's properties that point at components.
bool IsComponentField(const QMetaProperty& property) {
    const QMetaObject* type = property.metaType().metaObject();
    return (property.metaType().flags() & QMetaType::PointerToQObject) && type &&
           type->inherits(&TComponent::staticMetaObject);
}

class TFormBuilder {
public:
    TFormBuilder(TForm* form, const String& source) : form_(form), source_(source) {}

    void Build(const TFormObject& root) {
        const String className = form_->metaObject()->className();
        if (root.ClassName != className)
            Fail(root.Line, "the resource describes " + root.ClassName + ", not " + className);
        form_->setObjectName(QString::fromStdString(root.Name));
        SetProperties(form_, root);
        for (const TFormObject& child : root.Children) Child(form_, child);
        CheckFieldsBound(root.Line);
        SetTabOrder(form_);
    }

private:
    TForm* form_;
    const String& source_;
    std::set<String> names_;
    std::vector<TControl*> created_;

    [[noreturn]] void Fail(int line, const String& what) const {
        throw Exception(source_ + ", line " + std::to_string(line) + ": " + what);
    }

    void Child(TControl* parent, const TFormObject& object) {
        const auto factory = Classes().find(object.ClassName);
        if (factory == Classes().end()) Fail(object.Line, "class " + object.ClassName + " not found");
        if (!names_.insert(object.Name).second)
            Fail(object.Line, "a component named " + object.Name + " already exists");
        TControl* control = factory->second(form_);  // the form owns it from here on
        control->setObjectName(QString::fromStdString(object.Name));
        control->SetParent(parent);
        created_.push_back(control);
        BindField(control, object);
        SetProperties(control, object);
        for (const TFormObject& child : object.Children) Child(control, child);
    }

    void BindField(TControl* control, const TFormObject& object) {
        const QMetaObject* meta = form_->metaObject();
        const int index = meta->indexOfProperty(object.Name.c_str());
        if (index < 0 || !IsComponentField(meta->property(index)))
            Fail(object.Line, String(meta->className()) + " has no field " + object.Name);
        const QMetaProperty field = meta->property(index);
        if (!control->metaObject()->inherits(field.metaType().metaObject()))
            Fail(object.Line, "field " + object.Name + " is not of class " + object.ClassName);
        QObject* pointer = control;  // single inheritance: same address as TMemo* etc.
        if (!field.write(form_, QVariant(field.metaType(), &pointer)))
            Fail(object.Line, "field " + object.Name + " cannot be set");
    }

    void CheckFieldsBound(int line) const {
        const QMetaObject* meta = form_->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty field = meta->property(i);
            if (IsComponentField(field) && !names_.count(field.name()))
                Fail(line, String("field ") + field.name() + " has no object in the resource");
        }
    }

    void SetProperties(TControl* control, const TFormObject& object) {
        for (const TFormProperty& property : object.Properties) {
            TFormValue value = property.Value;
            if (property.Name.starts_with("On") && value.Kind == TFormValue::TKind::Identifier)
                value.Event = Handler(property.Line, value.Text);
            bool known = false;
            try {
                known = control->SetProperty(property.Name, value);
            } catch (const Exception& e) {
                Fail(property.Line, object.Name + "." + property.Name + ": " + e.Message);
            }
            if (!known)
                Fail(property.Line, "property " + property.Name + " does not exist in " +
                                        object.ClassName);
        }
    }

    // A published method of the form that takes the sender.
    TNotifyEvent Handler(int line, const String& name) const {
        const QMetaObject* meta = form_->metaObject();
        const QByteArray signature = QMetaObject::normalizedSignature((name + "(TObject*)").c_str());
        const int index = meta->indexOfMethod(signature.constData());
        if (index < 0)
            Fail(line, String(meta->className()) + " has no method " + name + "(TObject* Sender)");
        const QMetaMethod method = meta->method(index);
        TForm* form = form_;
        return [form, method](TObject* sender) {
            method.invoke(form, Qt::DirectConnection, Q_ARG(TObject*, sender));
        };
    }

    // Each parent's focus chain follows TabOrder; equal values keep the
    // order of creation.
    void SetTabOrder(TControl* parent) const {
        std::vector<TControl*> children;
        for (TControl* control : created_)
            if (control->Parent() == parent) children.push_back(control);
        std::stable_sort(children.begin(), children.end(), [](TControl* x, TControl* y) {
            return unsigned(x->TabOrder()) < unsigned(y->TabOrder());  // -1: unset, last
        });
        for (std::size_t i = 1; i < children.size(); ++i)
            QWidget::setTabOrder(children[i - 1]->Widget(), children[i]->Widget());
        for (TControl* child : children) SetTabOrder(child);
    }
};

}  // namespace

void ReadForm(TForm* Form, std::string_view Text, const String& Source) {
    TFormBuilder(Form, Source).Build(ParseForm(Text, Source));
}
