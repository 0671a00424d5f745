#pragma once
// The helpdesk-number dialog. It is created at start-up with the other windows but no path of the
// program shows it yet; it is kept for the support workflow that will read its number.
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace orvo::tooldeck {

class TfrmHDIssue : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHDIssue(QWidget* AParent = nullptr);

    // "HD-" and the typed digits, set by OK.
    QString HDIssue;

    QLineEdit* txtHDCode() const { return FtxtHDCode; }
    QPushButton* btnOK() const { return FbtnOK; }

private:
    QLineEdit* FtxtHDCode;
    QPushButton* FbtnOK;
};

} // namespace orvo::tooldeck
