#include "Controls.h"

#include "FormValues.h"

#include <QFontDatabase>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// The system colours stand for roles of the platform's palette.
QPalette::ColorRole ColorRole(const String& name) {
    static const std::map<String, QPalette::ColorRole> roles = {
        {"clBtnFace", QPalette::Button},         {"clBtnText", QPalette::ButtonText},
        {"clWindow", QPalette::Base},            {"clWindowText", QPalette::WindowText},
        {"clHighlight", QPalette::Highlight},    {"clHighlightText", QPalette::HighlightedText},
    };
    const auto it = roles.find(name);
    if (it == roles.end()) throw Exception("unknown colour " + name);
    return it->second;
}

void SetFontProperty(QWidget* widget, const String& name, const TFormValue& value) {
    QFont font = widget->font();
    if (name == "Font.Name") {
        const String family = value.AsString();
        // The classic dialog font stands for the desktop's sans-serif font.
        if (family == "MS Sans Serif")
            font.setFamilies(QFontDatabase::systemFont(QFontDatabase::GeneralFont).families());
        else
            font.setFamily(QString::fromStdString(family));
    } else if (name == "Font.Height") {
        // A negative height is the character height in pixels; a positive
        // one includes the leading, which we do not distinguish.
        const int height = std::abs(value.AsInteger());
        if (height == 0) throw Exception("a font height cannot be 0");
        font.setPixelSize(height);
    } else if (name == "Font.Style") {
        font.setBold(false);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        for (const String& style : value.AsSet()) {
            if (style == "fsBold") font.setBold(true);
            else if (style == "fsItalic") font.setItalic(true);
            else if (style == "fsUnderline") font.setUnderline(true);
            else if (style == "fsStrikeOut") font.setStrikeOut(true);
            else throw Exception("unknown font style " + style);
        }
    } else if (name == "Font.Charset") {
        // Text is Unicode throughout; the charset only has to be a known one.
        const String charset = value.AsIdent();
        if (charset != "DEFAULT_CHARSET" && charset != "ANSI_CHARSET" &&
            charset != "GB2312_CHARSET")
            throw Exception("unknown charset " + charset);
        return;
    } else if (name == "Font.Color") {
        widget->setForegroundRole(ColorRole(value.AsIdent()));
        return;
    }
    widget->setFont(font);
}

}  // namespace

TControl::TControl(TComponent* AOwner, QWidget* Widget) : TComponent(AOwner), widget_(Widget) {}

TControl::~TControl() { delete widget_; }

void TControl::SetParent(TControl* AParent) {
    parent_ = AParent;
    widget_->setParent(AParent ? AParent->Widget() : nullptr);
    // Reparenting hides a widget that was shown, and a new child of a shown
    // parent stays hidden. Any other child is shown with its parent: showing
    // it now would polish it and size it to its hint before its properties
    // are set.
    if (AParent && (widget_->isHidden() || AParent->Widget()->isVisible())) widget_->show();
}

bool TControl::SetProperty(const String& Name, const TFormValue& Value) {
    if (Name == "Left") widget_->move(Value.AsInteger(), widget_->y());
    else if (Name == "Top") widget_->move(widget_->x(), Value.AsInteger());
    else if (Name == "Width") widget_->resize(Value.AsInteger(), widget_->height());
    else if (Name == "Height") widget_->resize(widget_->width(), Value.AsInteger());
    else if (Name == "TabOrder") tabOrder_ = Value.AsInteger();
    else if (Name == "Color") widget_->setBackgroundRole(ColorRole(Value.AsIdent()));
    // What a screen reader says for the control; nothing on screen shows it.
    else if (Name == "AccessibleName")
        widget_->setAccessibleName(QString::fromStdString(Value.AsString()));
    else if (Name == "AccessibleDescription")
        widget_->setAccessibleDescription(QString::fromStdString(Value.AsString()));
    else if (Name.starts_with("Font.")) {
        if (Name != "Font.Name" && Name != "Font.Height" && Name != "Font.Style" &&
            Name != "Font.Charset" && Name != "Font.Color")
            return false;
        SetFontProperty(widget_, Name, Value);
    } else {
        return false;
    }
    return true;
}
