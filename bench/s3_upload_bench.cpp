// The upload to object storage against the local peer (s3rver behind the signature-checking HTTPS
// front): the upload thread's multipart upload of an archive against curl's own signed single PUT
// of the same file (`curl --aws-sigv4 -T`), and the rate under a speed cap (FTP/MaxKBps) against
// the cap.
//   s3_upload_bench [size-MiB [cap-KiB/s [capped-size-MiB]]]     (default: 1024 MiB; 4000 KiB/s, 40 MiB)
#include "backupcourier/moDatabaseUploadThread.h"
#include "platform/Settings.h"

#include "S3Peer.h"
#include "ToolRun.h"

#include "BenchFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace orvo;
using Clock = std::chrono::steady_clock;

namespace {

using bench::KiB;
using bench::MiB;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Result {
    bool ok = false;
    double total = 0;    // from start to end of the thread
    double transfer = 0; // first to last byte reported
    double finish = 0;   // from the last byte to the end (last answer, completion, size check)
    double sending = 0;  // summed over the parts: from a part's first byte to its last
};

Result upload(const QString& file, const QString& name, qint64 partSize = 16 * MiB) {
    TmoOrvoFTP t;
    QString error;
    if (!t.LoadServerSettings(&error)) {
        std::printf("settings: %s\n", qPrintable(error));
        return {};
    }
    Clock::time_point begin, end;
    t.OnBeginWork = [&](TWorkMode, qint64) { begin = Clock::now(); };
    t.OnEndWork = [&](TWorkMode) { end = Clock::now(); };
    // The bytes of each part flow from its first progress report to its last.
    qint64 part = -1;
    Clock::time_point spanStart, spanEnd;
    double sending = 0;
    qint64 last = 0;
    t.OnWork = [&](TWorkMode, qint64 count) {
        if (count <= last) // reports while the part's answer is awaited
            return;
        last = count;
        const qint64 index = (count - 1) / partSize;
        const Clock::time_point now = Clock::now();
        if (index != part) {
            if (part >= 0)
                sending += seconds(spanStart, spanEnd);
            part = index;
            spanStart = now;
        }
        spanEnd = now;
    };
    t.OnStatus = [](TFtpStatus, const QString& text) {
        if (text.contains(QStringLiteral("refused")) || text.contains(QStringLiteral("failed")))
            std::printf("  %s\n", qPrintable(text));
    };
    t.SetFullFileName(file);
    t.SetUploadFilename(name);
    t.SetResumeFile(file + QStringLiteral(".resume"));
    const Clock::time_point start = Clock::now();
    t.Start();
    t.WaitFor();
    sending += seconds(spanStart, spanEnd);
    return {t.UploadSuccess(), seconds(start, Clock::now()), seconds(begin, end), seconds(spanEnd, end),
            sending};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * MiB;
    const qint64 cap = argc > 2 ? QByteArray(argv[2]).toLongLong() : 4000;
    const qint64 cappedSize = (argc > 3 ? QByteArray(argv[3]).toLongLong() : 40) * MiB;

    test::TempFolder temp;
    const QString local = temp.file(QStringLiteral("archive.zip"));
    const QString small = temp.file(QStringLiteral("capped.zip"));
    if (!bench::writeRandomFile(local, size, 23) || !bench::writeRandomFile(small, cappedSize, 23)) {
        std::printf("cannot write the test files in %s\n", qPrintable(temp.path()));
        return 1;
    }
    test::S3Peer peer;
    if (!peer.ok()) {
        std::printf("the peer did not start: %s\n", qPrintable(peer.error()));
        return 1;
    }
    const auto set = [](const char* key, const QString& value) {
        settings::setOverride(QLatin1String(key), value);
    };
    set("FTP/Protocol", QStringLiteral("s3"));
    set("S3/Endpoint", peer.endpoint());
    set("S3/Region", test::S3Peer::region());
    set("S3/Bucket", test::S3Peer::bucket());
    set("S3/Prefix", QStringLiteral("bench"));
    set("S3/AccessKey", test::S3Peer::accessKey());
    set("S3/SecretKey", test::S3Peer::secretKey());
    set("S3/CaFile", peer.certificateFile());
    set("FTP/MaxKBps", QStringLiteral("0"));

    std::printf("%lld MiB archive, parts of 16 MiB; both through the same HTTPS front (signature, MD5 and "
                "SHA-256 checked per request)\n",
                size / MiB);
    const Result multipart = upload(local, QStringLiteral("multipart.zip"));
    std::printf("upload thread, multipart: %8.2f s  %8.1f MiB/s  %s (of which %.2f s after the last byte: "
                "its answer, completion and size check)\n",
                multipart.total, size / MiB / multipart.total, multipart.ok ? "ok" : "FAILED",
                multipart.finish);

    // curl signs the payload hash it is given: sha256sum computes it first (timed apart).
    const Clock::time_point hashStart = Clock::now();
    const test::ToolRun hash = test::runTool(QStringLiteral("sha256sum"), {local});
    const double hashSeconds = seconds(hashStart, Clock::now());
    const Clock::time_point putStart = Clock::now();
    const test::ToolRun put = test::runTool(
        QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
         QStringLiteral("%{http_code}"), QStringLiteral("--cacert"), peer.certificateFile(),
         QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:%1:s3").arg(test::S3Peer::region()),
         QStringLiteral("--user"), test::S3Peer::accessKey() + u':' + test::S3Peer::secretKey(),
         QStringLiteral("-H"), QStringLiteral("x-amz-content-sha256: ") + hash.out.section(u' ', 0, 0),
         QStringLiteral("-T"), local,
         peer.endpoint() + QStringLiteral("/%1/bench/single.zip").arg(test::S3Peer::bucket())});
    const double putSeconds = seconds(putStart, Clock::now());
    const bool putOk = put.exitCode == 0 && put.out.trimmed() == u"200";
    std::printf("curl --aws-sigv4 -T, one PUT: %8.2f s  %8.1f MiB/s  %s (+ %.2f s for sha256sum)\n",
                putSeconds, size / MiB / putSeconds,
                putOk ? "ok" : qPrintable(QStringLiteral("FAILED ") + put.output()), hashSeconds);
    std::printf("ratio upload thread / curl: %.2f (with the hash: %.2f)\n", multipart.total / putSeconds,
                multipart.total / (putSeconds + hashSeconds));

    set("FTP/MaxKBps", QString::number(cap));
    const Result capped = upload(small, QStringLiteral("capped.zip"));
    // The cap governs the bytes on the wire; between parts the peer stores each part before it
    // answers, and the rate over the whole upload is shown apart.
    const double rate = cappedSize / KiB / capped.sending;
    const double deviation = (rate - cap) / cap * 100;
    const bool within = std::abs(deviation) <= 10;
    std::printf(
        "cap %lld KiB/s, %lld MiB in parts of 16 MiB: %.0f KiB/s while parts are sent (%.2f s, %+.1f%%) %s; "
        "%.0f KiB/s over the whole upload (%.2f s with its start, the part answers and the completion)\n",
        cap, cappedSize / MiB, rate, capped.sending, deviation,
        !capped.ok ? "UPLOAD FAILED"
        : within   ? "within 10%"
                   : "OUTSIDE 10%",
        cappedSize / KiB / capped.transfer, capped.transfer);
    return multipart.ok && putOk && capped.ok && within ? 0 : 1;
}
