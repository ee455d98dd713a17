// The program as it was before its icon was converted at build time: the
// same form, with the window icon decoded by Qt from a suffix-less resource.
// The icon identity check compares its window with the real program's.

#include "Forms.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    TApplication application(nullptr);
    Application = &application;
    Application->Initialize();
    QApplication::setWindowIcon(QIcon(":/reference/MAINICON"));
    Application->CreateForm<TForm1>(&Form1);
    Application->Run();
    Application = nullptr;
    return 0;
}
