// CompressFilesZIP against Info-ZIP's zip at the same deflate level, on the same backup-like file,
// in the same run: wall time, archive size and peak memory.
//
//   zip_bench [--size-mib N] [--threads 1,2] [--rounds N] [--dir FOLDER] [--keep] [--no-zip] [--password]
//             [--test]
//
// The input imitates a database backup: 8 KiB pages with a header, rows of integers, amounts,
// dates and words from a small vocabulary, a slot array and partly empty free space, so that it
// compresses like real data (neither zeros nor noise). Each thread count and zip run once per
// round, interleaved; the medians are shown with CPU time and the load average, since the machine
// may be shared. --test checks our archives with unzip -t, Python's zipfile and bsdtar (use it with
// a size above 4 GiB for the Zip64 records). --password adds, for each thread count, the same archive
// encrypted with AES-256 (WinZip AE-2), to show what the encryption costs; --test checks those with
// 7-Zip and bsdtar given the password. --keep leaves the files in place.
#include "compression/ZipAes.h"
#include "compression/moCompressZIP.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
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

const char* const kWords[] = {"Main",   "Street", "Pizza",   "Large",  "Medium", "Small",   "Cola",
                              "Cheese", "Garlic", "Bread",   "Cash",   "Card",   "Deliver", "Collect",
                              "Store",  "Branch", "Voucher", "Refund", "Combo",  "Salad",   "Wings",
                              "Extra",  "Sauce",  "Chicken", "Beef",   "Vegan",  "Family",  "Promo",
                              "Till",   "Driver", "Manager", "Counter"};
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
        put<std::uint32_t>(out, 42 + ARandom.below(3));                                 // store
        put<std::uint32_t>(out, 45000 + static_cast<std::uint32_t>(ARowId / 5000));     // day
        put<std::uint32_t>(out, ARandom.below(86400));                                  // time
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

double cpuSeconds(int AWho) {
    rusage usage{};
    getrusage(AWho, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The machine is shared: the load average beside every figure says how much of it we had.
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

struct Figures {
    std::vector<double> Wall;
    std::vector<double> Cpu;
    qint64 Size = 0;
};

double median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

// The bench's own password: only its archives carry it.
const QString kBenchPassword = QStringLiteral("zip_bench AES password");

// One of our runs: a thread count, plain or encrypted.
struct Contender {
    int Threads = 1;
    bool Aes = false;
    QString Name() const {
        return QStringLiteral("ours, %1 thread%2%3")
            .arg(Threads)
            .arg(Threads > 1 ? "s" : "")
            .arg(Aes ? ", AES" : "");
    }
    QString Archive() const { return QStringLiteral("ours-%1%2.zip").arg(Threads).arg(Aes ? "-aes" : ""); }
};

bool runOurs(const QString& AInput, const QString& AArchive, const Contender& AContender, Figures& AFigures) {
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    timer.start();
    try {
        TZIPOptions options;
        options.Threads = AContender.Threads;
        if (AContender.Aes)
            options.Password = kBenchPassword;
        CompressFilesZIP(AArchive, {AInput}, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CompressFilesZIP failed: %s\n", e.what());
        return false;
    }
    AFigures.Wall.push_back(static_cast<double>(timer.elapsed()) / 1000.0);
    AFigures.Cpu.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
    AFigures.Size = QFileInfo(AArchive).size();
    return true;
}

bool runInfoZip(const QString& AInput, const QString& AArchive, Figures& AFigures) {
    QFile::remove(AArchive); // zip would add to an existing archive
    QProcess zip;
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    timer.start();
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-j"),
                                      QStringLiteral("-%1").arg(kZIPCompressionLevel), AArchive, AInput});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
        std::fprintf(stderr, "zip failed: %s\n", zip.readAllStandardError().constData());
        return false;
    }
    AFigures.Wall.push_back(static_cast<double>(timer.elapsed()) / 1000.0);
    AFigures.Cpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
    AFigures.Size = QFileInfo(AArchive).size();
    return true;
}

// Our archive through three readers nobody here wrote (an encrypted one through two that take the
// password).
void check(const QString& AArchive, bool AAes) {
    const QList<QStringList> plainReaders = {
        {QStringLiteral("unzip"), QStringLiteral("-tqq"), AArchive},
        {QStringLiteral("python3"), QStringLiteral("-c"),
         QStringLiteral("import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() or 0)"),
         AArchive},
        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("bsdtar -xOf \"$0\" | cksum"), AArchive},
    };
    const QList<QStringList> aesReaders = {
        {QStringLiteral("7zz"), QStringLiteral("t"), QStringLiteral("-bso0"),
         QStringLiteral("-p") + kBenchPassword, AArchive},
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("bsdtar --passphrase \"$1\" -xOf \"$0\" | cksum"), AArchive, kBenchPassword},
    };
    const QList<QStringList>& readers = AAes ? aesReaders : plainReaders;
    for (const QStringList& reader : readers) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(reader.first(), reader.mid(1));
        process.waitForFinished(-1);
        std::printf("check %-8s exit %d %s\n", qPrintable(reader.first()), process.exitCode(),
                    process.readAll().trimmed().constData());
    }
}

// What the encryption alone costs: AES-256 in counter mode and HMAC-SHA1 over the deflated bytes,
// in the writer's order, on the one thread that writes the archive.
void encryptionAlone(const QString& ADeflated) {
    QFile file(ADeflated);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    QElapsedTimer timer;
    timer.start();
    TZipAesEncryptor encryptor(kBenchPassword.toUtf8());
    const qint64 keyMs = timer.elapsed();
    constexpr qsizetype kChunk = 512 * 1024;
    for (qsizetype at = 0; at < data.size(); at += kChunk)
        encryptor.Encrypt(data.constData() + at, std::min(kChunk, data.size() - at));
    encryptor.Finish();
    const double seconds = std::max<qint64>(timer.elapsed(), 1) / 1000.0;
    std::printf("encryption alone: %.1f MiB in %.3f s (%.0f MiB/s, key derivation %lld ms), one thread\n",
                data.size() / 1048576.0, seconds, data.size() / 1048576.0 / seconds,
                static_cast<long long>(keyMs));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 sizeMiB = 1024;
    int rounds = 3;
    QList<int> threadCounts = {1, 2};
    QString folder;
    bool keep = false, runZip = true, test = false, password = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size-mib") && i + 1 < args.size())
            sizeMiB = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--threads") && i + 1 < args.size()) {
            threadCounts.clear();
            for (const QString& n : args[++i].split(u','))
                threadCounts.append(std::max(1, n.toInt()));
        } else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else if (args[i] == QLatin1String("--no-zip"))
            runZip = false;
        else if (args[i] == QLatin1String("--test"))
            test = true;
        else if (args[i] == QLatin1String("--password"))
            password = true;
        else {
            std::fprintf(stderr,
                         "usage: zip_bench [--size-mib N] [--threads 1,2] [--rounds N] [--dir FOLDER] "
                         "[--keep] [--no-zip] [--password] [--test]\n");
            return 2;
        }
    }
    QTemporaryDir temp(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/zip_bench-XXXXXX")
                                        : folder + QStringLiteral("/zip_bench-XXXXXX"));
    temp.setAutoRemove(!keep);
    const QString input = temp.filePath(QStringLiteral("BackupUpload.bak"));
    const QString theirs = temp.filePath(QStringLiteral("infozip.zip"));

    std::printf("input: %lld MiB of backup-like pages in %s; %d cores, load %s\n",
                static_cast<long long>(sizeMiB), qPrintable(temp.path()), QThread::idealThreadCount(),
                qPrintable(loadAverage()));
    std::fflush(stdout);
    if (!generate(input, sizeMiB << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
        return 1;
    }
    warm(input);
    const long rssBefore = peakKiB(RUSAGE_SELF);

    // Rounds interleave the contenders, so that a burst of load from elsewhere hits all of them.
    std::vector<Contender> contenders;
    for (int threads : threadCounts) {
        contenders.push_back({threads, false});
        if (password)
            contenders.push_back({threads, true});
    }
    std::vector<Figures> ours(contenders.size());
    Figures infoZip;
    for (int round = 0; round < rounds; ++round) {
        for (size_t c = 0; c < contenders.size(); ++c)
            if (!runOurs(input, temp.filePath(contenders[c].Archive()), contenders[c], ours[c]))
                return 1;
        if (runZip && !runInfoZip(input, theirs, infoZip))
            return 1;
        std::printf("round %d done, load %s\n", round + 1, qPrintable(loadAverage()));
        std::fflush(stdout);
    }

    const double zipWall = median(infoZip.Wall);
    std::printf("\n%-27s %9s %9s %14s %8s %8s\n", "median of rounds", "wall s", "cpu s", "bytes", "time/zip",
                "size/zip");
    for (size_t c = 0; c < contenders.size(); ++c) {
        const Figures& f = ours[c];
        std::printf("%-27s %9.2f %9.2f %14lld %8.3f %8.4f\n", qPrintable(contenders[c].Name()),
                    median(f.Wall), median(f.Cpu), static_cast<long long>(f.Size),
                    runZip ? median(f.Wall) / zipWall : 0.0,
                    runZip ? static_cast<double>(f.Size) / static_cast<double>(infoZip.Size) : 0.0);
    }
    if (runZip)
        std::printf("%-27s %9.2f %9.2f %14lld\n", "Info-ZIP zip -6", zipWall, median(infoZip.Cpu),
                    static_cast<long long>(infoZip.Size));
    std::printf("peak RSS: ours %.1f MiB (%.1f MiB before compressing), zip %.1f MiB; load at the end %s\n",
                peakKiB(RUSAGE_SELF) / 1024.0, rssBefore / 1024.0, peakKiB(RUSAGE_CHILDREN) / 1024.0,
                qPrintable(loadAverage()));
    if (password)
        encryptionAlone(temp.filePath(contenders.front().Archive()));
    if (test)
        for (const Contender& contender : contenders)
            check(temp.filePath(contender.Archive()), contender.Aes);
    return 0;
}
