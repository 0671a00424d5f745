#include "RescueBands.h"

#include <QVBoxLayout>

QLabel* MakeTitleBand(const QString& AText, QWidget* AParent) {
    auto* band = new QLabel(AText, AParent);
    band->setObjectName(QStringLiteral("lblTitle"));
    band->setMinimumHeight(34);
    band->setStyleSheet(QStringLiteral(
        "QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffffff, stop:1 #b9d7f2);"
        " color: #17365d; font-family: Verdana; font-weight: bold; font-size: 12pt; padding: 4px 8px; }"));
    return band;
}

QLabel* MakeInfoBand(const QString& AText, QWidget* AParent) {
    auto* band = new QLabel(AText, AParent);
    band->setObjectName(QStringLiteral("lblInfo"));
    band->setWordWrap(true);
    band->setStyleSheet(
        QStringLiteral("QLabel { background: #ffffe1; color: #333333; font-family: Verdana;"
                       " font-size: 8pt; padding: 3px 8px; border-bottom: 1px solid #e0dca0; }"));
    return band;
}

QVBoxLayout* MakeBandedLayout(QWidget* AWindow, const QString& ATitle, const QString& AInfo,
                              QLabel*& ATitleBand, QLabel*& AInfoBand) {
    auto* layout = new QVBoxLayout(AWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ATitleBand = MakeTitleBand(ATitle, AWindow);
    AInfoBand = MakeInfoBand(AInfo, AWindow);
    layout->addWidget(ATitleBand);
    layout->addWidget(AInfoBand);
    return layout;
}
