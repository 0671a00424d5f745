#pragma once
// The log screen of the rescue operations: newest message at the top, a marquee while an
// operation runs, and "Copy" that puts the messages on the clipboard in the order they arrived.
#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class TfrmLogScreen : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLogScreen(QWidget* AOwner = nullptr);

    bool LogDateTime() const { return FLogDateTime; }
    void SetLogDateTime(bool AValue) { FLogDateTime = AValue; }

    void SetTitle(const QString& ATitle);
    void LogMessage(const QString& AMessage);
    void ClearLog();
    void StartProgress();
    void StopProgress();
    // The messages, oldest first, one a line (what "Copy" puts on the clipboard).
    QString MessagesText() const;

    QListWidget* List() const { return lstLogErrors; }
    QLabel* Info() const { return lblInfo; }
    QProgressBar* Progress() const { return pbMain; }

private:
    void btnCopyClick();

    QLabel* lblTitle;
    QLabel* lblInfo;
    QPushButton* btnCopy;
    QProgressBar* pbMain;
    QListWidget* lstLogErrors;
    bool FLogDateTime = false;
};
