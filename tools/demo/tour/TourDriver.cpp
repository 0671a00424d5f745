#include "TourDriver.h"

#include "tooldeck/FMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace tour {

TTourDriver::TTourDriver(orvo::tooldeck::TfrmMain& AMain, const QDir& AFolder, const QString& ACode)
    : FMain(AMain), FFolder(AFolder), FCode(ACode) {
    // Modal dialogs run their own event loops; a timer reaches into them.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TTourDriver::AnswerModal);
    timer->start(50);
}

bool TTourDriver::WaitFor(const std::function<bool()>& ACondition, int ASeconds) {
    return QTest::qWaitFor(ACondition, ASeconds * 1000);
}

bool TTourDriver::Start(int AExpectedTools) {
    FMain.show();
    return WaitFor(
               [&] { return FMain.ToolsMenu()->actions().size() >= AExpectedTools || !FMain.isVisible(); },
               30) &&
           FMain.isVisible();
}

QStringList TTourDriver::ToolNames() const {
    QStringList names;
    for (const QAction* action : FMain.ToolsMenu()->actions())
        names << action->text();
    return names;
}

QWidget* TTourDriver::OpenTool(const QString& AName) {
    for (QAction* action : FMain.ToolsMenu()->actions()) {
        if (action->text() != AName)
            continue;
        action->trigger(); // what choosing the menu item does
        QApplication::processEvents();
        const QMdiSubWindow* frame = FMain.MdiArea()->currentSubWindow();
        return frame ? frame->widget() : nullptr;
    }
    return nullptr;
}

QString TTourDriver::Shot(QWidget& AWindow, const QString& AName) {
    QApplication::processEvents();
    const QString name = QStringLiteral("%1-%2.png").arg(++FShots).arg(AName);
    const bool ok = AWindow.grab().save(FFolder.filePath(name));
    std::printf("%s %s\n", ok ? "screenshot" : "FAILED screenshot", qPrintable(FFolder.filePath(name)));
    std::fflush(stdout);
    return ok ? name : QString();
}

QString TTourDriver::ShotMain(const QString& AName) {
    return Shot(FMain, AName);
}

void TTourDriver::AnswerModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // Buttons are pressed from the event loop, not from here: a press may open the next dialog,
    // whose own loop must still reach this timer.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (FAnswered == box)
            return;
        FAnswered = box;
        FBoxes << QStringLiteral("%1: %2").arg(box->windowTitle(), box->text());
        std::printf("message box \"%s\": %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        std::fflush(stdout);
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            QTimer::singleShot(0, button, &QAbstractButton::click);
    } else if (modal->objectName() == QLatin1String("frmAuthentication")) {
        AnswerAuthorization(*modal);
    }
}

void TTourDriver::AnswerAuthorization(QWidget& ADialog) {
    auto* edit = ADialog.findChild<QLineEdit*>(QStringLiteral("txtAuthorizationCode"));
    auto* ok = ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
    auto* cancel = ADialog.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    if (!edit || !ok || !cancel || FAuthorizationPending)
        return;
    FAuthorizationPending = true;
    // A code that was refused once is refused again: give up instead of asking forever.
    QPushButton* button = cancel;
    if (++FAuthorizationAnswers == 1) {
        edit->clear();
        QTest::keyClicks(edit, FCode);
        Shot(ADialog, QStringLiteral("authorization"));
        button = ok;
    }
    QTimer::singleShot(0, button, [this, button] {
        button->click(); // returns once a refusal's message box was answered
        FAuthorizationPending = false;
    });
}

QJsonObject NewRecord(const QString& ATool, const QString& AAction) {
    return QJsonObject{{QStringLiteral("tool"), ATool},
                       {QStringLiteral("action"), AAction},
                       {QStringLiteral("opened"), false},
                       {QStringLiteral("ok"), false}};
}

} // namespace tour
