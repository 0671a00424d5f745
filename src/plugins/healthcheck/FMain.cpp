#include "FMain.h"

#include "moOrvoAnalysisDynamic.h"
#include "moOrvoAnalysisEmail.h"
#include "moOrvoAnalysisHardcoded.h"
#include "moOrvoAnalysisRuntime.h"

#include "platform/AppFolder.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "runtime/moFileSystem.h"
#include "runtime/moLogging.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString kPluginName = QStringLiteral("HealthCheckPlugin");
const QString kIntegrityEntry = QStringLiteral("[DATA INTEGRITY] Database Integrity Check");
const QString kFileSizeEntry = QStringLiteral("[DATA INTEGRITY] Database File Size Check");
constexpr int kPathRole = Qt::UserRole; // the entry's definition file; empty for a built-in one

void LogMessage(const QString& AFormat, const QString& AText) {
    GlobalDebugOutput(AFormat, kPluginName, AText);
}
} // namespace

TfrmMain::TfrmMain(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Orvo Analysis"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    BuildControls();
    // FormCreate
    LoadAnalysisList();
    FOutputFileName = moPathAddSeperator(orvo::appfolder::applicationFolder()) + QStringLiteral("_") +
                      orvo::clock::now().toString(QStringLiteral("yyyyMMdd HHmmss")) + QStringLiteral(".htm");
}

TfrmMain::~TfrmMain() {
    // FormDestroy: a run still going is asked to stop and waited for by the thread's destructor.
    if (FRuntimeThread)
        FRuntimeThread->Terminate();
    FRuntimeThread.reset();
    FreeAnalysisDBManager();
}

void TfrmMain::BuildControls() {
    lblTitle = new QLabel(QStringLiteral("Orvo Analysis"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFixedHeight(33);
    lblTitle->setStyleSheet(QStringLiteral(
        "QLabel { font-family: Verdana; font-size: 21px; font-weight: bold; padding-left: 8px; color: "
        "#1F2F5F;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 white, stop:1 #BFD7FF); }"));

    lblInfo = new QLabel(QStringLiteral("Please select the queries you would like to run"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setFixedHeight(25);
    lblInfo->setStyleSheet(QStringLiteral("QLabel { padding-left: 8px; background: #F4F7FC; }"));

    lvwAnalysis = new QListWidget(this);
    lvwAnalysis->setObjectName(QStringLiteral("lvwAnalysis"));
    lvwAnalysis->setEditTriggers(QAbstractItemView::NoEditTriggers); // entries cannot be edited
    lvwAnalysis->setSelectionBehavior(QAbstractItemView::SelectRows);

    chkSelectAll = new QCheckBox(QStringLiteral("Select All"), this);
    chkSelectAll->setObjectName(QStringLiteral("chkSelectAll"));
    chkSelectAll->setChecked(true);
    chkEmailResults = new QCheckBox(QStringLiteral("Email Results to:"), this);
    chkEmailResults->setObjectName(QStringLiteral("chkEmailResults"));
    chkEmailResults->setChecked(true);
    txtEmailAddress = new QLineEdit(orvo::settings::value(QString::fromLatin1(HelpDeskMailboxSetting)), this);
    txtEmailAddress->setObjectName(QStringLiteral("txtEmailAddress"));
    txtEmailAddress->setMinimumWidth(260);
    btnIntegrityCheck = new QPushButton(QStringLiteral("Run Analysis"), this);
    btnIntegrityCheck->setObjectName(QStringLiteral("btnIntegrityCheck"));
    btnIntegrityCheck->setDefault(true);
    btnIntegrityCheck->setAutoDefault(true);
    pbMain = new QProgressBar(this);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setVisible(false);

    auto* options = new QHBoxLayout;
    options->addWidget(chkSelectAll);
    options->addSpacing(16);
    options->addWidget(chkEmailResults);
    options->addWidget(txtEmailAddress, 1);
    options->addSpacing(16);
    options->addWidget(btnIntegrityCheck);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(lvwAnalysis, 1);
    body->addLayout(options);
    body->addWidget(pbMain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lblTitle);
    layout->addWidget(lblInfo);
    layout->addLayout(body, 1);

    connect(btnIntegrityCheck, &QPushButton::clicked, this, &TfrmMain::btnIntegrityCheckClick);
    connect(chkSelectAll, &QCheckBox::clicked, this, &TfrmMain::chkSelectAllClick);
    connect(chkEmailResults, &QCheckBox::clicked, this, &TfrmMain::chkEmailResultsClick);
}

void TfrmMain::LoadAnalysisList() {
    // Captions and files stay apart: a title may hold "=".
    QList<TDynamicAnalysis> entries;
    QString error; // a missing folder only means there are no definitions
    ListDynamicAnalyses(AnalysisFolder(), entries, error);
    entries.append({kIntegrityEntry, QString()});
    entries.append({kFileSizeEntry, QString()});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TDynamicAnalysis& a, const TDynamicAnalysis& b) {
                         return QString::compare(a.Caption, b.Caption, Qt::CaseInsensitive) < 0;
                     });
    lvwAnalysis->clear();
    for (const TDynamicAnalysis& entry : entries) {
        auto* item = new QListWidgetItem(entry.Caption, lvwAnalysis);
        item->setData(kPathRole, entry.FileName);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

bool TfrmMain::RunGoing() const {
    return FRuntimeThread && !FRuntimeThread->Suspended() && !FRuntimeThread->Finished();
}

void TfrmMain::RecreateRunThread() {
    FRuntimeThread.reset();
    FRuntimeThread = std::make_unique<TOrvoAnalysisThread>();
    // The run raises these on its own thread; the window handles them on its own, in order, and a
    // window that is gone receives nothing.
    auto post = [this](auto AHandler) { QMetaObject::invokeMethod(this, AHandler, Qt::QueuedConnection); };
    FRuntimeThread->OnLogMessage = [this, post](const QString& AText) {
        post([this, AText] { ShowStatus(AText); });
    };
    FRuntimeThread->OnLogError = FRuntimeThread->OnLogMessage;
    FRuntimeThread->OnItemComplete = [this, post] {
        post([this] { pbMain->setValue(pbMain->value() + 1); });
    };
    FRuntimeThread->OnExecuteComplete = [this, post] { post([this] { RunEnded(); }); };
}

void TfrmMain::btnIntegrityCheckClick() {
    if (RunGoing())
        return;
    RecreateRunThread();
    lblInfo->clear();
    QStringList files;
    bool integrity = false;
    bool fileSize = false;
    int selected = 0;
    for (int i = 0; i < lvwAnalysis->count(); ++i) {
        const QListWidgetItem* item = lvwAnalysis->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        ++selected;
        LogMessage(QStringLiteral("[%s] Testing for \"%s\""), item->text());
        const QString path = item->data(kPathRole).toString();
        if (!path.isEmpty())
            files << path;
        else if (item->text() == kIntegrityEntry)
            integrity = true;
        else if (item->text() == kFileSizeEntry)
            fileSize = true;
    }
    pbMain->setRange(0, std::max(1, selected));
    pbMain->setValue(0);
    pbMain->setVisible(true);
    FRuntimeThread->Initialize(FOutputFileName, QString(), txtEmailAddress->text(),
                               chkEmailResults->isChecked(), integrity, fileSize, files);
    FRuntimeThread->Start();
    btnIntegrityCheck->setEnabled(false);
}

void TfrmMain::ShowStatus(const QString& AText) {
    lblInfo->setText(AText);
    LogMessage(QStringLiteral("[%s] \"%s\""), AText);
}

void TfrmMain::RunEnded() {
    btnIntegrityCheck->setEnabled(true);
    pbMain->setValue(0);
    pbMain->setVisible(false);
}

void TfrmMain::chkSelectAllClick() {
    const Qt::CheckState state = chkSelectAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < lvwAnalysis->count(); ++i)
        lvwAnalysis->item(i)->setCheckState(state);
}

void TfrmMain::chkEmailResultsClick() {
    txtEmailAddress->setEnabled(chkEmailResults->isChecked());
}

void TfrmMain::closeEvent(QCloseEvent* AEvent) {
    if (RunGoing()) {
        FRuntimeThread->Terminate();
        // A check already running (a long CHECKDB) completes first; the window keeps handling its
        // messages meanwhile, so the run's notifications still arrive.
        while (!FRuntimeThread->Finished()) {
            lblInfo->setText(QStringLiteral("Waiting for the current analysis query to complete"));
            QCoreApplication::processEvents();
            QThread::msleep(100);
        }
        QCoreApplication::processEvents();
    }
    AEvent->accept();
}
