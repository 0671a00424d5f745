#include "FMain.h"

#include "FConnectionDialog.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"
#include "moPasswordPrompt.h"
#include "platform/Settings.h"
#include "runtime/moLogging.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDataFilter = QStringLiteral("Data Files|*.dat");
const QString kDataFileName = QStringLiteral("StreetData.dat");
const QString kMaskedPassword = QStringLiteral("***");

// Integrated security to the product's database on this machine: no credentials are built in.
const QString kDefaultConnectionString = QStringLiteral(
    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=kxSQL;"
    "Data Source=(local)");

// Busy cursor for the length of a load or an insert (the window does its work on this thread).
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

TfrmMain::TfrmMain(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Street Shifter"));
    setFont(QFont(QStringLiteral("Tahoma")));
    const QString connection = orvo::settings::value(QStringLiteral("StreetShift/DefaultConnectionString"),
                                                     kDefaultConnectionString);

    grpDatabase = new QGroupBox(QStringLiteral("Database Connections"), this);
    txtSourceDatabase = new QLineEdit(grpDatabase);
    txtSourceDatabase->setObjectName(QStringLiteral("txtSourceDatabase"));
    btnSource = new QPushButton(QStringLiteral("..."), grpDatabase);
    btnSource->setObjectName(QStringLiteral("btnSource"));
    txtDestinationDatabase = new QLineEdit(grpDatabase);
    txtDestinationDatabase->setObjectName(QStringLiteral("txtDestinationDatabase"));
    btnDest = new QPushButton(QStringLiteral("..."), grpDatabase);
    btnDest->setObjectName(QStringLiteral("btnDest"));
    auto* connections = new QGridLayout(grpDatabase);
    connections->addWidget(new QLabel(QStringLiteral("Source Database:"), grpDatabase), 0, 0);
    connections->addWidget(txtSourceDatabase, 0, 1);
    connections->addWidget(btnSource, 0, 2);
    connections->addWidget(new QLabel(QStringLiteral("Destination Database:"), grpDatabase), 1, 0);
    connections->addWidget(txtDestinationDatabase, 1, 1);
    connections->addWidget(btnDest, 1, 2);
    connections->setColumnStretch(1, 1);
    for (QPushButton* b : {btnSource, btnDest})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);

    grpActions = new QGroupBox(QStringLiteral("Actions"), this);
    chkUseCustomers = new QCheckBox(QStringLiteral("Use Customers"), grpActions);
    chkUseCustomers->setObjectName(QStringLiteral("chkUseCustomers"));
    btnLoad = new QPushButton(QStringLiteral("Load Data From Source DB"), grpActions);
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    btnSaveToFile = new QPushButton(QStringLiteral("[S]"), grpActions);
    btnSaveToFile->setObjectName(QStringLiteral("btnSaveToFile"));
    btnSaveToFile->setToolTip(QStringLiteral("Save the loaded data to a data file"));
    btnLoadFromFile = new QPushButton(QStringLiteral("[L]"), grpActions);
    btnLoadFromFile->setObjectName(QStringLiteral("btnLoadFromFile"));
    btnLoadFromFile->setToolTip(QStringLiteral("Load the data from a data file"));
    btnInsert = new QPushButton(QStringLiteral("Insert Into Dest DB"), grpActions);
    btnInsert->setObjectName(QStringLiteral("btnInsert"));
    auto* actions = new QHBoxLayout(grpActions);
    actions->addWidget(chkUseCustomers);
    actions->addStretch(1);
    actions->addWidget(btnLoad);
    actions->addWidget(btnSaveToFile);
    actions->addWidget(btnLoadFromFile);
    actions->addWidget(btnInsert);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setFamilies(
        {QStringLiteral("Courier New"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    Memo1->setFont(courier);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpDatabase);
    layout->addWidget(grpActions);
    layout->addWidget(Memo1, 1);

    ShowConnection(txtSourceDatabase, FSourceConnection, connection);
    ShowConnection(txtDestinationDatabase, FDestinationConnection, connection);
    connect(txtSourceDatabase, &QLineEdit::editingFinished, this,
            [this] { TakeConnection(txtSourceDatabase, FSourceConnection); });
    connect(txtDestinationDatabase, &QLineEdit::editingFinished, this,
            [this] { TakeConnection(txtDestinationDatabase, FDestinationConnection); });
    connect(btnSource, &QPushButton::clicked, this, &TfrmMain::btnSourceClick);
    connect(btnDest, &QPushButton::clicked, this, &TfrmMain::btnDestClick);
    connect(chkUseCustomers, &QCheckBox::clicked, this, &TfrmMain::chkUseCustomersClick);
    connect(btnLoad, &QPushButton::clicked, this, &TfrmMain::btnLoadClick);
    connect(btnSaveToFile, &QPushButton::clicked, this, &TfrmMain::btnSaveToFileClick);
    connect(btnLoadFromFile, &QPushButton::clicked, this, &TfrmMain::btnLoadFromFileClick);
    connect(btnInsert, &QPushButton::clicked, this, &TfrmMain::btnInsertClick);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // A window destroyed while a connection edit has the focus makes that edit lose it from the base
    // class's destructor, after this class's members are gone: its handler must not run then.
    txtSourceDatabase->disconnect(this);
    txtDestinationDatabase->disconnect(this);
}

void TfrmMain::FormCreate() {
    FStreetShifter = std::make_unique<TStreetShifter>();
    chkUseCustomersClick();
    FInitialised = false;
    SetLoaded(false);
}

void TfrmMain::SetLoaded(bool ALoaded) {
    FLoaded = ALoaded;
    btnSaveToFile->setEnabled(ALoaded);
}

void TfrmMain::ReportError(const QString& AText) {
    AddMessage(QStringLiteral("Error: ") + AText);
    ShowMessage(this, windowTitle(), AText, MB_OK | MB_ICONERROR);
}

void TfrmMain::AddMessage(const QString& AText) {
    GlobalDebugOutput(QStringLiteral("[TfrmMain.AddMessage] New Message : %s"), AText);
    Memo1->appendPlainText(AText);
}

void TfrmMain::chkUseCustomersClick() {
    FStreetShifter->SetUseCustomers(chkUseCustomers->isChecked());
    AddMessage(QStringLiteral("Using Customers: ") +
               (chkUseCustomers->isChecked() ? QStringLiteral("True") : QStringLiteral("False")));
}

void TfrmMain::ShowConnection(QLineEdit* AEdit, QString& AStored, const QString& AConnectionString) {
    AStored = AConnectionString;
    auto settings = AConnectionString.trimmed().isEmpty()
                        ? std::nullopt
                        : TConnectionSettings::FromString(AConnectionString, nullptr);
    if (settings && !settings->Password().isEmpty())
        settings->SetPassword(kMaskedPassword);
    AEdit->setText(settings ? settings->ToString() : AConnectionString);
    AEdit->setCursorPosition(0);
}

QString TfrmMain::TakeConnection(QLineEdit* AEdit, QString& AStored) {
    // A password still shown masked is the one held; anything typed over it replaces it.
    if (AEdit->text().trimmed().isEmpty()) {
        AStored.clear();
        return AStored;
    }
    auto settings = TConnectionSettings::FromString(AEdit->text(), nullptr);
    const auto stored = TConnectionSettings::FromString(AStored, nullptr);
    if (settings && settings->Password() == kMaskedPassword) {
        // The password held goes only to the server and login it was entered for; for another
        // one the user is asked (cancelled: no password at all).
        const auto same = [](const QString& A, const QString& B) {
            return QString::compare(A.trimmed(), B.trimmed(), Qt::CaseInsensitive) == 0;
        };
        if (stored && same(settings->Server(), stored->Server()) &&
            same(settings->UserName(), stored->UserName()))
            settings->SetPassword(stored->Password());
        else
            settings->SetPassword(
                PromptForPassword(this, settings->Server(), settings->UserName()).value_or(QString()));
    }
    ShowConnection(AEdit, AStored, settings ? settings->ToString() : AEdit->text());
    return AStored;
}

void TfrmMain::btnSourceClick() {
    if (const auto text =
            TConnectionDialog::Execute(this, TakeConnection(txtSourceDatabase, FSourceConnection)))
        ShowConnection(txtSourceDatabase, FSourceConnection, *text);
}

void TfrmMain::btnDestClick() {
    if (const auto text =
            TConnectionDialog::Execute(this, TakeConnection(txtDestinationDatabase, FDestinationConnection)))
        ShowConnection(txtDestinationDatabase, FDestinationConnection, *text);
}

void TfrmMain::InitialiseConnections() {
    const QString source = TakeConnection(txtSourceDatabase, FSourceConnection);
    const QString destination = TakeConnection(txtDestinationDatabase, FDestinationConnection);
    if (FInitialised && source == FSourceUsed && destination == FDestinationUsed)
        return;
    // Only a connection whose edit changed is set up again.
    FStreetShifter->Initialise(!FInitialised || source != FSourceUsed ? source : QString(),
                               !FInitialised || destination != FDestinationUsed ? destination : QString());
    FSourceUsed = source;
    FDestinationUsed = destination;
    FInitialised = true;
}

void TfrmMain::AddCounts(const char* AVerb, bool AAdded) {
    const TStreetsDatastore* data = FStreetShifter->Datastore();
    const auto count = [AAdded](const auto* AList) { return AAdded ? AList->NewCount() : AList->Count(); };
    // Before a load has succeeded there is nothing to count: "0" would read as an empty source.
    const auto shown = [&](const auto* AList) {
        return AAdded || FLoaded ? QString::number(count(AList)) : QStringLiteral("not loaded");
    };
    const QString verb = QLatin1String(AVerb);
    AddMessage(QStringLiteral("%1 Gridref     : %2").arg(verb, shown(data->GridRefList())));
    AddMessage(QStringLiteral("%1 Suburb      : %2").arg(verb, shown(data->SuburbList())));
    AddMessage(QStringLiteral("%1 StreetNames : %2").arg(verb, shown(data->StreetNamesList())));
    AddMessage(QStringLiteral("%1 Streets     : %2").arg(verb, shown(data->StreetsLists())));
    if (FStreetShifter->UseCustomers())
        AddMessage(AAdded ? QStringLiteral("Added Customers   : %1").arg(shown(data->CustomerList()))
                          : QStringLiteral("Loaded Customer    : %1").arg(shown(data->CustomerList())));
}

void TfrmMain::btnLoadClick() {
    const TBusyCursor busy;
    InitialiseConnections();
    FStreetShifter->Clear();
    QString error;
    const bool loaded = FStreetShifter->LoadData(&error);
    SetLoaded(loaded);
    if (!loaded)
        ReportError(error);
    AddCounts("Loaded", false);
}

void TfrmMain::btnSaveToFileClick() {
    if (!FLoaded)
        return; // a failed load must not replace a good file with an empty one
    const auto file = PromptForSaveFileName(this, QStringLiteral("Save Street Info to"), QString(),
                                            kDataFilter, kDataFileName, QStringLiteral("dat"));
    if (!file)
        return;
    try {
        FStreetShifter->Datastore()->SaveToFile(*file);
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    }
}

void TfrmMain::btnLoadFromFileClick() {
    const auto file = PromptForFileName(this, QStringLiteral("Load Street Info from"), QString(), kDataFilter,
                                        kDataFileName, QStringLiteral("dat"));
    if (file) {
        try {
            FStreetShifter->Clear();
            FStreetShifter->Datastore()->LoadFromFile(*file);
            SetLoaded(true);
        } catch (const std::exception& e) {
            SetLoaded(false);
            ReportError(QString::fromUtf8(e.what()));
        }
    }
    AddCounts("Loaded", false);
}

void TfrmMain::btnInsertClick() {
    const TBusyCursor busy;
    InitialiseConnections();
    QStringList debug;
    const bool inserted = FStreetShifter->InsertData(debug);
    // The line that says why the insert stopped is shown in a box and goes to the process log too.
    const QString failure = inserted || debug.isEmpty() ? QString() : debug.takeLast();
    for (const QString& line : debug)
        Memo1->appendPlainText(line);
    if (!failure.isEmpty())
        ReportError(failure.mid(failure.startsWith(QLatin1String("Error: ")) ? 7 : 0));
    AddCounts("Added", true);
}
