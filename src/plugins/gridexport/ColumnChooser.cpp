#include "ColumnChooser.h"

#include "dialogs/moAPIMessageBox.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TColumnChooser::TColumnChooser(const QStringList& ANames, const QList<bool>& AVisible, QWidget* AParent)
    : QDialog(AParent), FList(new QListWidget(this)) {
    setObjectName(QStringLiteral("ColumnChooser"));
    setWindowTitle(QStringLiteral("Select columns"));
    for (qsizetype i = 0; i < ANames.size(); ++i) {
        auto* item = new QListWidgetItem(ANames[i], FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(i < AVisible.size() && !AVisible[i] ? Qt::Unchecked : Qt::Checked);
    }
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TColumnChooser::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList, 1);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(260, 320);
}

QList<bool> TColumnChooser::Visible() const {
    QList<bool> visible;
    for (int i = 0; i < FList->count(); ++i)
        visible << (FList->item(i)->checkState() == Qt::Checked);
    return visible;
}

void TColumnChooser::SetVisible(int AColumn, bool AVisible) {
    if (QListWidgetItem* item = FList->item(AColumn))
        item->setCheckState(AVisible ? Qt::Checked : Qt::Unchecked);
}

void TColumnChooser::accept() {
    if (!Visible().contains(true)) {
        ShowMessage(this, windowTitle(), QStringLiteral("At least one column must be visible!"),
                    MB_OK | MB_ICONWARNING);
        return;
    }
    QDialog::accept();
}
