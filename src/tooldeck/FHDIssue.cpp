#include "tooldeck/FHDIssue.h"

#include "runtime/moFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace orvo::tooldeck {

TfrmHDIssue::TfrmHDIssue(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("frmHDIssue"));
    setWindowTitle(QStringLiteral("20"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please enter the Helpdesk Number:"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("HD-"), this));
    FtxtHDCode = new QLineEdit(this);
    FtxtHDCode->setObjectName(QStringLiteral("txtHDCode"));
    FtxtHDCode->setMaxLength(10);
    FtxtHDCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), FtxtHDCode));
    row->addWidget(FtxtHDCode);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FbtnOK = new QPushButton(QStringLiteral("OK"), this);
    FbtnOK->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(FbtnOK);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(FbtnOK, &QPushButton::clicked, this, [this] {
        HDIssue = orvo::Format(QStringLiteral("HD-%s"), FtxtHDCode->text());
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace orvo::tooldeck
