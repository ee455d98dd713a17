#include "Ansi.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

namespace {

class TConverter {
public:
    TConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~TConverter() {
        if (valid()) iconv_close(cd_);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // `skip` says how long the sequence at the start of its input is, for
    // one that cannot be converted: it becomes '?'.
    std::string Convert(std::string_view in, std::size_t (*skip)(std::string_view)) {
        std::string out(in.size() + 16, '\0');
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        std::size_t done = 0;
        for (;;) {
            char* outPtr = out.data() + done;
            std::size_t outLeft = out.size() - done;
            // With all input taken, what ends a stateful encoding's shift.
            const bool flushing = inLeft == 0;
            const std::size_t r = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                           : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            done = out.size() - outLeft;
            if (r != static_cast<std::size_t>(-1)) {
                if (flushing) break;
            } else if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else if (flushing) {
                break;
            } else {  // EILSEQ, EINVAL: not in the set, or cut short
                const std::size_t n = std::min(inLeft, skip(std::string_view(inPtr, inLeft)));
                inPtr += n;
                inLeft -= n;
                if (done == out.size()) out.resize(out.size() * 2);
                out[done++] = '?';
            }
        }
        out.resize(done);
        return out;
    }

private:
    iconv_t cd_;
};

// How long the UTF-8 sequence at the start is (1 for a stray byte).
std::size_t Utf8Length(std::string_view s) {
    const unsigned char lead = static_cast<unsigned char>(s[0]);
    std::size_t n = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    for (std::size_t i = 1; i < n; ++i)
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return i;
    return n;
}

std::size_t OneByte(std::string_view) { return 1; }

struct TCodeset {
    TCodeset() {
        // The environment's locale, not the process's: Qt 6.8 switches a
        // process in a locale other than UTF-8 to C.UTF-8 as it starts.
        const locale_t started = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (started == static_cast<locale_t>(0)) return;  // no such locale: as the C library falls back
        const std::string codeset = nl_langinfo_l(CODESET, started);
        freelocale(started);
        const char* name = codeset.c_str();
        utf8 = strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "utf8") == 0;
        if (utf8) return;
        // No //TRANSLIT: one byte for each character, as the platform's
        // conversion gives ("€" is "EUR" with it).
        toAnsi = std::make_unique<TConverter>(codeset.c_str(), "UTF-8");
        fromAnsi = std::make_unique<TConverter>("UTF-8", codeset.c_str());
        if (!toAnsi->valid() || !fromAnsi->valid()) utf8 = true;  // a set iconv does not know
    }

    bool utf8 = true;
    std::unique_ptr<TConverter> toAnsi;
    std::unique_ptr<TConverter> fromAnsi;
};

// Taken once: the locale the program started in.
TCodeset& Codeset() {
    static TCodeset codeset;
    return codeset;
}

}  // namespace

String ToAnsi(const QString& Text) {
    const QByteArray utf8 = Text.toUtf8();
    TCodeset& codeset = Codeset();
    if (codeset.utf8) return utf8.toStdString();
    return codeset.toAnsi->Convert(std::string_view(utf8.constData(), utf8.size()), Utf8Length);
}

QString FromAnsi(const String& Text) {
    TCodeset& codeset = Codeset();
    if (codeset.utf8) return QString::fromStdString(Text);
    return QString::fromStdString(codeset.fromAnsi->Convert(Text, OneByte));
}
