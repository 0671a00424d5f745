#include "BrowseEdit.h"

#include "dialogs/moFileDialogs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TBrowseEdit::TBrowseEdit(TKind AKind, const QString& AFilter, QWidget* AParent)
    : QWidget(AParent), FKind(AKind), FFilter(AFilter), FEdit(new QLineEdit(this)),
      FButton(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FEdit->setReadOnly(true);
    FButton->setText(QStringLiteral("..."));
    FButton->setObjectName(QStringLiteral("btnBrowse"));
    layout->addWidget(FEdit, 1);
    layout->addWidget(FButton);
    connect(FButton, &QToolButton::clicked, this, &TBrowseEdit::Browse);
}

QString TBrowseEdit::Path() const {
    return FEdit->text();
}

void TBrowseEdit::SetPath(const QString& APath) {
    FEdit->setText(APath);
    FEdit->setCursorPosition(0);
    Q_EMIT PathChanged(APath);
}

void TBrowseEdit::Browse() {
    const QString current = Path();
    const std::optional<QString> chosen =
        FKind == TKind::File
            ? PromptForFileName(window(), QString(),
                                current.isEmpty() ? QString() : QFileInfo(current).absolutePath(), FFilter)
            : BrowseForFolder(window(), QString(), current);
    if (chosen)
        SetPath(*chosen);
}
