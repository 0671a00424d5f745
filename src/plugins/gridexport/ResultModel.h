#pragma once
// The grid's model over a read-only query: rows are fetched in blocks as the view asks for more
// (canFetchMore/fetchMore) into a spool of bounded memory; data() only reads the spool.
#include "ReadOnlyQuery.h"
#include "RowSpool.h"

#include <QAbstractTableModel>
#include <functional>
#include <memory>

class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The first block shows at once; later ones are larger, as fewer of them means fewer layouts
    // and repaints of the grid while the user scrolls on.
    static constexpr int kFetchRows = 1000;
    static constexpr int kMoreRows = 4000;
    // How long one scroll to the end goes on reading blocks.
    static constexpr int kScrollReadMs = 100;
    // How long a stopped read may wait for the driver before the statement is cancelled.
    static constexpr int kCancelGraceMs = 1000;

    using QAbstractTableModel::QAbstractTableModel;
    ~TResultModel() override;

    // Shows the query's rows (the first block at once), ending the one shown before.
    void SetQuery(std::unique_ptr<TReadOnlyQuery> AQuery);
    // Reads every remaining row. The blocks are read on a worker thread while AProgress is asked
    // every few milliseconds (with the rows so far); once it answers false, reading stops within
    // a row, and a server that is slow to send the next rows has its statement cancelled.
    // False when stopped early.
    bool FetchAll(const std::function<bool(qsizetype)>& AProgress = {});
    bool AllFetched() const { return !FQuery || FQuery->Finished(); }
    // The rest of the rows was given up (a cancel while the server was slow to send them).
    bool Cancelled() const { return FQuery && FQuery->Cancelled(); }
    qsizetype FetchedRows() const { return FShownRows; }

    // A cell's text as the grid shows it (regional numbers and dates, empty for NULL).
    QString CellText(int ARow, int AColumn) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // The rows fetched so far, and whether that is all of them.
    void FetchedChanged(qsizetype ARows, bool AAll);
    // Reading stopped because of an error (the rows so far stay).
    void FetchFailed(const QString& AMessage);

private:
    bool readBlock();
    // Reads one block on a worker thread, asking AProgress meanwhile; false when it said stop.
    bool readBlockAside(const std::function<bool(qsizetype)>& AProgress);
    void appendRows(int ARows, std::vector<QVariant>& ACells);
    // Tells the view of the rows spooled since it was last told.
    void showSpooledRows();
    void reportFetch(bool AStored);

    std::unique_ptr<TReadOnlyQuery> FQuery;
    std::vector<orvo::db::TFieldDef> FFields;
    std::unique_ptr<TRowSpool> FSpool;
    qsizetype FShownRows = 0; // the rows the view knows of; the spool may hold more for a moment
    bool FFetching = false;
};
