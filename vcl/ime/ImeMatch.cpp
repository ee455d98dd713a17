#include "ImeMatch.h"

#include <initializer_list>

namespace {

using Words = std::initializer_list<const char16_t*>;

// A row serves every ImeName that contains its key; the first such row
// wins. A method is chosen, in the user's order:
//   1. one whose id, name or label holds a word of Products;
//   2. else one of Kinds for the first of Languages, then the next...
// A method holding a word of Excluded is never chosen.
struct TImeRule {
    const char16_t* Key;
    Words Products;
    Words Languages;
    Words Kinds;
    Words Excluded;
};

constexpr Words ChineseExcluded = {u"shuangpin", u"双拼", u"wubi", u"五笔", u"bopomofo", u"zhuyin", u"注音"};

const TImeRule Rules[] = {
    {u"搜狗", {u"sogou", u"搜狗"}, {u"zh_CN", u"zh"}, {u"pinyin", u"拼音"}, ChineseExcluded},
    {u"中文 (简体)", {}, {u"zh_CN", u"zh"}, {u"pinyin", u"拼音"}, ChineseExcluded},
};

bool Holds(const TImeMethod& method, Words words) {
    for (const char16_t* word : words) {
        const QString w = QString::fromUtf16(word);
        if (method.Id.contains(w, Qt::CaseInsensitive) || method.Name.contains(w, Qt::CaseInsensitive) ||
            method.Label.contains(w, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString Choose(const TImeRule& rule, const QList<TImeMethod>& methods) {
    for (const TImeMethod& m : methods)
        if (Holds(m, rule.Products) && !Holds(m, rule.Excluded)) return m.Id;
    for (const char16_t* language : rule.Languages)
        for (const TImeMethod& m : methods)
            if (m.Language == QString::fromUtf16(language) &&
                (rule.Kinds.size() == 0 || Holds(m, rule.Kinds)) && !Holds(m, rule.Excluded))
                return m.Id;
    return {};
}

}  // namespace

QString MatchImeMethod(const QString& ImeName, const QList<TImeMethod>& Methods) {
    for (const TImeRule& rule : Rules)
        if (ImeName.contains(QString::fromUtf16(rule.Key))) return Choose(rule, Methods);
    return {};
}
