#include "ResultModel.h"

#include <QElapsedTimer>
#include <chrono>
#include <future>

TResultModel::~TResultModel() = default;

void TResultModel::SetQuery(std::unique_ptr<TReadOnlyQuery> AQuery) {
    beginResetModel();
    FQuery = std::move(AQuery); // the one before ends here: its transaction is rolled back
    FFields = FQuery ? FQuery->Fields() : std::vector<orvo::db::TFieldDef>();
    FSpool = std::make_unique<TRowSpool>(static_cast<int>(FFields.size()));
    // The first block comes with the reset, so the first rows show at once.
    const bool stored = readBlock();
    FShownRows = FSpool->RowCount();
    endResetModel();
    reportFetch(stored);
}

bool TResultModel::readBlock() {
    std::vector<QVariant> cells;
    cells.reserve(static_cast<size_t>(kFetchRows) * FFields.size());
    if (FQuery)
        FQuery->Fetch(kFetchRows, cells);
    return FSpool->Append(cells);
}

void TResultModel::reportFetch(bool AStored) {
    if (!AStored) {
        FQuery->Finish();
        Q_EMIT FetchFailed(QStringLiteral("The rows cannot be kept: the temporary folder cannot be written"));
    } else if (FQuery && !FQuery->FetchError().isEmpty()) {
        Q_EMIT FetchFailed(FQuery->FetchError());
    }
    Q_EMIT FetchedChanged(FetchedRows(), AllFetched());
}

int TResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FShownRows);
}

int TResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

QString TResultModel::CellText(int ARow, int AColumn) const {
    if (!FSpool || AColumn < 0 || AColumn >= static_cast<int>(FFields.size()))
        return {};
    return orvo::db::fieldText(FSpool->Cell(ARow, AColumn), FFields[static_cast<size_t>(AColumn)].DataType);
}

QVariant TResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid())
        return {};
    if (role == Qt::DisplayRole)
        return CellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        switch (FFields[static_cast<size_t>(index.column())].DataType) {
        case orvo::db::TFieldType::ftSmallint:
        case orvo::db::TFieldType::ftInteger:
        case orvo::db::TFieldType::ftLargeint:
        case orvo::db::TFieldType::ftFloat:
        case orvo::db::TFieldType::ftBCD:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return {};
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section < static_cast<int>(FFields.size()) ? FFields[static_cast<size_t>(section)].Name
                                                      : QVariant();
}

bool TResultModel::canFetchMore(const QModelIndex& parent) const {
    // Not while a block is being inserted: a slot of rowsInserted asking for more would nest.
    return !parent.isValid() && !FFetching && FQuery && !FQuery->Finished();
}

void TResultModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    // A user dragging the scroll bar to the end, or holding a key there, asks again as soon as the
    // grid has been painted: reading on for a moment means fewer paints per row.
    QElapsedTimer reading;
    reading.start();
    // The blocks go to the spool as they come; the view sees them together at the end.
    bool stored = true;
    do {
        std::vector<QVariant> cells;
        cells.reserve(static_cast<size_t>(kMoreRows) * FFields.size());
        FQuery->Fetch(kMoreRows, cells);
        stored = FSpool->Append(cells);
    } while (stored && reading.elapsed() < kScrollReadMs && !FQuery->Finished() &&
             FQuery->FetchError().isEmpty());
    showSpooledRows();
    reportFetch(stored);
}

void TResultModel::showSpooledRows() {
    const qsizetype spooled = FSpool->RowCount();
    if (spooled == FShownRows)
        return;
    FFetching = true;
    beginInsertRows({}, static_cast<int>(FShownRows), static_cast<int>(spooled - 1));
    FShownRows = spooled;
    endInsertRows();
    FFetching = false;
}

void TResultModel::appendRows(int ARows, std::vector<QVariant>& ACells) {
    const bool stored = ARows <= 0 || FSpool->Append(ACells);
    showSpooledRows();
    reportFetch(stored);
}

bool TResultModel::readBlockAside(const std::function<bool(qsizetype)>& AProgress) {
    using namespace std::chrono_literals;
    std::vector<QVariant> cells;
    cells.reserve(static_cast<size_t>(kMoreRows) * FFields.size());
    std::atomic<bool> stop{false};
    // The worker owns the query until it returns: nothing here may ask it for more meanwhile.
    FFetching = true;
    TReadOnlyQuery* query = FQuery.get();
    std::future<int> block =
        std::async(std::launch::async, [&] { return query->Fetch(kMoreRows, cells, &stop); });
    QElapsedTimer stopped;
    while (block.wait_for(50ms) != std::future_status::ready) {
        if (!stop) {
            if (AProgress && !AProgress(FetchedRows())) {
                stop = true;
                stopped.start();
            }
        } else if (stopped.elapsed() > kCancelGraceMs && !query->Cancelled()) {
            query->Cancel(); // the driver waits for rows the server is slow to send
        }
    }
    const int rows = block.get();
    FFetching = false;
    appendRows(rows, cells);
    return !stop && !query->Cancelled();
}

bool TResultModel::FetchAll(const std::function<bool(qsizetype)>& AProgress) {
    while (FQuery && !FQuery->Finished()) {
        if (!readBlockAside(AProgress))
            return AllFetched() && !Cancelled();
        if (AProgress && !AProgress(FetchedRows()))
            return AllFetched();
    }
    return true;
}
