#pragma once
// The upload benchmarks' test archive: random bytes (which no compression or deduplication shrinks),
// written in chunks so that a file of a gibibyte needs no gibibyte of memory.
#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>

namespace orvo::bench {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

inline bool writeRandomFile(const QString& path, qint64 size, quint32 seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(16 * MiB, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        if (f.write(chunk.constData(), n) != n)
            return false;
    }
    return true;
}

} // namespace orvo::bench
