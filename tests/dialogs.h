#pragma once

// Answers the message box that `open` shows, without a fixed wait, and
// returns its title and text.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <utility>

inline std::pair<QString, QString> AnswerMessageBox(const std::function<void()>& open) {
    std::pair<QString, QString> seen;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen = {box->windowTitle(), box->text()};
                poll.stop();
                box->accept();
                return;
            }
    });
    poll.start();
    open();
    return seen;
}
