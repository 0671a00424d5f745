// Uploads a 1 GiB archive to a local pyftpdlib server with the upload thread and with `curl -T`
// (same server, same active mode, same run), then resumes the upload after the server already
// holds 900 MiB and counts, at the server, how much the resume sent.
//   ftp_upload_bench [size-MiB] [held-MiB]
#include "backupcourier/moDatabaseUploadThread.h"

#include "PyFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvo;

namespace {

constexpr qint64 MiB = 1024 * 1024;

bool writeTestFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(MiB, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (qint64 done = 0; done < size; done += block.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (f.write(block.constData(), std::min<qint64>(block.size(), size - done)) < 0)
            return false;
    }
    return true;
}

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
    if (!writeTestFile(local, size)) {
        std::printf("cannot write %s\n", qPrintable(local));
        return 1;
    }
    test::PyFixture server(QStringLiteral("ftp_server.py"),
                           {QStringLiteral("--root"), root, QStringLiteral("--journal"), journal});
    if (!server.ok()) {
        std::printf("FTP server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }

    // curl first, then the thread, so neither profits from a page cache the other warmed alone.
    QElapsedTimer timer;
    timer.start();
    const int curlCode = QProcess::execute(
        QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--ftp-port"), QStringLiteral("-"),
                                 QStringLiteral("-u"), QStringLiteral("tester:secret"), QStringLiteral("-T"), local,
                                 QStringLiteral("ftp://127.0.0.1:%1/curl.zip").arg(server.port())});
    const double curlSeconds = timer.elapsed() / 1000.0;
    bool ok = false;
    const double threadSeconds = uploadWithThread(server.port(), local, QStringLiteral("thread.zip"), &ok);
    std::printf("full upload: thread %.2f s (%s), curl -T %.2f s (exit %d), ratio %.3f (target <= 1.1)\n",
                threadSeconds, ok ? "success" : "FAILED", curlSeconds, curlCode, threadSeconds / curlSeconds);
    std::printf("  throughput: thread %.0f MiB/s, curl %.0f MiB/s\n", size / MiB / threadSeconds,
                size / MiB / curlSeconds);

    // Resume: the server already holds the first part.
    const QString resumed = QDir(root).filePath(QStringLiteral("resume.zip"));
    copyPrefix(local, resumed, held);
    qint64 before = 0;
    receivedByUploads(journal, 0, &before);
    const double resumeSeconds = uploadWithThread(server.port(), local, QStringLiteral("resume.zip"), &ok);
    qint64 entries = 0;
    const qint64 sent = receivedByUploads(journal, before, &entries);
    const bool identical = hashOf(resumed) == hashOf(local);
    std::printf("resume with %lld MiB held: sent %.1f MiB (target <= 101 MiB) in %.2f s, %s, final copy %s\n",
                held / MiB, double(sent) / MiB, resumeSeconds, ok ? "success" : "FAILED",
                identical ? "byte-identical" : "DIFFERENT");
    return ok && identical && curlCode == 0 ? 0 : 1;
}
