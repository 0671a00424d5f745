#include "RowSpool.h"

#include "platform/Decimal.h"

#include <QDataStream>
#include <QDateTime>
#include <cstring>

namespace {

// A block's cells as compact bytes: one tag per cell, then its value in this process's native byte
// order (the file lives only as long as the spool). The column types a result has are written by
// hand, as QVariant's own stream writes the type's name with every cell; anything else goes
// through that stream.
enum TTag : char { tNull, tBool, tInt, tLong, tDouble, tString, tLocalDateTime, tDecimal, tOther };

template <typename T>
void put(QByteArray& AOut, const T& AValue) {
    AOut.append(reinterpret_cast<const char*>(&AValue), sizeof AValue);
}

void putText(QByteArray& AOut, const QString& AText) {
    put(AOut, static_cast<qint32>(AText.size()));
    AOut.append(reinterpret_cast<const char*>(AText.constData()), AText.size() * qsizetype(sizeof(QChar)));
}

void encode(QByteArray& AOut, const QVariant& ACell) {
    const QMetaType type = ACell.metaType();
    if (ACell.isNull()) {
        AOut.append(tNull);
        put(AOut, static_cast<qint32>(type.id()));
        return;
    }
    switch (type.id()) {
    case QMetaType::Bool:
        AOut.append(tBool);
        AOut.append(ACell.toBool() ? '\1' : '\0');
        return;
    case QMetaType::Int:
        AOut.append(tInt);
        put(AOut, static_cast<qint32>(ACell.toInt()));
        return;
    case QMetaType::LongLong:
        AOut.append(tLong);
        put(AOut, static_cast<qint64>(ACell.toLongLong()));
        return;
    case QMetaType::Double:
        AOut.append(tDouble);
        put(AOut, ACell.toDouble());
        return;
    case QMetaType::QString:
        AOut.append(tString);
        putText(AOut, ACell.toString());
        return;
    case QMetaType::QDateTime: {
        const QDateTime at = ACell.toDateTime();
        if (at.timeSpec() != Qt::LocalTime || !at.isValid())
            break;
        AOut.append(tLocalDateTime);
        put(AOut, static_cast<qint64>(at.date().toJulianDay()));
        put(AOut, static_cast<qint32>(at.time().msecsSinceStartOfDay()));
        return;
    }
    default:
        if (type == QMetaType::fromType<orvo::Decimal>()) {
            AOut.append(tDecimal);
            putText(AOut, ACell.value<orvo::Decimal>().text());
            return;
        }
    }
    AOut.append(tOther);
    QDataStream out(&AOut, QIODevice::Append);
    out << ACell;
}

class TReader {
public:
    explicit TReader(const QByteArray& ABytes) : FAt(ABytes.constData()), FEnd(FAt + ABytes.size()) {}
    bool AtEnd() const { return FAt >= FEnd; }

    // The next cell; false when the bytes end early or hold what no cell was written as.
    bool Next(QVariant& ACell) {
        char tag;
        if (!take(tag))
            return false;
        switch (tag) {
        case tNull: {
            qint32 id;
            if (!take(id))
                return false;
            ACell = QVariant(QMetaType(id));
            return true;
        }
        case tBool:
            return takeValue<char, bool>(ACell);
        case tInt:
            return takeValue<qint32, int>(ACell);
        case tLong:
            return takeValue<qint64, qlonglong>(ACell);
        case tDouble:
            return takeValue<double, double>(ACell);
        case tString: {
            QString text;
            if (!takeText(text))
                return false;
            ACell = QVariant(text);
            return true;
        }
        case tLocalDateTime: {
            qint64 day;
            qint32 ms;
            if (!take(day) || !take(ms))
                return false;
            ACell = QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(ms));
            return true;
        }
        case tDecimal: {
            QString text;
            if (!takeText(text))
                return false;
            const auto value = orvo::Decimal::fromText(text);
            if (!value)
                return false;
            ACell = value->toVariant();
            return true;
        }
        case tOther: {
            // The stream reads no further than its one value.
            QByteArray rest = QByteArray::fromRawData(FAt, FEnd - FAt);
            QDataStream in(rest);
            in >> ACell;
            if (in.status() != QDataStream::Ok)
                return false;
            FAt += in.device()->pos();
            return true;
        }
        default:
            return false;
        }
    }

private:
    template <typename Stored, typename Value>
    bool takeValue(QVariant& ACell) {
        Stored stored;
        if (!take(stored))
            return false;
        ACell = QVariant(static_cast<Value>(stored));
        return true;
    }
    template <typename T>
    bool take(T& AValue) {
        if (FEnd - FAt < qsizetype(sizeof AValue))
            return false;
        std::memcpy(&AValue, FAt, sizeof AValue);
        FAt += sizeof AValue;
        return true;
    }
    bool takeText(QString& AText) {
        qint32 size;
        if (!take(size) || size < 0 || (FEnd - FAt) / qsizetype(sizeof(QChar)) < size)
            return false;
        AText.resize(size);
        std::memcpy(AText.data(), FAt, size_t(size) * sizeof(QChar));
        FAt += size * qsizetype(sizeof(QChar));
        return true;
    }

    const char* FAt;
    const char* FEnd;
};

} // namespace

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
    bytes.reserve(static_cast<qsizetype>(FTail.size()) * 16);
    for (const QVariant& cell : FTail)
        encode(bytes, cell);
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
    TReader in(bytes);
    auto cells = std::make_shared<std::vector<QVariant>>();
    cells->reserve(static_cast<size_t>(kBlockRows) * static_cast<size_t>(FColumns));
    while (!in.AtEnd()) {
        QVariant cell;
        if (!in.Next(cell))
            return nullptr; // a damaged spool file: its cells show empty rather than wrong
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
