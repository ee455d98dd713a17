// Another program's window with a line edit and nothing else, whose input
// method the IME tests set as its user would.
#include <QApplication>
#include <QLineEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Peer"));
    edit.resize(300, 40);
    edit.show();
    return QApplication::exec();
}
