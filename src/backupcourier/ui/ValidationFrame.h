#pragma once
// The base of the wizard's pages: a frame that the wizard asks to check its input before the page
// is left, with the page's title across the top and a group box holding its controls.
#include <QFrame>
#include <utility>

class QGroupBox;
class QLabel;

// Creates a control under its form name, by which tests find it.
template <class TControl, class... TArgs>
TControl* NewControl(const char* AName, TArgs&&... AArgs) {
    auto* control = new TControl(std::forward<TArgs>(AArgs)...);
    control->setObjectName(QLatin1String(AName));
    return control;
}

class TValidationFrame : public QFrame {
    Q_OBJECT

public:
    explicit TValidationFrame(const QString& ATitle, QWidget* AParent = nullptr);

    // Answers false (after telling the user why) when the page must not be left.
    virtual bool Validate() { return true; }

    QLabel* lblMain;
    QGroupBox* grpMain;

protected:
    // One warning box with an OK button, owned by the page.
    void Warn(const QString& AText);
};
