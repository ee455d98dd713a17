#pragma once

// Forms and the application object.

#include "Controls.h"

class TForm : public TControl {
    Q_OBJECT
public:
    explicit TForm(TComponent* AOwner);

    // Streams in the form resource named after the class, e.g. ":/forms/TForm1".
    void AfterConstruction() override;

    void Show();
    String GetText() const override;
    bool SetProperty(const String& Name, const TFormValue& Value) override;

    bool OldCreateOrder = false;
    int PixelsPerInch = 96;  // layouts are in device-independent pixels
    int TextHeight = 13;
};

class TApplication : public TComponent {
    Q_OBJECT
public:
    // Needs the QApplication to exist; it must outlive this object.
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    void Initialize();

    // Creates a form owned by the application; the first becomes the main
    // form, whose closing ends Run. On failure Reference is left null.
    template <class TFormClass>
    void CreateForm(TFormClass** Reference) {
        auto* form = new TFormClass(this);
        *Reference = form;
        try {
            form->AfterConstruction();
        } catch (...) {
            *Reference = nullptr;
            delete form;
            throw;
        }
        if (!mainForm_) mainForm_ = form;
    }

    void Run();

    // Shows E in the standard error dialog.
    void ShowException(Exception* E);
    // Shows the exception being handled; call it from a catch block.
    void HandleException(TObject* Sender);

    TForm* MainForm() const { return mainForm_; }
    String Title() const;

private:
    TForm* mainForm_ = nullptr;
};

extern TApplication* Application;
