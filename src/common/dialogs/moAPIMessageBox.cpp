#include "dialogs/moAPIMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <mutex>

namespace {
std::mutex gHookMutex;
MessageBoxHook gHook;

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<ButtonSpec> buttonsFor(std::uint8_t flags) {
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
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

} // namespace

int UnattendedAnswer(std::uint8_t flags) {
    const auto buttons = buttonsFor(flags);
    for (int wanted : {IDCANCEL, IDNO, IDABORT}) {
        for (const auto& b : buttons)
            if (b.answer == wanted)
                return wanted;
    }
    return buttons.front().answer;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(gHookMutex);
    MessageBoxHook previous = std::move(gHook);
    gHook = std::move(hook);
    return previous;
}

int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags) {
    return ShowMessage(owner, caption, text, flags, 0);
}

int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags,
                int defaultAnswer) {
    MessageBoxHook hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (hook)
        return hook({owner, caption, text, flags, defaultAnswer});
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return UnattendedAnswer(flags);
    }
    QMessageBox box(iconFor(flags), caption, text, QMessageBox::NoButton, owner);
    const auto buttons = buttonsFor(flags);
    for (const auto& b : buttons)
        box.addButton(b.button);
    box.setDefaultButton(buttons.front().button);
    for (const auto& b : buttons)
        if (b.answer == defaultAnswer)
            box.setDefaultButton(b.button);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& b : buttons)
        if (b.button == pressed)
            return b.answer;
    // Closed by the window's close box: Windows answers Cancel where there is one, else OK.
    return UnattendedAnswer(flags) == IDCANCEL ? IDCANCEL : buttons.front().answer;
}
