// Fetching 100,000 rows of 10 columns with TmoDBManager::OpenQuery against FreeTDS's bsqldb
// fetching the same rows to /dev/null, from the same stand-in server in the same run. Each client
// runs as its own process under /usr/bin/time, so wall time and peak memory are measured alike.
//   DatabaseFetchBench [rows] [repetitions]
#include "StandinServer.h"
#include "database/moDatabaseManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kQuery = "SELECT InvoiceID, InvNum, DATE, InvLink, Total, VAT, Status, Cashier, Notes, "
                           "InvNum AS InvNum2 FROM INVOICES";

// The measured client: opens the set (every row fetched) and reports rows and milliseconds.
int fetch(const QString& connectionString, bool readText) {
    TmoDBManager manager;
    manager.SetConnectionString(connectionString);
    manager.Initialise();
    if (!manager.Connect(false)) {
        fprintf(stderr, "connect: %s\n", qPrintable(manager.ConnectionError()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    TmoDBManager::TQueryPtr set;
    if (!manager.OpenQuery(QString::fromLatin1(kQuery), set)) {
        fprintf(stderr, "query: %s\n", qPrintable(manager.ConnectionError()));
        return 1;
    }
    qint64 chars = 0;
    if (readText)
        for (; !set->Eof(); set->Next())
            for (int i = 0; i < set->FieldCount(); ++i)
                chars += set->Fields(i).AsString().size();
    printf("%d %lld %lld\n", set->RecordCount(), static_cast<long long>(timer.elapsed()),
           static_cast<long long>(chars));
    return 0;
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
    QString out;
};

// Runs a command under /usr/bin/time; its standard output goes to `outFile` (or is kept).
Run timed(const QStringList& command, const QString& outFile = {}) {
    QProcess p;
    if (!outFile.isEmpty())
        p.setStandardOutputFile(outFile);
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("TIME %e %M")} + command);
    p.waitForFinished(-1);
    Run r;
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString& line : err.split(u'\n'))
        if (line.startsWith(QLatin1String("TIME "))) {
            r.seconds = line.section(u' ', 1, 1).toDouble();
            r.peakKb = line.section(u' ', 2, 2).toLong();
        } else if (line.startsWith(QLatin1String("connect:")) || line.startsWith(QLatin1String("query:")) ||
                   line.startsWith(QLatin1String("Msg ")))
            fprintf(stderr, "%s\n", qPrintable(line)); // failures only; bsqldb writes headers here
    if (outFile.isEmpty())
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 3 && (qstrcmp(argv[1], "--fetch") == 0 || qstrcmp(argv[1], "--fetch-text") == 0))
        return fetch(QString::fromUtf8(argv[2]), qstrcmp(argv[1], "--fetch-text") == 0);

    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString::fromUtf8(argv[1]).toLongLong() : 100000;
    const int repetitions = argc > 2 ? QString::fromUtf8(argv[2]).toInt() : 3;
    QTemporaryDir work;
    QFile ini(work.filePath(QStringLiteral("tools.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Orvo]\nQVTCipherKey=BenchKey\n");
    ini.close();
    qputenv("ORVO_TOOLS_CONFIG", QFile::encodeName(ini.fileName()));

    orvo::test::StandinServer server;
    QString error;
    printf("creating the sample database with %lld rows per table...\n", static_cast<long long>(rows));
    fflush(stdout);
    if (!server.createSample(QStringLiteral("Orvo"), rows, &error) || !server.start(&error)) {
        fprintf(stderr, "stand-in: %s\n", qPrintable(error));
        return 1;
    }
    QFile sql(work.filePath(QStringLiteral("query.sql")));
    sql.open(QIODevice::WriteOnly);
    sql.write(QByteArray(kQuery) + "\n");
    sql.close();

    const QString self = QCoreApplication::applicationFilePath();
    const QString cs = server.oledbConnectionString(QStringLiteral("Orvo"));
    const QStringList bsqldb = {QStringLiteral("bsqldb"),
                                QStringLiteral("-S"),
                                QStringLiteral("%1:%2").arg(server.host()).arg(server.port()),
                                QStringLiteral("-U"),
                                server.user(),
                                QStringLiteral("-P"),
                                server.password(),
                                QStringLiteral("-D"),
                                QStringLiteral("Orvo"),
                                QStringLiteral("-i"),
                                sql.fileName()};
    std::vector<double> ours, oursText, theirs, openMs;
    long oursPeak = 0, oursTextPeak = 0, theirsPeak = 0;
    timed({self, QStringLiteral("--fetch"), cs}); // warm-up: server caches and page cache
    for (int i = 0; i < repetitions; ++i) {
        const Run a = timed({self, QStringLiteral("--fetch"), cs});
        const Run t = timed({self, QStringLiteral("--fetch-text"), cs});
        const Run b = timed(bsqldb, QStringLiteral("/dev/null"));
        if (a.out.section(u' ', 0, 0).toLongLong() != rows) {
            fprintf(stderr, "unexpected result of the fetch: %s\n", qPrintable(a.out));
            return 1;
        }
        ours.push_back(a.seconds);
        oursText.push_back(t.seconds);
        theirs.push_back(b.seconds);
        openMs.push_back(a.out.section(u' ', 1, 1).toDouble());
        oursPeak = std::max(oursPeak, a.peakKb);
        oursTextPeak = std::max(oursTextPeak, t.peakKb);
        theirsPeak = std::max(theirsPeak, b.peakKb);
    }
    const double a = median(ours), t = median(oursText), b = median(theirs);
    printf("rows: %lld x 10 columns, %d repetitions (medians, whole process incl. login)\n",
           static_cast<long long>(rows), repetitions);
    printf("OpenQuery (all rows fetched)       : %.3f s  peak %ld KB  (OpenQuery alone %.0f ms)\n", a,
           oursPeak, median(openMs));
    printf("OpenQuery + every field as text    : %.3f s  peak %ld KB\n", t, oursTextPeak);
    printf("bsqldb to /dev/null                : %.3f s  peak %ld KB\n", b, theirsPeak);
    printf("time ratio OpenQuery / bsqldb      : %.2f (target <= 1.2)\n", b > 0 ? a / b : 0.0);
    printf("time ratio with text / bsqldb      : %.2f\n", b > 0 ? t / b : 0.0);
    return 0;
}
