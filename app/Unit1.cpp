//---------------------------------------------------------------------------
#include "Unit1.h"

#include "RunSignals.h"
#include "ScriptRun.h"
#include "Worker.h"
//---------------------------------------------------------------------------
TForm1* Form1 = nullptr;
//---------------------------------------------------------------------------
TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}
//---------------------------------------------------------------------------
void TForm1::Button1Click(TObject* /*Sender*/)
{
    const String text = Memo2->GetText();
    TScriptResult result;
    // On the worker, so that the window stays alive and can stop the run.
    TWorker::Run([&] { result = RunScript(text.c_str()); return LastRunStopped(); },
                 [] { InterruptRun(); });
    Memo1->Lines->Add(FloatToStr(static_cast<Extended>(result.c2)));
    Memo1->Lines->Add(FloatToStr(static_cast<Extended>(result.a)));
}
//---------------------------------------------------------------------------
