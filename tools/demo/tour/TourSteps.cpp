#include "TourSteps.h"

#include "TourDriver.h"
#include "platform/AppFolder.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace tour {
namespace {

constexpr int kLongOperation = 300; // seconds: a check of a large database takes its time

const QString kTraceTool = QStringLiteral("Trace Watch Plugin");

// Opens the tool into the record; null (and the record's error) when it did not open.
QWidget* open(TTourDriver& ADriver, QJsonObject& ARecord) {
    QWidget* window = ADriver.OpenTool(ARecord[QStringLiteral("tool")].toString());
    if (!window) {
        ARecord[QStringLiteral("error")] = QStringLiteral("the tool's window did not open");
        return nullptr;
    }
    ARecord[QStringLiteral("opened")] = true;
    ARecord[QStringLiteral("window")] = window->objectName();
    ARecord[QStringLiteral("title")] = window->windowTitle();
    return window;
}

// The control of that name, or null with the record's error set.
template <class T>
T* control(QWidget& AWindow, const char* AName, QJsonObject& ARecord) {
    T* found = AWindow.findChild<T*>(QLatin1String(AName));
    if (!found)
        ARecord[QStringLiteral("error")] = QStringLiteral("the window has no %1").arg(QLatin1String(AName));
    return found;
}

void addShot(QJsonObject& ARecord, const QString& AFile) {
    QJsonArray shots = ARecord[QStringLiteral("screenshots")].toArray();
    shots.append(AFile);
    ARecord[QStringLiteral("screenshots")] = shots;
}

QJsonArray columnTexts(const QAbstractItemModel& AModel, int AColumn, int ARole) {
    QJsonArray texts;
    for (int row = 0; row < AModel.rowCount(); ++row)
        texts.append(AModel.data(AModel.index(row, AColumn), ARole).toString());
    return texts;
}

QJsonArray headerTexts(const QAbstractItemModel& AModel) {
    QJsonArray names;
    for (int column = 0; column < AModel.columnCount(); ++column)
        names.append(AModel.headerData(column, Qt::Horizontal).toString());
    return names;
}

QString fileStem(const QString& ATool) {
    return ATool.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

} // namespace

QJsonObject StartTrace(TTourDriver& ADriver) {
    QJsonObject record = NewRecord(kTraceTool, QStringLiteral("trace start and show"));
    QWidget* window = open(ADriver, record);
    if (!window)
        return record;
    auto* button = control<QPushButton>(*window, "btnCreateTrace", record);
    auto* info = control<QLabel>(*window, "lblInfo", record);
    if (!button || !info)
        return record;
    QJsonArray states;
    button->click(); // creates the trace, paused
    states.append(info->text());
    button->click(); // starts it
    states.append(info->text());
    record[QStringLiteral("states")] = states;
    if (info->text() != QLatin1String("Trace Running"))
        record[QStringLiteral("error")] = QStringLiteral("the trace did not start");
    return record;
}

void ShowTrace(TTourDriver& ADriver, QJsonObject& ARecord) {
    if (ARecord.contains(QStringLiteral("error")))
        return;
    QWidget* window = open(ADriver, ARecord);
    if (!window)
        return;
    auto* button = control<QPushButton>(*window, "btnShowCurrentTrace", ARecord);
    auto* grid = control<QTableView>(*window, "dbgrdMain", ARecord);
    if (!button || !grid)
        return;
    button->click();
    const QAbstractItemModel& model = *grid->model();
    // The newest batch (the query window's, when the tour ran it) in sight.
    if (model.rowCount() > 0) {
        grid->selectRow(model.rowCount() - 1);
        grid->scrollToBottom();
    }
    // The grid shows each batch's first line; the tool tip has the whole batch.
    ARecord[QStringLiteral("batches")] = columnTexts(model, 1, Qt::ToolTipRole);
    ARecord[QStringLiteral("columns")] = headerTexts(model);
    addShot(ARecord, ADriver.ShotMain(fileStem(kTraceTool)));
    ARecord[QStringLiteral("ok")] = model.rowCount() > 0;
}

QJsonObject RunIntegrityCheck(TTourDriver& ADriver) {
    QJsonObject record = NewRecord(QStringLiteral("Database Recovery"), QStringLiteral("integrity check"));
    QWidget* window = open(ADriver, record);
    if (!window)
        return record;
    auto* button = control<QPushButton>(*window, "btnIntegrityCheck", record);
    auto* log = control<QWidget>(*window, "frmLogScreen", record);
    auto* lines = log ? control<QListWidget>(*log, "lstLogErrors", record) : nullptr;
    if (!button || !lines)
        return record;
    const qsizetype boxesBefore = ADriver.Boxes().size();
    button->click();
    // The run ends with a message box once the buttons are enabled again.
    const bool ended = TTourDriver::WaitFor(
        [&] { return button->isEnabled() && ADriver.Boxes().size() > boxesBefore; }, kLongOperation);
    QJsonArray messages; // oldest first; the log screen shows the newest at the top
    for (int row = lines->count() - 1; row >= 0; --row)
        messages.append(lines->item(row)->text());
    record[QStringLiteral("log")] = messages;
    record[QStringLiteral("logTitle")] = log->windowTitle();
    addShot(record, ADriver.ShotMain(fileStem(record[QStringLiteral("tool")].toString())));
    // Wide enough for the longest message, as a user would pull it.
    log->resize(std::max(log->width(), lines->sizeHintForColumn(0) + 2 * lines->frameWidth() + 24),
                log->height());
    addShot(record, ADriver.Shot(*log, QStringLiteral("database-recovery-log")));
    if (!ended)
        record[QStringLiteral("error")] = QStringLiteral("the integrity check did not end");
    record[QStringLiteral("ok")] = ended && !messages.isEmpty();
    return record;
}

QJsonObject RunAnalysis(TTourDriver& ADriver) {
    QJsonObject record = NewRecord(QStringLiteral("Orvo Analysis"), QStringLiteral("analysis run"));
    QWidget* window = open(ADriver, record);
    if (!window)
        return record;
    auto* button = control<QPushButton>(*window, "btnIntegrityCheck", record);
    auto* list = control<QListWidget>(*window, "lvwAnalysis", record);
    auto* info = control<QLabel>(*window, "lblInfo", record);
    if (!button || !list || !info)
        return record;
    QJsonArray analyses;
    for (int row = 0; row < list->count(); ++row)
        analyses.append(list->item(row)->text());
    record[QStringLiteral("analyses")] = analyses;
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    button->click();
    const bool ended = TTourDriver::WaitFor([&] { return button->isEnabled(); }, kLongOperation);
    record[QStringLiteral("status")] = info->text();
    // The report goes beside the host as "_<date time>.htm".
    const QDir folder(orvo::appfolder::applicationFolder());
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("_*.htm")}, QDir::Files, QDir::Time)) {
        if (file.lastModified() >= started) {
            record[QStringLiteral("report")] = file.absoluteFilePath();
            break;
        }
    }
    addShot(record, ADriver.ShotMain(fileStem(record[QStringLiteral("tool")].toString())));
    if (!ended)
        record[QStringLiteral("error")] = QStringLiteral("the analysis run did not end");
    else if (!record.contains(QStringLiteral("report")))
        record[QStringLiteral("error")] = QStringLiteral("no report was written");
    record[QStringLiteral("ok")] = !record.contains(QStringLiteral("error"));
    return record;
}

QJsonObject RunStreetLoad(TTourDriver& ADriver, const QString& ASource, const QString& ADestination) {
    QJsonObject record = NewRecord(QStringLiteral("Street Shifter"), QStringLiteral("street load"));
    QWidget* window = open(ADriver, record);
    if (!window)
        return record;
    auto* source = control<QLineEdit>(*window, "txtSourceDatabase", record);
    auto* destination = control<QLineEdit>(*window, "txtDestinationDatabase", record);
    auto* load = control<QPushButton>(*window, "btnLoad", record);
    auto* insert = control<QPushButton>(*window, "btnInsert", record);
    auto* memo = control<QPlainTextEdit>(*window, "Memo1", record);
    if (!source || !destination || !load || !insert || !memo)
        return record;
    // Typed in and left, as a user does: the window then shows the password masked.
    for (auto [edit, text] : {std::pair{source, ASource}, std::pair{destination, ADestination}}) {
        edit->setText(text);
        Q_EMIT edit->editingFinished();
    }
    record[QStringLiteral("shownSource")] = source->text();
    record[QStringLiteral("shownDestination")] = destination->text();
    load->click();
    insert->click();
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    record[QStringLiteral("log")] = QJsonArray::fromStringList(lines);
    addShot(record, ADriver.ShotMain(fileStem(record[QStringLiteral("tool")].toString())));
    const bool added = lines.filter(QStringLiteral("Added Streets")).size() == 1;
    if (!added)
        record[QStringLiteral("error")] = QStringLiteral("no streets were added");
    record[QStringLiteral("ok")] = added;
    return record;
}

QJsonObject RunQuery(TTourDriver& ADriver, const QString& AQuery) {
    QJsonObject record = NewRecord(QStringLiteral("Grid Exporter"), QStringLiteral("query"));
    QWidget* window = open(ADriver, record);
    if (!window)
        return record;
    auto* editor = control<QPlainTextEdit>(*window, "sqlMain", record);
    auto* execute = control<QAction>(*window, "btnExecute", record);
    auto* fetchAll = control<QAction>(*window, "actFetchAll", record);
    auto* grid = control<QTableView>(*window, "jvdbgrdMain", record);
    auto* rows = control<QLabel>(*window, "lblRows", record);
    if (!editor || !execute || !fetchAll || !grid || !rows)
        return record;
    editor->setPlainText(AQuery);
    record[QStringLiteral("query")] = AQuery;
    execute->trigger(); // returns once the first rows are in the grid
    if (fetchAll->isEnabled())
        fetchAll->trigger();
    record[QStringLiteral("rows")] = grid->model()->rowCount();
    record[QStringLiteral("rowsLabel")] = rows->text();
    record[QStringLiteral("columns")] = headerTexts(*grid->model());
    addShot(record, ADriver.ShotMain(fileStem(record[QStringLiteral("tool")].toString())));
    if (grid->model()->columnCount() == 0)
        record[QStringLiteral("error")] = QStringLiteral("the query gave no result");
    record[QStringLiteral("ok")] = !record.contains(QStringLiteral("error"));
    return record;
}

} // namespace tour
