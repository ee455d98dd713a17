//---------------------------------------------------------------------------
#include "Unit1.h"

#include "Runner.h"
//---------------------------------------------------------------------------
TForm1* Form1 = nullptr;
//---------------------------------------------------------------------------
TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}
//---------------------------------------------------------------------------
void TForm1::Button1Click(TObject* /*Sender*/)
{
    const String text = Memo2->GetText();
    // In a fresh process of its own; the lines follow once it has ended,
    // while the window stays alive.
    TRunner::Run(text, [this](const TScriptResult& result) {
        Memo1->Lines->Add(FloatToStr(static_cast<Extended>(result.c2)));
        Memo1->Lines->Add(FloatToStr(static_cast<Extended>(result.a)));
    });
}
//---------------------------------------------------------------------------
