#pragma once

// Which of the user's input methods a control's ImeName asks for.

#include <QList>
#include <QString>

// One input method as a framework describes it.
struct TImeMethod {
    QString Id;        // what the framework switches by, e.g. "pinyin", "libpinyin"
    QString Name;      // display name, e.g. "Intelligent Pinyin"
    QString Label;     // native name, label or symbol, e.g. "拼音"
    QString Language;  // e.g. "zh_CN", "zh", "en"
};

// The method among Methods that ImeName ("language (variant) - product")
// names, or an empty string when none does.
QString MatchImeMethod(const QString& ImeName, const QList<TImeMethod>& Methods);
