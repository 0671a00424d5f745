// The street shifter's insert of the sample's streets and 20,000 customers into an empty
// destination, against FreeTDS's bsqldb running the same INSERT statements, one per batch, into an
// identical destination on the same stand-in server.
//   streetshift_insert_bench [customers] [rounds]
#include "StandinServer.h"
#include "moStreetShifter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

bool exec(TmoDBManager& AManager, const QString& ASql) {
    if (AManager.ExecQuery(ASql))
        return true;
    fprintf(stderr, "%s: %s\n", qPrintable(ASql), qPrintable(AManager.ConnectionError()));
    return false;
}

// A copy of the sample with empty street tables; both copies continue the same identities.
bool emptyCopy(TmoDBManager& AAdmin, const QString& ADir, const QString& AName) {
    return exec(AAdmin,
                QStringLiteral("RESTORE DATABASE [%1] FROM DISK = '%2/source.bak' WITH MOVE 'kxSQL_dat' "
                               "TO '%2/%1.mdf', MOVE 'kxSQL_log' TO '%2/%1_log.ldf'")
                    .arg(AName, ADir)) &&
           exec(AAdmin,
                QStringLiteral("USE [%1] DELETE FROM Customer DELETE FROM Street DELETE FROM StreetNames "
                               "DELETE FROM Suburb DELETE FROM GridRef USE master")
                    .arg(AName));
}

// More customers than the sample holds: copies of its active ones on its streets.
void addCustomers(TStreetsDatastore& AData, int ATotal) {
    TCustomerList* list = AData.CustomerList();
    const int original = list->Count();
    const int streets = AData.StreetsLists()->Count();
    for (int i = original; i < ATotal; ++i) {
        const TCustomer* model = list->Items(i % original);
        TCustomer* c = list->Add();
        c->SetInvLink(100000 + i);
        c->SetTELEPHONE(QStringLiteral("021%1").arg(6000000 + i));
        c->SetLASTNAME(model->LASTNAME());
        c->SetFIRSTNAME(model->FIRSTNAME());
        c->SetemailAddress(QStringLiteral("bench%1@example.com").arg(i));
        c->SetSTREETNO(QString::number(i % 150 + 1));
        c->SetStreetLink(i % 10 == 3 ? 0 : AData.StreetsLists()->Items(i % streets)->ID());
        c->SetDESCRIPTN(model->DESCRIPTN());
        c->SetNOTES(model->NOTES());
        c->SetACTIVE(true);
        c->SetCell(model->Cell());
    }
    list->RebuildIndex();
}

// The statements the shifter sent, in its order, each followed by "go".
QByteArray script(const TStreetShifter& AShifter) {
    const TStreetsDatastore& data = *AShifter.Datastore();
    QStringList batches;
    for (const TGridRef* g : *data.GridRefList())
        batches << AShifter.GridRefInsertSQL(*g);
    for (const TSuburb* s : *data.SuburbList())
        batches << AShifter.SuburbInsertSQL(*s);
    batches << QStringLiteral("ALTER TABLE [StreetNames] DISABLE TRIGGER [AddStreetName]");
    for (const TStreetNames* n : *data.StreetNamesList())
        batches << AShifter.StreetNameInsertSQL(*n);
    batches << QStringLiteral("ALTER TABLE [StreetNames] ENABLE TRIGGER [AddStreetName]");
    for (const TStreet* s : *data.StreetsLists())
        batches << AShifter.StreetInsertSQL(data.StreetNamesList()->Find(s->StreetRef())->NewID, *s,
                                            data.GridRefList()->Find(s->GridRefLink())->NewID,
                                            data.SuburbList()->Find(s->SuburbRef())->NewID);
    for (const TCustomer* c : *data.CustomerList()) {
        const TStreet* street = c->StreetLink() > 0 ? data.StreetsLists()->Find(c->StreetLink()) : nullptr;
        batches << AShifter.CustomerInsertSQL(*c, street ? street->NewID : 0);
    }
    return (batches.join(QStringLiteral("\ngo\n")) + QStringLiteral("\ngo\n")).toUtf8();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int customers = argc > 1 ? QString::fromUtf8(argv[1]).toInt() : 20000;
    const int rounds = argc > 2 ? std::max(1, QString::fromUtf8(argv[2]).toInt()) : 2;
    QTemporaryDir work;
    // The sample's enciphered settings need a key; the server reads it from the settings file.
    const QString settings = work.filePath(QStringLiteral("tools.ini"));
    if (QFile file(settings);
        !file.open(QIODevice::WriteOnly) || file.write("[Orvo]\nQVTCipherKey=Bench\n") < 0)
        return 1;
    qputenv("ORVO_TOOLS_CONFIG", QFile::encodeName(settings));
    orvo::test::StandinServer server;
    QString error;
    if (!server.createSample(QStringLiteral("kxSQL"), 200, &error) || !server.start(&error)) {
        fprintf(stderr, "stand-in: %s\n", qPrintable(error));
        return 1;
    }
    TmoDBManager admin;
    admin.SetConnectionString(server.oledbConnectionString(QStringLiteral("master")));
    admin.Initialise();
    const QString dir = server.dataDir();
    if (!exec(admin, QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1/source.bak' WITH FORMAT").arg(dir)))
        return 1;

    // Each round inserts into fresh copies; the copies continue the same identities, so the script
    // written from the first round's identities fits every round. The machine is shared: the best
    // round of each side counts.
    QFile sql(work.filePath(QStringLiteral("inserts.sql")));
    double ours = 1e300;
    double theirs = 1e300;
    int rows = 0;
    std::unique_ptr<TStreetShifter> shifter;
    for (int round = 1; round <= rounds; ++round) {
        const QString mine = QStringLiteral("kxShifter%1").arg(round);
        const QString other = QStringLiteral("kxBsqldb%1").arg(round);
        if (!emptyCopy(admin, dir, mine) || !emptyCopy(admin, dir, other))
            return 1;
        shifter = std::make_unique<TStreetShifter>();
        shifter->SetUseCustomers(true);
        shifter->Initialise(server.oledbConnectionString(QStringLiteral("kxSQL")),
                            server.oledbConnectionString(mine));
        shifter->LoadData();
        addCustomers(*shifter->Datastore(), customers);
        const TStreetsDatastore& data = *shifter->Datastore();
        rows = data.GridRefList()->Count() + data.SuburbList()->Count() + data.StreetNamesList()->Count() +
               data.StreetsLists()->Count() + data.CustomerList()->Count();

        QElapsedTimer timer;
        timer.start();
        QStringList debug;
        shifter->InsertData(debug);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!debug.isEmpty()) {
            fprintf(stderr, "the insert reported: %s\n", qPrintable(debug.first()));
            return 1;
        }
        if (round == 1) {
            sql.open(QIODevice::WriteOnly);
            sql.write(script(*shifter));
            sql.close();
        }
        QProcess bsqldb;
        bsqldb.setStandardOutputFile(QStringLiteral("/dev/null"));
        timer.restart();
        bsqldb.start(QStringLiteral("bsqldb"),
                     {QStringLiteral("-S"), QStringLiteral("%1:%2").arg(server.host()).arg(server.port()),
                      QStringLiteral("-U"), server.user(), QStringLiteral("-P"), server.password(),
                      QStringLiteral("-D"), other, QStringLiteral("-i"), sql.fileName()});
        if (!bsqldb.waitForFinished(-1) || bsqldb.exitCode() != 0) {
            fprintf(stderr, "bsqldb: %s\n", bsqldb.readAllStandardError().left(2000).constData());
            return 1;
        }
        const double bsqldbSeconds = timer.nsecsElapsed() / 1e9;
        printf("round %d: street shifter %.3f s, bsqldb %.3f s\n", round, seconds, bsqldbSeconds);
        fflush(stdout);
        ours = std::min(ours, seconds);
        theirs = std::min(theirs, bsqldbSeconds);
    }
    const TStreetsDatastore& data = *shifter->Datastore();

    printf("rows inserted (grid references, suburbs, street names, streets, customers): %d\n", rows);
    printf("  %d + %d + %d + %d + %d\n", data.GridRefList()->Count(), data.SuburbList()->Count(),
           data.StreetNamesList()->Count(), data.StreetsLists()->Count(), data.CustomerList()->Count());
    printf("street shifter InsertData : %.3f s  %.0f rows/s (best round)\n", ours, rows / ours);
    printf("bsqldb, one batch each    : %.3f s  %.0f rows/s (best round)\n", theirs, rows / theirs);
    printf("time ratio shifter / bsqldb: %.2f (target <= 1.5)\n", ours / theirs);
    return 0;
}
