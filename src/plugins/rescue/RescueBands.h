#pragma once
// The title and info bands at the top of the rescue windows and dialogs.
#include <QLabel>

// White to light-blue gradient, bold Verdana.
QLabel* MakeTitleBand(const QString& AText, QWidget* AParent);
// Light yellow, Verdana 8 pt.
QLabel* MakeInfoBand(const QString& AText, QWidget* AParent);

class QVBoxLayout;
// The window's layout, without margins, starting with its title and info bands.
QVBoxLayout* MakeBandedLayout(QWidget* AWindow, const QString& ATitle, const QString& AInfo,
                              QLabel*& ATitleBand, QLabel*& AInfoBand);
