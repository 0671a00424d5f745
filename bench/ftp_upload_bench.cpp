// Uploads a 1 GiB archive to a local pyftpdlib server with the upload thread and with `curl -T`
// (same server, same active mode, same run), then resumes the upload after the server already
// holds 900 MiB and counts, at the server, how much the resume sent.
//   ftp_upload_bench [size-MiB] [held-MiB] [rounds]
#include "backupcourier/moDatabaseUploadThread.h"

#include "PyFixture.h"

#include "BenchFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace orvo;

namespace {

using bench::MiB;

bool copyPrefix(const QString& from, const QString& to, qint64 bytes) {
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    while (bytes > 0) {
        const QByteArray chunk = in.read(std::min<qint64>(bytes, 8 * MiB));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
        bytes -= chunk.size();
    }
    return true;
}

QByteArray hashOf(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result().toHex();
}

qint64 receivedByUploads(const QString& journal, qint64 skipEntries, qint64* entries) {
    QFile f(journal);
    qint64 total = 0, n = 0;
    if (f.open(QIODevice::ReadOnly))
        while (!f.atEnd()) {
            const QJsonObject e = QJsonDocument::fromJson(f.readLine()).object();
            const QString cmd = e.value(QStringLiteral("data")).toString();
            if (cmd == u"APPE" || cmd == u"STOR") {
                if (n++ >= skipEntries)
                    total += static_cast<qint64>(e.value(QStringLiteral("received")).toDouble());
            }
        }
    *entries = n;
    return total;
}

double uploadWithThread(int port, const QString& file, const QString& name, bool* ok) {
    TmoOrvoFTP t;
    t.SetServer(QStringLiteral("127.0.0.1"));
    t.SetPort(port);
    t.SetUsername(QStringLiteral("tester"));
    t.SetPassword(QStringLiteral("secret"));
    t.SetFullFileName(file);
    t.SetUploadFilename(name);
    QElapsedTimer timer;
    timer.start();
    t.Start();
    t.WaitFor();
    *ok = t.UploadSuccess();
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * MiB;
    const qint64 held = (argc > 2 ? QByteArray(argv[2]).toLongLong() : 900) * MiB;
    QTemporaryDir temp;
    const QString root = temp.filePath(QStringLiteral("root"));
    const QString journal = temp.filePath(QStringLiteral("journal.jsonl"));
    const QString local = temp.filePath(QStringLiteral("archive.zip"));
    QDir().mkpath(root);
    std::printf("writing a %lld MiB test archive...\n", size / MiB);
    if (!bench::writeRandomFile(local, size, 7)) {
        std::printf("cannot write %s\n", qPrintable(local));
        return 1;
    }
    test::PyFixture server(QStringLiteral("ftp_server.py"),
                           {QStringLiteral("--root"), root, QStringLiteral("--journal"), journal});
    if (!server.ok()) {
        std::printf("FTP server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }

    // Alternate the two clients over several rounds (curl first in odd rounds), so that neither
    // profits alone from a warm cache or a quiet moment of a shared machine; report the medians.
    const int rounds = argc > 3 ? QByteArray(argv[3]).toInt() : 3;
    QList<double> curlTimes, threadTimes;
    bool ok = true;
    int curlCode = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each upload starts after the previous copy is gone and written back, so that none pays
        // for the page cache flush of another.
        auto settle = [&] {
            QFile::remove(QDir(root).filePath(QStringLiteral("curl.zip")));
            QFile::remove(QDir(root).filePath(QStringLiteral("thread.zip")));
            ::sync();
        };
        auto runCurl = [&] {
            settle();
            QElapsedTimer timer;
            timer.start();
            curlCode |= QProcess::execute(QStringLiteral("curl"),
                                          {QStringLiteral("-sS"), QStringLiteral("--ftp-port"),
                                           QStringLiteral("-"), QStringLiteral("-u"),
                                           QStringLiteral("tester:secret"), QStringLiteral("-T"), local,
                                           QStringLiteral("ftp://127.0.0.1:%1/curl.zip").arg(server.port())});
            curlTimes << timer.elapsed() / 1000.0;
        };
        auto runThread = [&] {
            settle();
            bool success = false;
            threadTimes << uploadWithThread(server.port(), local, QStringLiteral("thread.zip"), &success);
            ok = ok && success;
        };
        if (round % 2 == 0) {
            runCurl();
            runThread();
        } else {
            runThread();
            runCurl();
        }
    }
    for (int round = 0; round < rounds; ++round)
        std::printf("  round %d: thread %.2f s, curl %.2f s\n", round + 1, threadTimes[round],
                    curlTimes[round]);
    std::sort(curlTimes.begin(), curlTimes.end());
    std::sort(threadTimes.begin(), threadTimes.end());
    const double curlSeconds = curlTimes[rounds / 2];
    const double threadSeconds = threadTimes[rounds / 2];
    std::printf("full upload, median of %d: thread %.2f s (%s), curl -T %.2f s (exit %d), ratio %.3f (target "
                "<= 1.1)\n",
                rounds, threadSeconds, ok ? "success" : "FAILED", curlSeconds, curlCode,
                threadSeconds / curlSeconds);
    std::printf("  throughput: thread %.0f MiB/s, curl %.0f MiB/s\n", size / MiB / threadSeconds,
                size / MiB / curlSeconds);

    // Resume: the server already holds the first part.
    const QString resumed = QDir(root).filePath(QStringLiteral("resume.zip"));
    copyPrefix(local, resumed, held);
    ::sync();
    qint64 before = 0;
    receivedByUploads(journal, 0, &before);
    const double resumeSeconds = uploadWithThread(server.port(), local, QStringLiteral("resume.zip"), &ok);
    qint64 entries = 0;
    const qint64 sent = receivedByUploads(journal, before, &entries);
    const bool identical = hashOf(resumed) == hashOf(local);
    std::printf(
        "resume with %lld of %lld MiB held: sent %.1f MiB in %.2f s (missing part %.1f MiB, excess %lld "
        "bytes), %s, final copy %s\n",
        held / MiB, size / MiB, double(sent) / MiB, resumeSeconds, double(size - held) / MiB,
        sent - (size - held), ok ? "success" : "FAILED", identical ? "byte-identical" : "DIFFERENT");
    return ok && identical && curlCode == 0 ? 0 : 1;
}
