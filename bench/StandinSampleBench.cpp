// Times the creation of the stand-in server's sample Orvo database at a given size.
// Usage: standin_sample_bench [megabytes=1024] [folder=a temporary one]
#include "Catalog.h"
#include "SampleDatabase.h"

#include "platform/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    orvo::settings::setOverride(QStringLiteral("Orvo/QVTCipherKey"), QStringLiteral("bench-key"));
    sqlstandin::Catalog catalog(folder);
    QString error;
    if (!catalog.open(&error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    sqlstandin::SampleOptions options;
    options.name = QStringLiteral("kxSQL_bench");
    // About 1,200 rows per table per MB (measured on the sample's row shapes).
    options.rows = megabytes * 1200;
    QElapsedTimer timer;
    timer.start();
    if (!sqlstandin::createSampleDatabase(catalog, options, &error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double seconds = double(timer.elapsed()) / 1000.0;
    const double mb = double(QFileInfo(catalog.find(options.name)->dataPath).size()) / (1024.0 * 1024.0);
    printf("sample database: %lld rows per table, %.1f MB in %.1f s (%.1f MB/s)\n",
           static_cast<long long>(options.rows), mb, seconds, mb / seconds);
    return 0;
}
