/*
 * Builds the summary page as a label above a read-only text box that does not wrap. It fills the
 * box from UploaderSettings' summary lines, joined with newlines.
 */
#include "backupcourier/ui/FraSummary.h"

#include "backupcourier/moUploaderSettings.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfraSummary::TfraSummary(QWidget* AParent) : TValidationFrame(QStringLiteral("Wizard Summary"), AParent) {
    setObjectName(QStringLiteral("fraSummary"));
    lblReview = NewControl<QLabel>(
        "lblReview", QStringLiteral("Please review the summary of your options below before you continue"),
        grpMain);
    lblReview->setWordWrap(true);
    mmoSummary = NewControl<QPlainTextEdit>("mmoSummary", grpMain);
    mmoSummary->setReadOnly(true);
    mmoSummary->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both scroll bars are always shown, because lines do not wrap and long values need horizontal
    // scrolling.
    mmoSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(grpMain);
    layout->addWidget(lblReview);
    layout->addWidget(mmoSummary, 1);
}

void TfraSummary::PopulateFromUploaderSettings() {
    mmoSummary->clear();
    QStringList lines;
    // SettingSummary fills the list the page passes in, and each entry becomes one line, so two
    // entries give two lines separated by one newline.
    UploaderSettings->SettingSummary(&lines);
    mmoSummary->setPlainText(lines.join(QLatin1Char('\n')));
}
