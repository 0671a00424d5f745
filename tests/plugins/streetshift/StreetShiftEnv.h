#pragma once
// One stand-in server for the street shifter's tests: the sample database kxSQL as the source and
// empty destinations restored from it on demand, at any compatibility level the server allows
// (80 and 100).
#include "OdbcClient.h"
#include "StandinServer.h"
#include "TestSupport.h"

#include <memory>

namespace orvo::test {

class StreetShiftEnv {
public:
    static StreetShiftEnv& start();
    static void stop();

    StandinServer& server() { return *FServer; }
    QString folder() const { return FFolder->path(); }
    // A copy of the sample whose five street tables are empty (identities continue past the
    // sample's, so copied rows get identifiers that differ from the source's).
    QString emptyDestination(const QString& AName, int ALevel = 100);
    std::unique_ptr<OdbcClient> odbc(const QString& ADatabase);
    QString oledb(const QString& ADatabase) const { return FServer->oledbConnectionString(ADatabase); }
    // Runs FreeTDS's bsqldb on the script against the database.
    QString bsqldb(const QString& ADatabase, const QString& AScriptFile);

private:
    std::unique_ptr<TempFolder> FFolder;
    std::unique_ptr<StandinServer> FServer;
    bool FBackupMade = false;
};

// Runs the statement and returns the first column of the first row as text ("" when none).
QString scalar(OdbcClient& AClient, const QString& ASql);

} // namespace orvo::test
