#include "StdCtrls.h"

#include "Ansi.h"
#include "ClassRegistry.h"
#include "FormValues.h"
#include "HeldInput.h"
#include "ime/ImeFocus.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <exception>

namespace {

// A memo's lines, kept in its document. A trailing empty line (the text ends
// with a line break) is not counted and is where the next Add goes.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(QPlainTextEdit* edit) : edit_(edit) {}

    int Add(const String& S) override {
        QTextDocument* doc = edit_->document();
        const int index = Count();
        const QString text = FromAnsi(S);
        // Like a programmatic edit of a native memo, Add is not undoable;
        // recording it would also grow the undo stack with every line.
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        if (doc->isEmpty() || !doc->lastBlock().text().isEmpty()) {
            edit_->appendPlainText(text);  // lays out only the new block
        } else {
            QTextCursor cursor(doc);  // fill the empty line after a line break
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(text);
        }
        doc->setUndoRedoEnabled(undo);
        // Show the new line even when the view was scrolled elsewhere.
        QScrollBar* bar = edit_->verticalScrollBar();
        bar->setValue(bar->maximum());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // Screen readers read insertions only where the focus is: the line
        // is also announced, politely, so it is heard wherever the focus is.
        if (QAccessible::isActive()) {
            QAccessibleAnnouncementEvent event(edit_, text);
            event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
            QAccessible::updateAccessibility(&event);
        }
#endif
        return index;
    }

    int Count() const override {
        const QTextDocument* doc = edit_->document();
        return doc->blockCount() - (doc->lastBlock().text().isEmpty() ? 1 : 0);
    }

    String Strings(int Index) const override {
        if (Index < 0 || Index >= Count())
            throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
        return ToAnsi(edit_->document()->findBlockByNumber(Index).text());
    }

private:
    QPlainTextEdit* edit_;
};

}  // namespace

TMemo::TMemo(TComponent* AOwner)
    : TControl(AOwner, new QPlainTextEdit),
      edit_(static_cast<QPlainTextEdit*>(Widget())),
      lines_(std::make_unique<TMemoStrings>(edit_)),
      Lines(lines_.get()) {
    edit_->setTabChangesFocus(true);  // Tab moves on; it types no tab
}

TMemo::~TMemo() = default;

String TMemo::GetText() const {
    // The raw text keeps every character as typed (toPlainText would turn
    // non-breaking spaces into spaces); blocks are separated by U+2029.
    QString text = edit_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return ToAnsi(text);
}

bool TMemo::SetProperty(const String& Name, const TFormValue& Value) {
    if (Name == "Lines.Strings") {
        QStringList lines;
        for (const String& line : Value.AsStrings()) lines << QString::fromStdString(line);
        edit_->setPlainText(lines.join(u'\n'));
    } else if (Name == "ImeName") {
        ImeName = Value.AsString();
        SetImeName(edit_, ImeName);
    } else {
        return TControl::SetProperty(Name, Value);
    }
    return true;
}

TButton::TButton(TComponent* AOwner)
    : TControl(AOwner, new QPushButton), button_(static_cast<QPushButton*>(Widget())) {
    button_->setAutoDefault(true);  // Enter on the focused button presses it
    // A click while a job runs, by any route (the mouse, a key, a screen
    // reader's press, a shortcut), waits for its end like other input, or
    // goes with it: held from when it was asked for (pressed), which for a
    // screen reader's press is a tenth of a second before the click.
    connect(button_, &QPushButton::pressed, this, [this] { ticket_ = THeldInput::Ticket(); });
    connect(button_, &QPushButton::clicked, this, [this] {
        THeldInput::Defer(ticket_, [button = QPointer<TButton>(this)] { if (button) button->Click(); });
    });
}

void TButton::Click() {
    if (!OnClick) return;
    // No exception may unwind through Qt's event dispatch.
    try {
        OnClick(this);
    } catch (...) {
        if (!ApplicationHandleException) std::terminate();  // no application to tell
        ApplicationHandleException(this);
    }
}

String TButton::GetText() const { return ToAnsi(button_->text()); }

bool TButton::SetProperty(const String& Name, const TFormValue& Value) {
    if (Name == "Caption") button_->setText(QString::fromStdString(Value.AsString()));
    else if (Name == "OnClick") OnClick = Value.AsEvent();
    else return TControl::SetProperty(Name, Value);
    return true;
}

bool InitStdCtrls() {
    RegisterClass<TMemo>();
    RegisterClass<TButton>();
    return true;
}
