#include "Forms.h"

#include "Ansi.h"
#include "FormReader.h"
#include "FormValues.h"
#include "RawIcon.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>


TApplication* Application = nullptr;

namespace {

// A form's window. A plain QWidget is a "filler" to screen readers; its own
// class lets the factory below give it the window ("frame") role, named by
// its caption.
class TFormWindow : public QWidget {
    Q_OBJECT
};

QAccessibleInterface* FormWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TFormWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

TForm::TForm(TComponent* AOwner) : TControl(AOwner, new TFormWindow) {
    static const bool installed = (QAccessible::installFactory(FormWindowAccessible), true);
    (void)installed;
}

void TForm::AfterConstruction() {
    const String className = metaObject()->className();
    QFile resource(QString::fromStdString(":/forms/" + className));
    if (!resource.open(QIODevice::ReadOnly))
        throw Exception("Resource " + className + " not found");
    const QByteArray text = resource.readAll();
    ReadForm(this, std::string_view(text.constData(), text.size()), className);
}

void TForm::Show() {
    Widget()->show();
}

String TForm::GetText() const { return ToAnsi(Widget()->windowTitle()); }

bool TForm::SetProperty(const String& Name, const TFormValue& Value) {
    if (Name == "Caption") Widget()->setWindowTitle(QString::fromStdString(Value.AsString()));
    else if (Name == "OldCreateOrder") OldCreateOrder = Value.AsBoolean();
    else if (Name == "PixelsPerInch") PixelsPerInch = Value.AsInteger();
    else if (Name == "TextHeight") TextHeight = Value.AsInteger();
    else return TControl::SetProperty(Name, Value);
    return true;
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
#ifdef VCL_DESKTOP_FILE_NAME
    // Names the Wayland app id and the X11 class after the desktop entry, so
    // docks and task switchers find the program's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VCL_DESKTOP_FILE_NAME));
#endif
    ApplicationHandleException = [](TObject* Sender) { Application->HandleException(Sender); };
}

TApplication::~TApplication() { ApplicationHandleException = nullptr; }

void TApplication::Initialize() {
    // The executable's icon, a resource named as on other platforms.
    const QIcon icon = IconFromRawResource(":/MAINICON");
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    QApplication::exec();  // returns once the last window has closed
}

String TApplication::Title() const { return QApplication::applicationName().toStdString(); }

void TApplication::ShowException(Exception* E) {
    QString message = QString::fromStdString(E->Message);
    if (!message.isEmpty() && message.back() > u'.') message += u'.';
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title()), message,
                    QMessageBox::Ok);
    box.exec();
}

void TApplication::HandleException(TObject* /*Sender*/) {
    try {
        throw;
    } catch (Exception& e) {
        ShowException(&e);
    } catch (std::exception& e) {
        Exception converted(e.what());
        ShowException(&converted);
    } catch (...) {
        Exception converted("");
        ShowException(&converted);
    }
}

#include "Forms.moc"
