#pragma once
// Questions to the user with the Windows flag bits and answer numbers, without widgets: the door
// through which the layers below the windows may ask something. A program with windows installs the
// widget boxes (dialogs/moAPIMessageBox.h, InstallWidgetMessageBoxes); a test answers through a
// hook; with neither, the text goes to standard error and the answer is the cautious one.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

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
using MessageBoxPresenter = int (*)(const MessageBoxRequest&);

// The answers of the buttons the flags ask for, in the order they are shown.
std::vector<int> MessageBoxAnswers(std::uint8_t flags);
// The answer given when nobody can be asked: Cancel, else No, else Abort, else OK.
int UnattendedAnswer(std::uint8_t flags);

// Installs a hook that answers every box instead of a window; an empty hook removes it. Returns the
// previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// The hook's answer, when a hook is installed.
bool AnswerByHook(const MessageBoxRequest& request, int* answer);

// The window system's boxes (set by InstallWidgetMessageBoxes); null removes them.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Asks without an owner window: the hook, else the presenter, else standard error.
int AskUser(const QString& caption, const QString& text, std::uint8_t flags, int defaultAnswer = 0);
