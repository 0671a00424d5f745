#pragma once
// Helpers of the benchmarks that time client processes: one command under /usr/bin/time (wall time
// and peak memory), and the median of repeated figures.
#include "StandinServer.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvo::bench {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    QString out;
};

// Runs a command under /usr/bin/time; its standard output goes to `outFile` (or is kept). Lines of
// standard error that start with one of `failureMarks` are passed on (clients write headers there).
inline Run timed(const QStringList& command, const QString& outFile, const QStringList& failureMarks) {
    QProcess p;
    if (!outFile.isEmpty())
        p.setStandardOutputFile(outFile);
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("TIME %e %M")} + command);
    p.waitForFinished(-1);
    Run r;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n')) {
        if (line.startsWith(QLatin1String("TIME "))) {
            r.seconds = line.section(u' ', 1, 1).toDouble();
            r.peakKb = line.section(u' ', 2, 2).toLong();
            continue;
        }
        for (const QString& mark : failureMarks)
            if (line.startsWith(mark))
                std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    if (outFile.isEmpty())
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return r;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes the settings file into `work`, creates the sample database "Orvo" with `rows` rows per
// transactional table and starts the server; false (with the reason printed) on failure.
inline bool startSample(orvo::test::StandinServer& server, const QTemporaryDir& work, qint64 rows) {
    QFile ini(work.filePath(QStringLiteral("tools.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Orvo]\nQVTCipherKey=BenchKey\n");
    ini.close();
    qputenv("ORVO_TOOLS_CONFIG", QFile::encodeName(ini.fileName()));
    QString error;
    std::printf("creating the sample database with %lld rows per table...\n", static_cast<long long>(rows));
    std::fflush(stdout);
    if (!server.createSample(QStringLiteral("Orvo"), rows, &error) || !server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// FreeTDS's bsqldb running the script file against the server's database "Orvo".
inline QStringList bsqldbCommand(const orvo::test::StandinServer& server, const QString& scriptFile) {
    return {QStringLiteral("bsqldb"),
            QStringLiteral("-S"),
            QStringLiteral("%1:%2").arg(server.host()).arg(server.port()),
            QStringLiteral("-U"),
            server.user(),
            QStringLiteral("-P"),
            server.password(),
            QStringLiteral("-D"),
            QStringLiteral("Orvo"),
            QStringLiteral("-i"),
            scriptFile};
}

} // namespace orvo::bench
