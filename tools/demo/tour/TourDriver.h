#pragma once
// The hands of ToolDeck's guided run: opens tools through the host's Tools menu, answers the
// modal dialogs a run raises (the authorization with the day's code, message boxes with their
// default button, noting what they said), waits for results and saves windows as PNG files.
#include <QDir>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

namespace orvo::tooldeck {
class TfrmMain;
}

namespace tour {

class TTourDriver : public QObject {
    Q_OBJECT
public:
    TTourDriver(orvo::tooldeck::TfrmMain& AMain, const QDir& AFolder, const QString& ACode);

    // Shows the main window and answers its authorization; true once the Tools menu is filled.
    bool Start(int AExpectedTools);
    // Triggers the Tools menu item of that name and answers the tool's window (null when the
    // item is missing or no window opened).
    QWidget* OpenTool(const QString& AName);
    // Saves the ToolDeck window (with the tool in front) or another window as "<n>-<name>.png"
    // in the folder; the file's name, empty on failure.
    QString ShotMain(const QString& AName);
    QString Shot(QWidget& AWindow, const QString& AName);

    // The message boxes answered so far, "caption: text".
    const QStringList& Boxes() const { return FBoxes; }
    QStringList ToolNames() const;
    const QDir& Folder() const { return FFolder; }

    // Handles events until the condition holds; false after the time-out.
    static bool WaitFor(const std::function<bool()>& ACondition, int ASeconds);

private:
    void AnswerModal();
    void AnswerAuthorization(QWidget& ADialog);

    orvo::tooldeck::TfrmMain& FMain;
    QDir FFolder;
    QString FCode;
    QStringList FBoxes;
    int FShots = 0;
    int FAuthorizationAnswers = 0;
    bool FAuthorizationPending = false;
    QPointer<QWidget> FAnswered; // the message box whose answer is on its way
};

// A result record of one tool: its name and what its window showed.
QJsonObject NewRecord(const QString& ATool, const QString& AAction);

} // namespace tour
