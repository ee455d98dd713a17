// The baseline for start-up: the same window built with plain Qt, without
// our class library, form resource or interpreter.

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget form;
    form.setWindowTitle("Form1");
    form.move(192, 114);
    form.resize(979, 563);
    auto* memo1 = new QPlainTextEdit("Memo1", &form);
    memo1->setGeometry(280, 48, 321, 153);
    auto* button1 = new QPushButton("Button1", &form);
    button1->setGeometry(184, 208, 75, 25);
    auto* memo2 = new QPlainTextEdit("var = 110/88;\\n  a=2;", &form);
    memo2->setGeometry(24, 48, 225, 153);
    form.show();
    return app.exec();
}
