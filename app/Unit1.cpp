//---------------------------------------------------------------------------
#include "Unit1.h"

#include "RunSignals.h"
#include "ScriptRun.h"
//---------------------------------------------------------------------------
TForm1* Form1 = nullptr;
//---------------------------------------------------------------------------
TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}
//---------------------------------------------------------------------------
void TForm1::Button1Click(TObject* /*Sender*/)
{
    const TScriptResult result = RunScript(Memo2->GetText().c_str());
    // The presses made at the frozen window would rerun what was stopped.
    if (LastRunStopped()) Application->DiscardInput();
    Memo1->Lines->Add(FloatToStr(static_cast<Extended>(result.c2)));
    Memo1->Lines->Add(FloatToStr(static_cast<Extended>(result.a)));
}
//---------------------------------------------------------------------------
