// A health-check run on the sample database: every starter definition, the size check and the
// integrity check timed one by one, then a whole run on the run thread (report included).
//   healthcheck_run_bench [rows per transactional table, default 20000]
#include "StandinServer.h"
#include "moOrvoAnalysisHardcoded.h"
#include "moOrvoAnalysisRuntime.h"
#include "moOrvoAnalysisTypes.h"

#include "database/moOrvoDBManager.h"
#include "platform/Settings.h"
#include "runtime/moFileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {
bool writeText(const QString& AFile, const QByteArray& AText) {
    QFile file(AFile);
    return file.open(QIODevice::WriteOnly) && file.write(AText) == AText.size();
}

void report(const char* AName, qint64 AMs, const TAnalysisData* AResult, const QString& AError = {}) {
    std::printf("%-45s %7lld ms  %s\n", AName, static_cast<long long>(AMs),
                AError.isEmpty() ? (AResult && AResult->Failed ? "failed" : "passed") : qPrintable(AError));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20000;
    QTemporaryDir temp;
    const QString ini = temp.filePath(QStringLiteral("tools.ini"));
    writeText(ini,
              "[Orvo]\nQVTCipherKey=BenchCipherKey2026\n[HealthCheck]\nDefinitionPassPhrase=bench0phrase\n");
    qputenv("ORVO_TOOLS_CONFIG", ini.toLocal8Bit());
    orvo::settings::reload();

    orvo::test::StandinServer server;
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!server.createSample(QStringLiteral("kxSQL"), rows, &error) || !server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("sample database, %lld rows per transactional table: created in %lld ms\n",
                static_cast<long long>(rows), static_cast<long long>(clock.elapsed()));
    QString connection = server.oledbConnectionString(QStringLiteral("kxSQL"));
    connection.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("\""), QLatin1String("\\\""));
    const QString reg = temp.filePath(QStringLiteral("orvo.reg"));
    writeText(
        reg, ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\r\n\"MSDE-ConnectionString\"=\"" +
              connection + "\"\r\n")
                 .toUtf8());
    qputenv("ORVO_REGISTRY_FILE", reg.toLocal8Bit());
    orvo::settings::setOverride(QString::fromLatin1(AdminUserSetting), server.user());
    orvo::settings::setOverride(QString::fromLatin1(AdminPasswordSetting), server.password());

    QStringList files;
    QStringList sources =
        moGetDirectoryList(QStringLiteral(HC_DEFINITIONS_DIR), QStringLiteral("*.xml"), true);
    sources.sort();
    for (const QString& source : sources) {
        QFile in(source);
        in.open(QIODevice::ReadOnly);
        TAnalysisConfig definition;
        definition.FromXML(in.readAll());
        files << temp.filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".mo"));
        definition.SaveToFile(files.last(), error);
    }

    TmoOrvoDBManager manager;
    manager.Initialise();
    manager.CheckConnection();
    qint64 total = 0;
    TAnalysisConfig definition;
    for (const QString& file : files) {
        definition.LoadFromFile(file, error);
        clock.restart();
        try {
            const TAnalysisData result = definition.Execute(&manager);
            total += clock.elapsed();
            report(qPrintable(definition.Title()), clock.elapsed(), &result);
        } catch (const std::exception& e) {
            report(qPrintable(definition.Title()), clock.elapsed(), nullptr, QString::fromUtf8(e.what()));
        }
    }
    for (const auto& [name, analysis] : {std::pair{FileSizeCheckTitle, &FileSizeCheckAnalysis},
                                         std::pair{IntegrityCheckTitle, &IntegrityCheckAnalysis}}) {
        TAnalysisData result;
        clock.restart();
        try {
            analysis(result);
            total += clock.elapsed();
            report(name, clock.elapsed(), &result);
        } catch (const std::exception& e) {
            report(name, clock.elapsed(), nullptr, QString::fromUtf8(e.what()));
        }
    }
    std::printf("%-45s %7lld ms\n", "sum of the analyses", static_cast<long long>(total));
    FreeAnalysisDBManager();

    TOrvoAnalysisThread run;
    run.OnOpenReport = [](const QString&) {};
    run.Initialize(temp.filePath(QStringLiteral("report.htm")), {}, {}, false, true, true, files);
    clock.restart();
    run.Start();
    run.WaitFor();
    std::printf("%-45s %7lld ms  (%lld results, %lld errors, report %lld bytes)\n",
                "whole run on the run thread", static_cast<long long>(clock.elapsed()),
                static_cast<long long>(run.Results().size()), static_cast<long long>(run.ErrorList().size()),
                static_cast<long long>(QFileInfo(temp.filePath(QStringLiteral("report.htm"))).size()));
    FreeAnalysisDBManager();
    return 0;
}
