/*
 * Turns form text into a tree of objects by recursive descent straight over the characters, with
 * no separate token pass. One position and one line number move through the text, and each token
 * routine leaves them at the start of the next token, past the blanks that follow its own. Objects
 * hold properties and further objects, and a list value holds further values. Errors leave by
 * exception, so a caller gets a complete tree or none.
 */
#include "FormParser.h"

#include <cctype>
#include <climits>

namespace {

// The outermost object has depth 0 and depth 32 still passes, so 33 levels fit. Object and Value
// call themselves, and the limit keeps a deeply nested text from exhausting the stack.
constexpr int kMaxDepth = 32;  // nesting of objects and lists

class TParser {
public:
    // Keeps a view and a reference, not copies, so both arguments must outlive the parser.
    TParser(std::string_view text, const String& source) : text_(text), source_(source) {}

    TFormObject Root() {
        Skip();
        TFormObject root = Object(0);
        Skip();
        // Object returns at the 'end' that closes the root, so a second object or a stray word
        // after it would otherwise go unnoticed.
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
    // The '\0' at the end is no symbol, letter or digit, so a test for a wanted character fails
    // there without a bounds check of its own.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void Skip() {  // blanks, line breaks and // comments
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c == '\n') {
                // Counts '\n' alone, so a CR LF pair is one line.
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
            // Ident skips blanks after a name but not before one: "Font .Name" reads as Font.Name,
            // while "Font. Name" fails.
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
            // Reading the word may move past line breaks, so its own line is kept for the property
            // and for going back.
            const int markLine = line_;
            const String word = DottedName();
            if (word == "end") break;
            if (word == "object") {
                // Object reads the word 'object' itself, so the scan returns to before it. The
                // line goes back too, or breaks after the word would count twice.
                pos_ = mark;
                line_ = markLine;
                object.Children.push_back(Object(depth + 1));
                continue;
            }
            TFormProperty property;
            property.Name = word;
            property.Line = markLine;
            Symbol('=');
            // A value starts at the depth of its object, so objects and lists share one limit: in
            // an object at depth 32 a list must be empty, as its items would be at 33.
            property.Value = Value(depth);
            object.Properties.push_back(std::move(property));
        }
        return object;
    }

    TFormValue Value(int depth) {
        if (depth > kMaxDepth) Fail("values nested too deeply");
        TFormValue value;
        const char c = Peek();
        // The cast is needed because isdigit is undefined for a negative char, which a byte of
        // UTF-8 text can be.
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            value.Kind = TFormValue::TKind::Integer;
            value.Integer = Integer();
        } else if (c == '\'' || c == '#') {
            value.Kind = TFormValue::TKind::String;
            value.Text = StringLiteral();
            while (Peek() == '+') {
                Symbol('+');
                // StringLiteral returns an empty string without moving if neither sign is next, so
                // a dangling '+' has to be caught here.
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
                // "[a,]" fails, because after the comma Ident meets ']'. At the end of the text
                // Symbol or Ident fails, which also ends the loop.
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
                // Items have no separator but blanks: (1 2 'a') gives three values.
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
            // Checked at each digit, so n never grows enough to overflow. The limit applies before
            // the sign, which makes -2147483647 the lowest value.
            if (n > INT_MAX) Fail("integer out of range");
        }
        // Otherwise "12px" would give 12 and leave px to be read as the next property name.
        if (IdentChar(Peek())) Fail("expected digits");
        Skip();
        return negative ? -n : n;
    }

    // 'text' with '' for a quote, and #code for a Unicode character, in any
    // sequence without blanks between them.
    String StringLiteral() {
        // Skip waits until the literal is over, since blanks and // inside quotes belong to the
        // text. 'a'#10'b' gives a, a line feed and b.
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
                    // A quote straight after the closing one stands for itself and the text goes
                    // on: 'it''s' adds it, then a quote, then s.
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
                    // Checking inside the loop keeps code from overflowing, however many digits
                    // follow.
                    if (code > 0x10FFFF) Fail("character code out of range");
                }
                // Surrogate halves are not characters and have no valid UTF-8 form.
                if (code >= 0xD800 && code <= 0xDFFF) Fail("character code out of range");
                AppendUtf8(s, static_cast<char32_t>(code));
            } else {
                break;
            }
        }
        Skip();
        return s;
    }

    // The first byte carries the length and the highest bits, each later byte six more bits. #8364
    // is 0x20AC and becomes E2 82 AC.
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
