#pragma once
// The grid's column chooser, opened from the grid's corner button: one check box per column; at
// least one column must stay visible.
#include <QDialog>
#include <QList>

class QListWidget;

class TColumnChooser : public QDialog {
    Q_OBJECT
public:
    TColumnChooser(const QStringList& ANames, const QList<bool>& AVisible, QWidget* AParent = nullptr);
    QList<bool> Visible() const;
    void SetVisible(int AColumn, bool AVisible);

public Q_SLOTS:
    // Refuses (with a warning, the dialog staying open) when no column is checked.
    void accept() override;

private:
    QListWidget* FList;
};
