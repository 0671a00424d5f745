// CompressFilesZIP against Info-ZIP's zip at the same deflate level, on the same backup-like file,
// in the same run: wall time, archive size and peak memory.
//
//   zip_bench [--size-mib N] [--dir FOLDER] [--keep] [--no-zip] [--test]
//
// The input imitates a database backup: 8 KiB pages with a header, rows of integers, amounts,
// dates and words from a small vocabulary, a slot array and partly empty free space, so that it
// compresses like real data (neither zeros nor noise). --test runs "unzip -t" on our archive
// (use it with a size above 4 GiB to check the Zip64 records). --keep leaves the files in place.
#include "compression/moCompressZIP.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kPageSize = 8192;

struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

const char* const kWords[] = {"Main",    "Street", "Pizza",  "Large",  "Medium", "Small",  "Cola",   "Cheese",
                              "Garlic",  "Bread",  "Cash",   "Card",   "Deliver", "Collect", "Store", "Branch",
                              "Voucher", "Refund", "Combo",  "Salad",  "Wings",  "Extra",  "Sauce",  "Chicken",
                              "Beef",    "Vegan",  "Family", "Promo",  "Till",   "Driver", "Manager", "Counter"};
constexpr std::uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

template <typename T>
void put(char*& AOut, T AValue) {
    std::memcpy(AOut, &AValue, sizeof AValue);
    AOut += sizeof AValue;
}

// One data page: header, rows until the page is 70-95 % full, zeroed free space, slot array.
void makePage(char* APage, std::uint32_t APageNumber, std::uint64_t& ARowId, Random& ARandom) {
    std::memset(APage, 0, kPageSize);
    char* out = APage;
    put<std::uint8_t>(out, 1); // page type
    put<std::uint8_t>(out, 0);
    put<std::uint16_t>(out, 0);
    put<std::uint32_t>(out, APageNumber);
    put<std::uint32_t>(out, APageNumber ? APageNumber - 1 : 0);
    put<std::uint32_t>(out, APageNumber + 1);
    out = APage + 96;
    const int fill = kPageSize * (70 + static_cast<int>(ARandom.below(26))) / 100;
    std::vector<std::uint16_t> slots;
    while (out - APage < fill - 200) {
        slots.push_back(static_cast<std::uint16_t>(out - APage));
        put<std::uint16_t>(out, 0x0030);
        put<std::uint64_t>(out, ++ARowId);
        put<std::uint32_t>(out, 42 + ARandom.below(3));                    // store
        put<std::uint32_t>(out, 45000 + static_cast<std::uint32_t>(ARowId / 5000)); // day
        put<std::uint32_t>(out, ARandom.below(86400));                     // time
        put<std::int64_t>(out, static_cast<std::int64_t>(ARandom.below(500000)) * 100); // amount
        put<std::uint8_t>(out, static_cast<std::uint8_t>(ARandom.below(4)));
        const int words = 2 + static_cast<int>(ARandom.below(6));
        for (int w = 0; w < words; ++w) {
            const char* word = kWords[ARandom.below(kWordCount)];
            const size_t n = std::strlen(word);
            std::memcpy(out, word, n);
            out += n;
            *out++ = ' ';
        }
        put<std::uint16_t>(out, static_cast<std::uint16_t>(ARandom.below(65536)));
    }
    char* slot = APage + kPageSize - 2;
    for (std::uint16_t offset : slots) {
        std::memcpy(slot, &offset, 2);
        slot -= 2;
    }
}

bool generate(const QString& APath, qint64 ABytes) {
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> chunk(1 << 20);
    Random random;
    std::uint64_t rowId = 0;
    std::uint32_t page = 0;
    for (qint64 done = 0; done < ABytes; done += static_cast<qint64>(chunk.size())) {
        for (size_t at = 0; at < chunk.size(); at += kPageSize)
            makePage(chunk.data() + at, page++, rowId, random);
        if (file.write(chunk.data(), static_cast<qint64>(chunk.size())) != static_cast<qint64>(chunk.size()))
            return false;
    }
    return true;
}

// Reads the file once so that both compressors start from the page cache.
void warm(const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::vector<char> chunk(1 << 20);
    while (file.read(chunk.data(), static_cast<qint64>(chunk.size())) > 0) {
    }
}

long peakKiB(int AWho) {
    rusage usage{};
    getrusage(AWho, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMiB = 1024;
    QString folder;
    bool keep = false, runZip = true, test = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size-mib") && i + 1 < args.size())
            sizeMiB = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else if (args[i] == QLatin1String("--no-zip"))
            runZip = false;
        else if (args[i] == QLatin1String("--test"))
            test = true;
        else {
            std::fprintf(stderr, "usage: zip_bench [--size-mib N] [--dir FOLDER] [--keep] [--no-zip] [--test]\n");
            return 2;
        }
    }
    QTemporaryDir temp(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/zip_bench-XXXXXX")
                                        : folder + QStringLiteral("/zip_bench-XXXXXX"));
    temp.setAutoRemove(!keep);
    const QString input = temp.filePath(QStringLiteral("BackupUpload.bak"));
    const QString ours = temp.filePath(QStringLiteral("ours.zip"));
    const QString theirs = temp.filePath(QStringLiteral("infozip.zip"));

    std::printf("input: %lld MiB of backup-like pages in %s\n", static_cast<long long>(sizeMiB),
                qPrintable(temp.path()));
    if (!generate(input, sizeMiB << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
        return 1;
    }
    warm(input);
    const long rssBefore = peakKiB(RUSAGE_SELF);

    QElapsedTimer timer;
    timer.start();
    try {
        CompressFilesZIP(ours, {input});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CompressFilesZIP failed: %s\n", e.what());
        return 1;
    }
    const double oursSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
    const qint64 oursSize = QFileInfo(ours).size();
    const long rssAfter = peakKiB(RUSAGE_SELF);
    std::printf("CompressFilesZIP (level %d): %.2f s, %lld bytes (%.1f %% of input), peak RSS %.1f MiB "
                "(%.1f MiB before compressing)\n",
                kZIPCompressionLevel, oursSeconds, static_cast<long long>(oursSize),
                100.0 * static_cast<double>(oursSize) / static_cast<double>(sizeMiB << 20), rssAfter / 1024.0,
                rssBefore / 1024.0);

    if (runZip) {
        QProcess zip;
        timer.restart();
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"),
                                          QStringLiteral("-%1").arg(kZIPCompressionLevel), theirs, input});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
            std::fprintf(stderr, "zip failed: %s\n", zip.readAllStandardError().constData());
            return 1;
        }
        const double zipSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
        const qint64 zipSize = QFileInfo(theirs).size();
        std::printf("Info-ZIP zip -%d: %.2f s, %lld bytes, peak RSS %.1f MiB\n", kZIPCompressionLevel, zipSeconds,
                    static_cast<long long>(zipSize), peakKiB(RUSAGE_CHILDREN) / 1024.0);
        std::printf("time ratio (ours / zip): %.3f   size ratio (ours / zip): %.4f\n", oursSeconds / zipSeconds,
                    static_cast<double>(oursSize) / static_cast<double>(zipSize));
    }
    if (test) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), ours});
        unzip.waitForFinished(-1);
        std::printf("unzip -t: exit %d: %s\n", unzip.exitCode(), unzip.readAllStandardOutput().trimmed().constData());
    }
    return 0;
}
