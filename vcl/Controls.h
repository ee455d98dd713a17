#pragma once

// A control: a component shown as a Qt widget.

#include "Classes.h"

#include <QPointer>
#include <QWidget>

struct TFormValue;

class TControl : public TComponent {
    Q_OBJECT
public:
    TControl(TComponent* AOwner, QWidget* Widget);
    ~TControl() override;

    QWidget* Widget() const { return widget_; }

    TControl* Parent() const { return parent_; }
    void SetParent(TControl* AParent);

    int Left() const { return widget_->x(); }
    int Top() const { return widget_->y(); }
    int Width() const { return widget_->width(); }
    int Height() const { return widget_->height(); }
    int TabOrder() const { return tabOrder_; }

    // The control's text, 8-bit, in the locale's character set (see Ansi.h).
    virtual String GetText() const = 0;

    // Sets a property read from a form resource; false if there is none of
    // that name. Throws Exception for a value it cannot take.
    virtual bool SetProperty(const String& Name, const TFormValue& Value);

private:
    QPointer<QWidget> widget_;  // the parent widget may have destroyed it
    TControl* parent_ = nullptr;
    int tabOrder_ = -1;
};
