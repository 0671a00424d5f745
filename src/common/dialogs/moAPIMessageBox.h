#pragma once
// Message boxes with the Windows flag bits and answer numbers, over QMessageBox. This is the one
// door through which the layers below the windows may ask the user something. A test (or a run
// without a display) answers through a hook instead of a window.
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

// Buttons (low nibble) and icons (second nibble) of the flag byte.
constexpr std::uint8_t MB_OK = 0x00;
constexpr std::uint8_t MB_OKCANCEL = 0x01;
constexpr std::uint8_t MB_ABORTRETRYIGNORE = 0x02;
constexpr std::uint8_t MB_YESNOCANCEL = 0x03;
constexpr std::uint8_t MB_YESNO = 0x04;
constexpr std::uint8_t MB_RETRYCANCEL = 0x05;
constexpr std::uint8_t MB_ICONHAND = 0x10;
constexpr std::uint8_t MB_ICONERROR = MB_ICONHAND;
constexpr std::uint8_t MB_ICONQUESTION = 0x20;
constexpr std::uint8_t MB_ICONEXCLAMATION = 0x30;
constexpr std::uint8_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr std::uint8_t MB_ICONASTERISK = 0x40;
constexpr std::uint8_t MB_ICONINFORMATION = MB_ICONASTERISK;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    QWidget* owner;
    QString caption;
    QString text;
    std::uint8_t flags;
    int defaultAnswer = 0; // the button chosen by Enter; 0: the first one
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Shows the box, owned by the window, and returns the button pressed. Without a hook and without a
// GUI application (an unattended run) the text goes to standard error and the answer is the most
// cautious one the buttons offer: Cancel, else No, else Abort, else OK.
int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags);
// The same with another default button than the first (IDNO for a question whose safe answer is No).
int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags,
                int defaultAnswer);

// Installs a hook that answers every box instead of a window; an empty hook removes it. Returns the
// previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The answer ShowMessage gives when nobody can be asked.
int UnattendedAnswer(std::uint8_t flags);
