#include "dialogs/moAPIMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MessageBox, HookAnswersAndSeesTheRequest) {
    MessageBoxRequest seen{};
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
        seen = r;
        return IDNO;
    });
    EXPECT_EQ(
        ShowMessage(nullptr, QStringLiteral("Caption"), QStringLiteral("Text?"), MB_YESNO | MB_ICONQUESTION),
        IDNO);
    EXPECT_EQ(seen.caption, QStringLiteral("Caption"));
    EXPECT_EQ(seen.text, QStringLiteral("Text?"));
    EXPECT_EQ(seen.flags, MB_YESNO | MB_ICONQUESTION);
    SetMessageBoxHook({});
}

TEST(MessageBox, RealBoxReturnsTheWindowsAnswerNumbers) {
    struct Case {
        std::uint8_t flags;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Cancel, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES},
        {MB_YESNOCANCEL, QMessageBox::No, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, QMessageBox::Ignore, IDIGNORE},
        {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY},
    };
    for (const auto& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (QAbstractButton* button = box ? box->button(c.press) : nullptr) {
                button->click();
                return;
            }
            // Fail, and close whatever box is open so that the test ends instead of hanging.
            ADD_FAILURE() << "no message box with the expected button for flags " << int(c.flags);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* open = qobject_cast<QMessageBox*>(w))
                    open->done(0);
        });
        EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("c"), QStringLiteral("t"), c.flags), c.answer)
            << int(c.flags);
    }
}

TEST(MessageBox, UnattendedAnswerIsTheCautiousOne) {
    EXPECT_EQ(UnattendedAnswer(MB_OK), IDOK);
    EXPECT_EQ(UnattendedAnswer(MB_YESNO), IDNO);
    EXPECT_EQ(UnattendedAnswer(MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(UnattendedAnswer(MB_ABORTRETRYIGNORE), IDABORT);
    EXPECT_EQ(UnattendedAnswer(MB_OKCANCEL), IDCANCEL);
}

// The layers below the windows ask through AskUser: standard error and the cautious answer until a
// program installs the widget boxes, a real box afterwards.
TEST(MessageBox, AskUserShowsAWidgetBoxOnceInstalled) {
    EXPECT_EQ(AskUser(QStringLiteral("c"), QStringLiteral("t"), MB_YESNO), IDNO);
    InstallWidgetMessageBoxes();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->button(QMessageBox::Yes)) {
            shown = box->text() == QStringLiteral("Continue?");
            box->button(QMessageBox::Yes)->click();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) // end the test instead of hanging
            if (auto* open = qobject_cast<QMessageBox*>(w))
                open->done(0);
    });
    EXPECT_EQ(AskUser(QStringLiteral("c"), QStringLiteral("Continue?"), MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_TRUE(shown);
    SetMessageBoxPresenter(nullptr);
}
