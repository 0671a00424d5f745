#pragma once
// Wizard page 4: the summary of the collected settings for a last review.
#include "backupcourier/ui/ValidationFrame.h"

class QLabel;
class QPlainTextEdit;

class TfraSummary : public TValidationFrame {
    Q_OBJECT

public:
    explicit TfraSummary(QWidget* AParent = nullptr);

    // Replaces the memo's text with the settings summary.
    void PopulateFromUploaderSettings();

    QLabel* lblReview;
    QPlainTextEdit* mmoSummary;
};
