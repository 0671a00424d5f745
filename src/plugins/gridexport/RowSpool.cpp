#include "RowSpool.h"

#include <QDataStream>

TRowSpool::TRowSpool(int AColumns) : FColumns(std::max(1, AColumns)) {}

bool TRowSpool::Append(std::vector<QVariant>& ACells) {
    const size_t blockCells = static_cast<size_t>(kBlockRows) * static_cast<size_t>(FColumns);
    for (QVariant& cell : ACells) {
        FTail.push_back(std::move(cell));
        if (FTail.size() == blockCells) {
            if (!seal())
                return false;
        }
    }
    ACells.clear();
    FRows =
        static_cast<qsizetype>(FPlaces.size()) * kBlockRows + static_cast<qsizetype>(FTail.size()) / FColumns;
    return true;
}

bool TRowSpool::seal() {
    if (!FFile.isOpen() && !FFile.open())
        return false;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        for (const QVariant& cell : FTail)
            out << cell;
    }
    const qint64 offset = FFile.size();
    if (!FFile.seek(offset) || FFile.write(bytes) != bytes.size())
        return false;
    FPlaces.push_back({offset, bytes.size()});
    FCache.emplace_front(static_cast<qsizetype>(FPlaces.size()) - 1,
                         std::make_shared<const std::vector<QVariant>>(std::move(FTail)));
    if (FCache.size() > kCachedBlocks)
        FCache.pop_back();
    FTail.clear();
    return true;
}

TRowSpool::TBlock TRowSpool::block(qsizetype AIndex) const {
    for (auto it = FCache.begin(); it != FCache.end(); ++it)
        if (it->first == AIndex) {
            FCache.splice(FCache.begin(), FCache, it);
            return FCache.front().second;
        }
    const TPlace& place = FPlaces.at(static_cast<size_t>(AIndex));
    if (!FFile.seek(place.Offset))
        return nullptr;
    const QByteArray bytes = FFile.read(place.Size);
    QDataStream in(bytes);
    auto cells = std::make_shared<std::vector<QVariant>>();
    cells->reserve(static_cast<size_t>(kBlockRows) * static_cast<size_t>(FColumns));
    while (!in.atEnd()) {
        QVariant cell;
        in >> cell;
        cells->push_back(std::move(cell));
    }
    FCache.emplace_front(AIndex, std::move(cells));
    if (FCache.size() > kCachedBlocks)
        FCache.pop_back();
    return FCache.front().second;
}

QVariant TRowSpool::Cell(qsizetype ARow, int AColumn) const {
    if (ARow < 0 || ARow >= FRows || AColumn < 0 || AColumn >= FColumns)
        return {};
    const qsizetype index = ARow / kBlockRows;
    const size_t at = static_cast<size_t>((ARow % kBlockRows) * FColumns + AColumn);
    if (index == static_cast<qsizetype>(FPlaces.size()))
        return FTail.at(at);
    const TBlock cells = block(index);
    return cells && at < cells->size() ? cells->at(at) : QVariant();
}
