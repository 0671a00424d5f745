#pragma once
// The window of the trace tool: one button walks the trace through its life (create, start, pause,
// start again), one removes it, one shows what it recorded and one exports those rows as SQL.
#include "USQLTrace.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class TTraceRowsModel;

namespace tracewatch {

class TTraceWorker;

enum class TCurrentButtonState { cbsCreate, cbsStart, cbsPause };

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* AParent = nullptr);
    ~TfrmMain() override; // FormDestroy: the trace is removed on the server

    TCurrentButtonState ButtonState() const { return FButtonState; }
    // The trace object; it belongs to the worker thread, so read it only while the window is idle.
    TSQLTrace* SQLTrace() const { return FSQLTrace.get(); }
    // A click's statements are still running on the worker thread (the buttons are disabled).
    bool Busy() const;
    TTraceRowsModel* GridModel() const { return FModel; }

    // The trace folder: setting "TraceWatch/TraceFolder", a folder of the server's machine.
    static QString TraceFolder();

    // Makes the window's traces (a test installs one that plays a refusing server); an empty
    // factory restores the plain one. Returns the previous factory.
    using TTraceFactory = std::function<std::unique_ptr<TSQLTrace>(const QString& AFolder)>;
    static TTraceFactory SetTraceFactory(TTraceFactory AFactory);

public Q_SLOTS:
    void btnCreateTraceClick();
    void btnShowCurrentTraceClick();
    void btnRemoveTraceClick();
    void btnExportClick();

private:
    // What the window shows of the trace, read on the worker after each job.
    struct TTraceView {
        bool HasTrace = false;
        TCurrentTraceState State = TCurrentTraceState::ctsUnknown;
        TTraceListing Listing = TTraceListing::tlNotListed;
        int Identifier = -1;
        QString StateError;
    };

    void BuildControls();
    void UpdateControls();
    void CreateTrace();
    void StartTrace();
    void PauseTrace();
    TTraceView ViewOfTrace() const;
    // AWork on the worker thread (its answer: an error text for the format, or empty), then the
    // trace's state is read there; back on this thread the controls show it, AThen runs and the
    // error is shown.
    void RunOnWorker(std::function<QString()> AWork, const QString& AErrorFormat,
                     std::function<void()> AThen = {});
    void ShowError(const QString& AFormat, const QString& AMessage);
    static QString NotAskedText(const TSQLTrace& ATrace);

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
    TTraceView FView;
    bool FExportAllowed = false; // rows were shown since the trace was made
    bool FRecorded = false;      // the trace was seen running
    // The trace was seen running and the server no longer lists it: it ended there (closed, or the
    // server restarted), its file is still there.
    bool Ended() const { return FView.HasTrace && FView.Listing == TTraceListing::tlNotListed && FRecorded; }
    // Declared last: destroyed first, after the destructor has freed the database objects on it.
    std::unique_ptr<TTraceWorker> FWorker;
};

} // namespace tracewatch
