// The upload speed cap (FTP/MaxKBps, KiB per second) against local peers: the upload thread sends
// the same archive to a pyftpdlib server and to an OpenSSH server, uncapped and under each cap,
// and prints the rate achieved over the transfer (first to last byte) against the cap.
//   upload_cap_bench [size-MiB] [cap-KiB/s ...]     (default: 20 MiB; 500 2000 8000)
#include "backupcourier/moDatabaseUploadThread.h"
#include "platform/Settings.h"

#include "PyFixture.h"
#include "SftpPeer.h"

#include "BenchFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace orvo;
using Clock = std::chrono::steady_clock;

namespace {

using bench::KiB;
using bench::MiB;

struct Result {
    bool ok = false;
    double seconds = 0;
};

// One upload with the settings in force; the time from the transfer's start to its end.
Result upload(const QString& file, const QString& name) {
    TmoOrvoFTP t;
    QString error;
    if (!t.LoadServerSettings(&error)) {
        std::printf("settings: %s\n", qPrintable(error));
        return {};
    }
    Clock::time_point begin, end;
    t.OnBeginWork = [&](TWorkMode, qint64) { begin = Clock::now(); };
    t.OnEndWork = [&](TWorkMode) { end = Clock::now(); };
    t.OnStatus = [](TFtpStatus, const QString& text) {
        if (text.contains(QStringLiteral("Error")))
            std::printf("  %s\n", qPrintable(text));
    };
    t.SetFullFileName(file);
    t.SetUploadFilename(name);
    t.SetUploadType(utOverwrite);
    t.Start();
    t.WaitFor();
    return {t.UploadSuccess(), std::chrono::duration<double>(end - begin).count()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 20) * MiB;
    QList<qint64> caps;
    for (int i = 2; i < argc; ++i)
        caps << QByteArray(argv[i]).toLongLong();
    if (caps.isEmpty())
        caps = {500, 2000, 8000};
    caps.prepend(0);

    QTemporaryDir temp;
    const QString local = temp.filePath(QStringLiteral("archive.zip"));
    const QString ftpRoot = temp.filePath(QStringLiteral("ftproot"));
    QDir().mkpath(ftpRoot);
    if (!bench::writeRandomFile(local, size, 11)) {
        std::printf("cannot write %s\n", qPrintable(local));
        return 1;
    }
    test::PyFixture ftp(QStringLiteral("ftp_server.py"), {QStringLiteral("--root"), ftpRoot});
    test::SftpPeer sftp;
    if (!ftp.ok() || !sftp.ok()) {
        std::printf("peers did not start: %s %s\n", qPrintable(ftp.error()), qPrintable(sftp.error()));
        return 1;
    }
    const QString knownHosts = temp.filePath(QStringLiteral("known_hosts"));
    QFile kh(knownHosts);
    if (!kh.open(QIODevice::WriteOnly) || kh.write((sftp.knownHostsLine() + u'\n').toUtf8()) < 0)
        return 1;
    kh.close();

    std::printf("%lld MiB archive; KBps counts 1024 bytes; rate = bytes / (last byte - first byte)\n",
                size / MiB);
    std::printf("%-5s %10s %10s %12s %9s %s\n", "peer", "cap KiB/s", "seconds", "rate KiB/s", "vs cap",
                "verdict");
    bool allOk = true;
    for (const bool overSftp : {false, true}) {
        settings::clearOverrides();
        const auto set = [](const char* key, const QString& value) {
            settings::setOverride(QLatin1String(key), value);
        };
        set("FTP/Server", QStringLiteral("127.0.0.1"));
        if (overSftp) {
            set("FTP/Protocol", QStringLiteral("sftp"));
            set("FTP/Port", QString::number(sftp.port()));
            set("FTP/Username", sftp.user());
            set("FTP/PrivateKeyFile", sftp.clientKey());
            set("FTP/KnownHostsFile", knownHosts);
        } else {
            set("FTP/Port", QString::number(ftp.port()));
            set("FTP/Username", QStringLiteral("tester"));
            set("FTP/Password", QStringLiteral("secret"));
        }
        for (const qint64 cap : caps) {
            set("FTP/MaxKBps", QString::number(cap));
            const Result r = upload(local, QStringLiteral("capped.zip"));
            const double rate = size / KiB / r.seconds;
            const double deviation = cap ? (rate - cap) / cap * 100 : 0;
            const bool within = cap == 0 || std::abs(deviation) <= 10;
            allOk = allOk && r.ok && within;
            std::printf("%-5s %10lld %10.2f %12.0f %8.1f%% %s\n", overSftp ? "sftp" : "ftp", cap, r.seconds,
                        rate, deviation,
                        !r.ok ? "UPLOAD FAILED"
                              : (cap == 0 ? "uncapped"
                                 : within ? "ok"
                                          : "OUTSIDE 10%"));
        }
    }
    return allOk ? 0 : 1;
}
