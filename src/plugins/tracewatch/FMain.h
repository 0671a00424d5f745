#pragma once
// The window of the trace tool: one button walks the trace through its life (create, start, pause,
// start again), one removes it, one shows what it recorded and one exports those rows as SQL.
#include "USQLTrace.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class TTraceRowsModel;

namespace tracewatch {

enum class TCurrentButtonState { cbsCreate, cbsStart, cbsPause };

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* AParent = nullptr);
    ~TfrmMain() override; // FormDestroy: the trace is removed on the server

    TCurrentButtonState ButtonState() const { return FButtonState; }
    TSQLTrace* SQLTrace() const { return FSQLTrace.get(); }
    TTraceRowsModel* GridModel() const { return FModel; }

    // The trace folder: setting "TraceWatch/TraceFolder", a folder of the server's machine.
    static QString TraceFolder();

public Q_SLOTS:
    void btnCreateTraceClick();
    void btnShowCurrentTraceClick();
    void btnRemoveTraceClick();
    void btnExportClick();

private:
    void BuildControls();
    void UpdateControls();
    void CreateTrace();
    void StartTrace();
    void PauseTrace();
    void RemoveTrace(bool AShowErrors);
    // Runs Start or Stop; an error shows in the box of the format.
    void TraceAction(void (TSQLTrace::*AAction)(), const char* AErrorFormat);
    void ShowError(const QString& AFormat, const QString& AMessage);

    QLabel* lblTitle = nullptr;
    QPushButton* btnExport = nullptr;
    QLabel* lblInfo = nullptr;
    QPushButton* btnCreateTrace = nullptr;
    QPushButton* btnShowCurrentTrace = nullptr;
    QPushButton* btnRemoveTrace = nullptr;
    QTableView* dbgrdMain = nullptr;
    TTraceRowsModel* FModel = nullptr;
    // The grid's own connection, pointed at the trace's server once a trace exists.
    std::unique_ptr<TmoDBManager> con1;

    std::unique_ptr<TSQLTrace> FSQLTrace;
    TCurrentButtonState FButtonState = TCurrentButtonState::cbsCreate;
};

} // namespace tracewatch
