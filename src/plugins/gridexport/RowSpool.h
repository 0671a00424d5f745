#pragma once
// The rows a result grid has fetched, kept in bounded memory: rows are collected in blocks; a full
// block is written to a temporary file and only the most recently used blocks stay in memory, so a
// result of millions of rows costs disk, not memory. Reading a cell never touches the server.
#include <QTemporaryFile>
#include <QVariant>
#include <list>
#include <memory>
#include <vector>

class TRowSpool {
public:
    static constexpr int kBlockRows = 1024;
    static constexpr int kCachedBlocks = 8;

    explicit TRowSpool(int AColumns);
    int Columns() const { return FColumns; }
    qsizetype RowCount() const { return FRows; }

    // Appends whole rows (row-major cells, a multiple of Columns()); the cells are moved from.
    // False when the spool file cannot be written.
    bool Append(std::vector<QVariant>& ACells);
    // The cell, or a null variant outside the rows (or when the spool file cannot be read).
    QVariant Cell(qsizetype ARow, int AColumn) const;

private:
    using TBlock = std::shared_ptr<const std::vector<QVariant>>;
    bool seal();
    TBlock block(qsizetype AIndex) const;

    int FColumns;
    qsizetype FRows = 0;
    std::vector<QVariant> FTail; // the block being filled
    struct TPlace {
        qint64 Offset;
        qint64 Size;
    };
    std::vector<TPlace> FPlaces; // of the sealed blocks in the file
    mutable QTemporaryFile FFile;
    mutable std::list<std::pair<qsizetype, TBlock>> FCache; // most recently used first
};
