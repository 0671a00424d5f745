#pragma once
// Message boxes with the Windows flag bits and answer numbers, over QMessageBox: the windows' door to
// the user. The flags, answers and hook are those of runtime/moMessageBox.h, so a test's hook answers
// the boxes of both doors.
#include "runtime/moMessageBox.h"

// Shows the box, owned by the window, and returns the button pressed. Without a hook and without a
// GUI application (an unattended run) the text goes to standard error and the answer is the most
// cautious one the buttons offer: Cancel, else No, else Abort, else OK.
int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags);
// The same with another default button than the first (IDNO for a question whose safe answer is No).
int ShowMessage(QWidget* owner, const QString& caption, const QString& text, std::uint8_t flags,
                int defaultAnswer);

// Lets the layers below the windows (AskUser) show these boxes too; a program with windows calls it
// at start.
void InstallWidgetMessageBoxes();
