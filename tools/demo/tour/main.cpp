// ToolDeck's guided run for `./run tooldeck` without a display: the real host window with the
// plug-ins of this program's folder, authorized with the day's code, each tool opened through the
// Tools menu with one action driven in it, a screenshot of each window and a record of what each
// showed ("tour.json") in the output folder. Not installed.
//
//   tooldeck-tour OUTPUT_FOLDER --street-destination DATABASE
//   ORVO_TOUR_CODE   the authorization code to type (what tooldeck-authcode printed)
//
// Exit status: 0 when every tool opened and its action gave a result, 1 otherwise, 2 on wrong
// arguments.
#include "TourDriver.h"
#include "TourSteps.h"
#include "database/moOrvoRegistry.h"
#include "platform/Clock.h"
#include "runtime/moLogging.h"
#include "tooldeck/FAuthorization.h"
#include "tooldeck/FMain.h"
#include "tooldeck/moToolDeckPluginManager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdio>

namespace {

const QStringList kTools = {QStringLiteral("Database Recovery"), QStringLiteral("Orvo Analysis"),
                            QStringLiteral("Street Shifter"), QStringLiteral("Trace Watch Plugin"),
                            QStringLiteral("Grid Exporter")};

// Streets with their names and suburbs: every street once, so the count is the table's. The pause
// makes the batch last longer than the trace's filter (10 ms), so that the trace shows it.
const QString kQuery =
    QStringLiteral("WAITFOR DELAY '00:00:00.050'\n"
                   "SELECT s.ID, n.STREET, s.LOWERBOUND, s.UPPERBOUND, b.SUBURB, b.POSTCODE, s.GRIDREF\n"
                   "FROM Street s\n"
                   "LEFT JOIN StreetNames n ON n.ID = s.StreetRef\n"
                   "LEFT JOIN Suburb b ON b.ID = s.SuburbRef\n"
                   "ORDER BY s.ID");

// The product's connection string with another database.
QString withDatabase(QString AConnection, const QString& ADatabase) {
    static const QRegularExpression catalog(QStringLiteral("(Initial Catalog=)[^;]*"),
                                            QRegularExpression::CaseInsensitiveOption);
    return AConnection.replace(catalog, QStringLiteral("\\1") + ADatabase);
}

QJsonObject runTour(tour::TTourDriver& ADriver, const QString& ADestination) {
    QJsonArray steps;
    QJsonObject trace = tour::StartTrace(ADriver);
    steps.append(tour::RunIntegrityCheck(ADriver));
    steps.append(tour::RunAnalysis(ADriver));
    const QString source = OrvoReg_MSDEConnectionString();
    steps.append(tour::RunStreetLoad(ADriver, source, withDatabase(source, ADestination)));
    steps.append(tour::RunQuery(ADriver, kQuery));
    // Last, so that it shows the batches the other tools sent.
    tour::ShowTrace(ADriver, trace);
    steps.append(trace);
    return QJsonObject{{QStringLiteral("steps"), steps}};
}

} // namespace

int main(int argc, char** argv) {
    DebugOutputPrefix = QStringLiteral("TOOLDECK");
    DebugToSynLog = true;
    orvo::clock::settleLocalZone();
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption destinationOption(QStringLiteral("street-destination"),
                                               QStringLiteral("The street shifter's destination database."),
                                               QStringLiteral("database"));
    parser.addOption(destinationOption);
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Where the screenshots go."));
    parser.process(application);
    if (parser.positionalArguments().size() != 1 || !parser.isSet(destinationOption)) {
        std::fprintf(stderr, "usage: tooldeck-tour OUTPUT_FOLDER --street-destination DATABASE\n");
        return 2;
    }
    const QDir folder(parser.positionalArguments().first());
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "tooldeck-tour: cannot create %s\n", qPrintable(folder.path()));
        return 2;
    }

    QJsonObject result;
    {
        orvo::tooldeck::InitializePluginManager();
        orvo::tooldeck::TfrmMain main;
        orvo::tooldeck::TfrmAuthentication authentication;
        main.SetAuthenticationDialog(&authentication);
        // Room for the grids: the tools open maximized inside this window.
        main.resize(1180, 760);
        tour::TTourDriver driver(main, folder, qEnvironmentVariable("ORVO_TOUR_CODE"));
        if (driver.Start(static_cast<int>(kTools.size()))) {
            result = runTour(driver, parser.value(destinationOption));
        } else {
            result[QStringLiteral("error")] = QStringLiteral("ToolDeck was not authorized");
        }
        result[QStringLiteral("tools")] = QJsonArray::fromStringList(driver.ToolNames());
        result[QStringLiteral("messageBoxes")] = QJsonArray::fromStringList(driver.Boxes());
        // The tools' windows go while the host's window and the application still exist.
        orvo::tooldeck::FreePluginManager();
    }

    bool ok = !result.contains(QStringLiteral("error"));
    for (const QJsonValue step : result[QStringLiteral("steps")].toArray()) {
        const QJsonObject s = step.toObject();
        ok = ok && s[QStringLiteral("ok")].toBool();
        std::printf("%-20s %-24s %s\n", qPrintable(s[QStringLiteral("tool")].toString()),
                    qPrintable(s[QStringLiteral("action")].toString()),
                    s[QStringLiteral("ok")].toBool()
                        ? "done"
                        : qPrintable(QStringLiteral("FAILED: ") + s[QStringLiteral("error")].toString()));
    }
    ok = ok && result[QStringLiteral("steps")].toArray().size() == kTools.size();
    QFile record(folder.filePath(QStringLiteral("tour.json")));
    if (!record.open(QIODevice::WriteOnly) || record.write(QJsonDocument(result).toJson()) < 0)
        ok = false;
    return ok ? 0 : 1;
}
