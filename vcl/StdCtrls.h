#pragma once

// The standard controls: a multi-line text and a push button.

#include "Controls.h"

#include <memory>

class QPlainTextEdit;
class QPushButton;

class TMemo : public TControl {
    Q_OBJECT
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;

    String GetText() const override;
    bool SetProperty(const String& Name, const TFormValue& Value) override;

    // The input method asked for while the memo has focus, as read from the
    // form (see ImeFocus.h).
    String ImeName;

private:
    QPlainTextEdit* edit_;
    std::unique_ptr<TStrings> lines_;

public:
    TStrings* const Lines;
};

class TButton : public TControl {
    Q_OBJECT
public:
    explicit TButton(TComponent* AOwner);

    String GetText() const override;
    bool SetProperty(const String& Name, const TFormValue& Value) override;

    TNotifyEvent OnClick;

private:
    void Click();

    QPushButton* button_;
    unsigned ticket_ = 0;  // of the press being made
};

// The unit's initialisation: registers TMemo and TButton for form resources.
// It runs before main from every file that includes this header, which a
// form with these controls as fields does; a static initialiser in the
// library alone would be dropped by the linker when nothing else needs it.
bool InitStdCtrls();
inline const bool StdCtrlsInitialized = InitStdCtrls();
