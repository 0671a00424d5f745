#include "FMain.h"

#include "TraceRows.h"
#include "TraceWorker.h"
#include "database/moReconnect.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Settings.h"
#include "runtime/moFormat.h"
#include "runtime/moLogging.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace tracewatch {
namespace {

// The images of the buttons, by the numbers the window's image list gave them.
enum TImage { imgCreate = 0, imgPause = 1, imgStart = 2, imgRemove = 3, imgExport = 4, imgShow = 5 };

QIcon image(const QWidget* AWidget, TImage AImage) {
    static const QStyle::StandardPixmap pixmaps[] = {
        QStyle::SP_FileDialogNewFolder, QStyle::SP_MediaPause,       QStyle::SP_MediaPlay,
        QStyle::SP_TrashIcon,           QStyle::SP_DialogSaveButton, QStyle::SP_FileDialogContentsView};
    return AWidget->style()->standardIcon(pixmaps[AImage]);
}

QPushButton* newButton(QWidget* AParent, const QString& ACaption, TImage AImage, const char* AName) {
    auto* button = new QPushButton(image(AParent, AImage), ACaption, AParent);
    button->setObjectName(QLatin1String(AName));
    button->setIconSize(QSize(24, 24));
    button->setMinimumHeight(36);
    return button;
}

TfrmMain::TTraceFactory& traceFactory() {
    static TfrmMain::TTraceFactory factory;
    return factory;
}

std::unique_ptr<TSQLTrace> newTrace(const QString& AFolder) {
    return traceFactory() ? traceFactory()(AFolder) : std::make_unique<TSQLTrace>(AFolder);
}

} // namespace

TfrmMain::TTraceFactory TfrmMain::SetTraceFactory(TTraceFactory AFactory) {
    std::swap(traceFactory(), AFactory);
    return AFactory;
}

QString TfrmMain::NotAskedText(const TSQLTrace& ATrace) {
    return QStringLiteral("The server could not be asked about trace %1, which may still be running: %2")
        .arg(ATrace.TraceIdentifier())
        .arg(ATrace.LastStateError());
}

QString TfrmMain::TraceFolder() {
    return orvo::settings::value(QStringLiteral("TraceWatch/TraceFolder"),
                                 QStringLiteral("/var/opt/mssql/trace"));
}

TfrmMain::TfrmMain(QWidget* AParent) : QWidget(AParent), FWorker(std::make_unique<TTraceWorker>()) {
    setObjectName(QStringLiteral("TraceWatchMain"));
    setWindowTitle(QStringLiteral("Trace Watch Plugin"));
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    BuildControls();
    UpdateControls();
}

TfrmMain::~TfrmMain() {
    // After the jobs already posted, the trace is removed and every database object freed on the
    // worker's thread, where they were made.
    FWorker->RunAndWait([this] {
        try {
            if (FSQLTrace)
                FSQLTrace->Remove();
        } catch (const std::exception& e) {
            GlobalDebugOutput(QStringLiteral("[TfrmMain.FormDestroy] Error: %s"), orvo::exceptionMessage(e));
        }
        FSQLTrace.reset();
        con1.reset();
    });
}

void TfrmMain::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(6);

    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setAutoFillBackground(true);
    titleBar->setStyleSheet(QStringLiteral("#titleBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                           "stop:0 #1f4e79, stop:1 #9dc3e6); }"));
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(10, 6, 10, 6);
    lblTitle = new QLabel(QStringLiteral("Trace Watch Plugin"), titleBar);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QStringLiteral("Verdana"), 14);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblTitle->setStyleSheet(QStringLiteral("color: white;"));
    btnExport = newButton(titleBar, QStringLiteral("Export"), imgExport, "btnExport");
    titleLayout->addWidget(lblTitle, 1);
    titleLayout->addWidget(btnExport);
    layout->addWidget(titleBar);

    auto* infoRow = new QHBoxLayout;
    infoRow->setContentsMargins(10, 0, 10, 0);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    lblInfo = new QLabel(QStringLiteral("Create SQL Traces for the Orvo Database"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true); // the longer states (a trace that has stopped) take two lines
    infoRow->addWidget(picture);
    infoRow->addWidget(lblInfo, 1);
    layout->addLayout(infoRow);

    auto* pnlControls = new QWidget(this);
    pnlControls->setObjectName(QStringLiteral("pnlControls"));
    auto* controls = new QHBoxLayout(pnlControls);
    controls->setContentsMargins(10, 0, 10, 0);
    btnCreateTrace = newButton(pnlControls, QStringLiteral("Create Trace"), imgCreate, "btnCreateTrace");
    btnShowCurrentTrace =
        newButton(pnlControls, QStringLiteral("Show Current Trace"), imgShow, "btnShowCurrentTrace");
    btnRemoveTrace = newButton(pnlControls, QStringLiteral("Remove Trace"), imgRemove, "btnRemoveTrace");
    btnCreateTrace->setMinimumWidth(150);
    btnRemoveTrace->setMinimumWidth(150);
    controls->addWidget(btnCreateTrace);
    controls->addWidget(btnShowCurrentTrace, 1);
    controls->addWidget(btnRemoveTrace);
    layout->addWidget(pnlControls);

    FModel = new TTraceRowsModel(this);
    dbgrdMain = new QTableView(this);
    dbgrdMain->setObjectName(QStringLiteral("dbgrdMain"));
    dbgrdMain->setModel(FModel);
    dbgrdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgrdMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgrdMain->setWordWrap(false);
    // The batch text takes the room the other columns leave.
    dbgrdMain->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    dbgrdMain->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    dbgrdMain->verticalHeader()->setDefaultSectionSize(20);
    auto* gridFrame = new QHBoxLayout;
    gridFrame->setContentsMargins(10, 0, 10, 0);
    gridFrame->addWidget(dbgrdMain);
    layout->addLayout(gridFrame, 1);

    btnExport->setEnabled(false);
    connect(btnCreateTrace, &QPushButton::clicked, this, &TfrmMain::btnCreateTraceClick);
    connect(btnShowCurrentTrace, &QPushButton::clicked, this, &TfrmMain::btnShowCurrentTraceClick);
    connect(btnRemoveTrace, &QPushButton::clicked, this, &TfrmMain::btnRemoveTraceClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmMain::btnExportClick);
}

void TfrmMain::ShowError(const QString& AFormat, const QString& AMessage) {
    ShowMessage(this, QStringLiteral("Error"), orvo::Format(AFormat, AMessage), MB_OK | MB_ICONERROR);
}

void TfrmMain::btnCreateTraceClick() {
    switch (FButtonState) {
    case TCurrentButtonState::cbsCreate:
        CreateTrace();
        break;
    case TCurrentButtonState::cbsStart:
        StartTrace();
        break;
    case TCurrentButtonState::cbsPause:
        PauseTrace();
        break;
    }
}

bool TfrmMain::Busy() const {
    return FWorker->Pending() > 0;
}

TfrmMain::TTraceView TfrmMain::ViewOfTrace() const {
    // Runs on the worker: the state query is one of the statements that may wait.
    TTraceView view;
    if (!FSQLTrace)
        return view;
    view.HasTrace = true;
    view.State = FSQLTrace->CurrentTraceState();
    view.Listing = FSQLTrace->LastListing();
    view.Identifier = FSQLTrace->TraceIdentifier();
    view.StateError = FSQLTrace->LastStateError();
    return view;
}

void TfrmMain::RunOnWorker(std::function<QString()> AWork, const QString& AErrorFormat,
                           std::function<void()> AThen) {
    // The buttons stay disabled until the job's answer is shown.
    for (QPushButton* b : {btnCreateTrace, btnShowCurrentTrace, btnRemoveTrace, btnExport})
        b->setEnabled(false);
    auto result = std::make_shared<std::pair<QString, TTraceView>>();
    FWorker->Post(
        this,
        [this, result, work = std::move(AWork)] {
            try {
                result->first = work();
            } catch (const std::exception& e) {
                result->first = orvo::exceptionMessage(e);
            }
            result->second = ViewOfTrace();
        },
        [this, result, AErrorFormat, then = std::move(AThen)] {
            FView = result->second;
            if (FWorker->Pending() == 0)
                UpdateControls();
            if (then)
                then();
            if (!result->first.isEmpty())
                ShowError(AErrorFormat, result->first);
        });
}

void TfrmMain::CreateTrace() {
    auto replaced = std::make_shared<bool>(false);
    RunOnWorker(
        [this, replaced]() -> QString {
            // A trace object whose trace the server no longer lists is of no use: drop it, make a
            // new one. One the server could not be asked about may still run: it stays.
            if (FSQLTrace && FSQLTrace->CurrentTraceState() == TCurrentTraceState::ctsUnknown) {
                if (FSQLTrace->LastListing() == TTraceListing::tlNotAsked)
                    return NotAskedText(*FSQLTrace);
                FSQLTrace.reset();
                *replaced = true;
            }
            if (FSQLTrace)
                return {};
            const QString folder = TraceFolder();
            auto trace = newTrace(folder);
            // The folder is one of the server's machine; the tool can make it only when it shares it.
            if (trace->TraceIdentifier() <= 0 && ServerIsLocal(trace->ConnectionString()) &&
                !QDir(folder).exists() && QDir().mkpath(folder))
                trace = newTrace(folder);
            if (trace->TraceIdentifier() <= 0)
                return trace->CreateError();
            FSQLTrace = std::move(trace);
            *replaced = true;
            con1 = std::make_unique<TmoDBManager>();
            con1->SetConnectionString(FSQLTrace->ConnectionString());
            con1->Initialise();
            return {};
        },
        QStringLiteral("Error Creating Trace: %s"),
        [this, replaced] {
            FExportAllowed = false;
            btnExport->setEnabled(false);
            // A new trace has recorded nothing yet; a kept one keeps what it recorded.
            if (*replaced) {
                FRecorded = false;
                if (FWorker->Pending() == 0)
                    UpdateControls();
            }
        });
}

void TfrmMain::StartTrace() {
    RunOnWorker(
        [this]() -> QString {
            if (FSQLTrace)
                FSQLTrace->Start();
            return {};
        },
        QStringLiteral("Error Starting Rrace: %s"));
}

void TfrmMain::PauseTrace() {
    RunOnWorker(
        [this]() -> QString {
            if (FSQLTrace)
                FSQLTrace->Stop();
            return {};
        },
        QStringLiteral("Error Pausing Rrace: %s"));
}

void TfrmMain::btnRemoveTraceClick() {
    RunOnWorker(
        [this]() -> QString {
            if (!FSQLTrace)
                return {};
            FSQLTrace->Remove();
            if (FSQLTrace->MayStillExist()) {
                // The server refused the stop or the close, or could not be asked: the trace may run
                // on, so the window keeps it and offers Stop and Remove again.
                return FSQLTrace->LastListing() == TTraceListing::tlNotAsked
                           ? NotAskedText(*FSQLTrace)
                           : QStringLiteral("The server still lists trace %1 after %2 requests to stop and "
                                            "close it; it is kept here so that it can be stopped and removed "
                                            "again")
                                 .arg(FSQLTrace->TraceIdentifier())
                                 .arg(TSQLTrace::kMaxStatusAttempts);
            }
            FSQLTrace.reset(); // its destructor makes sure the server no longer lists the trace
            con1.reset();
            return {};
        },
        QStringLiteral("Error Removing Trace: %s"));
}

void TfrmMain::UpdateControls() {
    switch (FView.State) {
    case TCurrentTraceState::ctsStopped:
        lblInfo->setText(QStringLiteral("Trace Paused"));
        btnCreateTrace->setText(QStringLiteral("Start Trace"));
        btnCreateTrace->setIcon(image(this, imgStart));
        FButtonState = TCurrentButtonState::cbsStart;
        break;
    case TCurrentTraceState::ctsStarted:
        lblInfo->setText(QStringLiteral("Trace Running"));
        btnCreateTrace->setText(QStringLiteral("Pause Trace"));
        btnCreateTrace->setIcon(image(this, imgPause));
        FButtonState = TCurrentButtonState::cbsPause;
        break;
    case TCurrentTraceState::ctsUnknown:
        lblInfo->setText(
            FView.HasTrace && FView.Listing == TTraceListing::tlNotAsked
                ? QStringLiteral("The server could not be asked about trace %1").arg(FView.Identifier)
            : Ended()
                ? QStringLiteral("Trace %1 has stopped: the server no longer lists it (it was closed, or "
                                 "the server restarted). What it recorded can still be shown and exported")
                      .arg(FView.Identifier)
                : QStringLiteral("There is no trace"));
        if (Ended())
            GlobalDebugOutput(QStringLiteral("[TfrmMain.UpdateControls] %s"), lblInfo->text());
        btnCreateTrace->setText(QStringLiteral("Create Trace"));
        btnCreateTrace->setIcon(image(this, imgCreate));
        FButtonState = TCurrentButtonState::cbsCreate;
        break;
    }
    btnCreateTrace->setEnabled(true);
    if (FView.State == TCurrentTraceState::ctsStarted)
        FRecorded = true;
    // What a trace recorded stays in its file after the trace has ended on the server; one that the
    // server could not be asked about is tried again by the same click.
    btnShowCurrentTrace->setEnabled(
        FView.State == TCurrentTraceState::ctsStarted ||
        (FRecorded && FView.HasTrace && FView.Listing != TTraceListing::tlListed));
    btnRemoveTrace->setEnabled(FView.HasTrace);
    btnExport->setEnabled(FExportAllowed);
}

void TfrmMain::btnShowCurrentTraceClick() {
    auto rows = std::make_shared<std::optional<QList<TTraceRow>>>();
    RunOnWorker(
        [this, rows, recorded = FRecorded]() -> QString {
            if (!FSQLTrace || !con1)
                return {};
            QString statement = FSQLTrace->QueryTrace();
            // A trace seen running that the server no longer lists ended there (closed, or the
            // server restarted): its file still holds what it recorded.
            if (statement.isEmpty() && recorded && FSQLTrace->LastListing() == TTraceListing::tlNotListed)
                statement = FSQLTrace->TraceRowsStatement();
            if (statement.isEmpty())
                return FSQLTrace->LastListing() == TTraceListing::tlNotAsked ? NotAskedText(*FSQLTrace)
                                                                             : QString();
            moReconnectIfLost(*con1);
            TmoDBManager::TQueryPtr set;
            if (!con1->OpenQuery(statement, set, false))
                return con1->ConnectionError();
            *rows = ReadTraceRows(*set);
            return {};
        },
        QStringLiteral("Error Reading Trace: %s"),
        [this, rows] {
            if (*rows) {
                FModel->SetRows(std::move(**rows));
                FExportAllowed = FModel->rowCount() > 0;
                btnExport->setEnabled(FWorker->Pending() == 0 && FExportAllowed);
            }
        });
}

void TfrmMain::btnExportClick() {
    const std::optional<QString> name = PromptForSaveFileName(
        this, QStringLiteral("Export"), QString(), QStringLiteral("SQL File (*.sql)|*.sql"),
        StampedFileName(QStringLiteral("Trace"), QStringLiteral("sql")), QStringLiteral("sql"));
    if (!name)
        return;
    bool utf8 = false;
    if (!TraceExportFitsCodePage(FModel->Rows())) {
        // Written in the code page, those characters would become "?" and change the statements.
        const int answer = ShowMessage(
            this, QStringLiteral("Export"),
            QStringLiteral("Some statements hold characters that the code page %1 cannot hold; in it they "
                           "would be written as \"?\".\nWrite the file as UTF-8 (with a byte-order mark) "
                           "instead?")
                .arg(orvo::codepage::name()),
            MB_YESNOCANCEL | MB_ICONWARNING);
        if (answer == IDCANCEL)
            return;
        utf8 = answer == IDYES;
    }
    QString error;
    if (!WriteTraceExport(*name, FModel->Rows(), &error, utf8))
        ShowError(QStringLiteral("Error Exporting Trace: %s"), error);
}

} // namespace tracewatch
