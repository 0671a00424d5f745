#include "dialogs/moAPIMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {

QMessageBox::StandardButton buttonOf(int answer) {
    switch (answer) {
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconFor(std::uint8_t flags) {
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int presentRequest(const MessageBoxRequest& r) {
    return ShowMessage(r.owner, r.caption, r.text, r.flags, r.defaultAnswer);
}

} // namespace

void InstallWidgetMessageBoxes() {
    SetMessageBoxPresenter(&presentRequest);
}

int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags) {
    return ShowMessage(owner, caption, text, flags, 0);
}

int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags,
                int defaultAnswer) {
    int answer = 0;
    if (AnswerByHook({owner, caption, text, flags, defaultAnswer}, &answer))
        return answer;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return UnattendedAnswer(flags);
    }
    QMessageBox box(iconFor(flags), caption, text, QMessageBox::NoButton, owner);
    const std::vector<int> answers = MessageBoxAnswers(flags);
    for (const int a : answers)
        box.addButton(buttonOf(a));
    box.setDefaultButton(buttonOf(answers.front()));
    for (const int a : answers)
        if (a == defaultAnswer)
            box.setDefaultButton(buttonOf(a));
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const int a : answers)
        if (buttonOf(a) == pressed)
            return a;
    // Closed by the window's close box: Windows answers Cancel where there is one, else OK.
    return UnattendedAnswer(flags) == IDCANCEL ? IDCANCEL : answers.front();
}
