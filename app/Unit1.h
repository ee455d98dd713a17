//---------------------------------------------------------------------------
#ifndef Unit1H
#define Unit1H
//---------------------------------------------------------------------------
#include "Forms.h"
#include "StdCtrls.h"
//---------------------------------------------------------------------------
class TForm1 : public TForm
{
    Q_OBJECT
    // Published: the form resource binds the controls and the handler by name.
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TMemo* Memo2 MEMBER Memo2)
public:
    TMemo* Memo1 = nullptr;
    TButton* Button1 = nullptr;
    TMemo* Memo2 = nullptr;
    Q_INVOKABLE void Button1Click(TObject* Sender);

    explicit TForm1(TComponent* Owner);
};
//---------------------------------------------------------------------------
extern TForm1* Form1;
//---------------------------------------------------------------------------
#endif
