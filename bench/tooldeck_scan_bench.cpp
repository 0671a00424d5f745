// ToolDeck's start-up scan: a program folder with the two test plug-ins and 200 other shared
// libraries copied from the system's library folder (renamed to "*.so"). Prints the time of the
// whole scan (export tables read, plug-ins loaded and initialized) and checks that none of the
// other libraries was loaded.
//   tooldeck_scan_bench [library folder]   (default /usr/lib/x86_64-linux-gnu)
#include "platform/AppFolder.h"
#include "tooldeck/moDLLTools.h"
#include "tooldeck/moToolDeckPluginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

using namespace orvo::tooldeck;

namespace {

bool isElf(const QString& APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f"
                                                                        "ELF",
                                                                        4);
}

bool isLoaded(const QString& APath) {
    void* handle = ::dlopen(QFile::encodeName(APath).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

double median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString source =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/x86_64-linux-gnu");
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    for (const char* plugin : {"TestToolA.so", "TestToolB.so"})
        QFile::copy(QStringLiteral(TOOLDECK_FIXTURE_DIR "/") + QLatin1String(plugin),
                    folder.filePath(QLatin1String(plugin)));
    QStringList others;
    qint64 bytes = 0;
    const QFileInfoList candidates =
        QDir(source).entryInfoList({QStringLiteral("*.so*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : candidates) {
        if (others.size() == 200)
            break;
        if (!isElf(info.filePath()))
            continue;
        const QString target = folder.filePath(info.fileName() + QStringLiteral(".so"));
        if (QFile::copy(info.filePath(), target)) {
            others << target;
            bytes += info.size();
        }
    }
    std::printf("folder: 2 test plug-ins + %lld other libraries (%.1f MB) from %s\n",
                static_cast<long long>(others.size()), bytes / 1048576.0, qPrintable(source));
    orvo::appfolder::setApplicationFolder(folder.path());

    // Export tables only (what every non-plug-in costs).
    std::vector<double> readTimes;
    qsizetype names = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        names = 0;
        for (const QString& file : others) {
            QStringList list;
            try {
                ListDLLExportsEx(file, list);
            } catch (const std::exception&) {
            }
            names += list.size();
        }
        readTimes.push_back(timer.nsecsElapsed() / 1e6);
    }

    // The whole start-up scan; the first run also loads the two plug-ins.
    std::vector<double> scanTimes;
    int kept = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        InitializePluginManager();
        scanTimes.push_back(timer.nsecsElapsed() / 1e6);
        kept = GlobalPluginManager->Plugins().Count();
        FreePluginManager();
    }
    const auto loaded = std::count_if(others.begin(), others.end(), isLoaded);

    std::printf("export tables of the %lld other libraries: %lld names, median %.1f ms (first %.1f ms)\n",
                static_cast<long long>(others.size()), static_cast<long long>(names), median(readTimes),
                readTimes[0]);
    std::printf("start-up scan: first %.1f ms, median of 5 %.1f ms (target < 100 ms); plug-ins kept: %d\n",
                scanTimes[0], median(scanTimes), kept);
    std::printf("other libraries loaded by the scan: %lld\n", static_cast<long long>(loaded));
    return kept == 2 && loaded == 0 ? 0 : 1;
}
