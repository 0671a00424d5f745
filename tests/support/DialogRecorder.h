#pragma once
// Answers every message box and file dialog of a test and records what was asked, for window tests
// (header-only: the test links the message-box layer). Restores the previous hooks when it goes.
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"

#include <optional>
#include <vector>

namespace orvo::test {

class DialogRecorder {
public:
    DialogRecorder()
        : FOldBoxHook(SetMessageBoxHook([this](const MessageBoxRequest& r) {
              Boxes.push_back(r);
              return BoxAnswer;
          })),
          FOldDialogHook(SetFileDialogHook([this](const FileDialogRequest& r) {
              Dialogs.push_back(r);
              return DialogAnswer;
          })) {}
    ~DialogRecorder() {
        SetMessageBoxHook(FOldBoxHook);
        SetFileDialogHook(FOldDialogHook);
    }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    std::vector<MessageBoxRequest> Boxes;
    int BoxAnswer = IDOK;
    std::vector<FileDialogRequest> Dialogs;
    std::optional<QString> DialogAnswer; // nothing: the dialog is cancelled

private:
    MessageBoxHook FOldBoxHook;
    FileDialogHook FOldDialogHook;
};

} // namespace orvo::test
