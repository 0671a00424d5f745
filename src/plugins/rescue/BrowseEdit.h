#pragma once
// A file or folder box that takes no typing: the path is chosen with the browse button (through
// the file-dialog layer, which tests answer).
#include <QWidget>

class QLineEdit;
class QToolButton;

class TBrowseEdit : public QWidget {
    Q_OBJECT
public:
    enum class TKind { File, Folder };
    TBrowseEdit(TKind AKind, const QString& AFilter, QWidget* AParent);

    QString Path() const;
    void SetPath(const QString& APath);
    QToolButton* Button() const { return FButton; }

Q_SIGNALS:
    void PathChanged(const QString& APath);

private:
    void Browse();

    TKind FKind;
    QString FFilter;
    QLineEdit* FEdit;
    QToolButton* FButton;
};
