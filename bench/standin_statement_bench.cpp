// Statements per second against the stand-in server through the suite's ODBC layer: single-row
// INSERTs in autocommit and inside one transaction, and key lookups (one SELECT by primary key each).
// Each statement is one round trip, as a client sends it. The environment variable ORVO_SQLSTANDIN
// points it at another server binary (a build of an older version, to compare).
//   standin_statement_bench [statements=2000] [repetitions=3]
#include "BenchProcess.h"
#include "database/moDatabaseManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>

namespace {

// Runs `count` statements made by `statement` and gives statements per second; 0 on a failure.
double perSecond(int count, const std::function<bool(int)>& statement) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        if (!statement(i)) {
            std::fprintf(stderr, "statement %d failed\n", i);
            return 0;
        }
    return count / (double(timer.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromUtf8(argv[1]).toInt() : 2000;
    const int repetitions = argc > 2 ? QString::fromUtf8(argv[2]).toInt() : 3;
    QTemporaryDir work;
    orvo::test::StandinServer server;
    if (!orvo::bench::startSample(server, work, 10))
        return 1;
    std::printf("server: %s\n", qPrintable(orvo::test::StandinServer::binaryPath()));
    TmoDBManager db;
    db.SetConnectionString(server.oledbConnectionString(QStringLiteral("Orvo")));
    db.Initialise();
    if (!db.Connect(false)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(db.ConnectionError()));
        return 1;
    }
    std::vector<double> autocommit, oneTransaction, lookups;
    int next = 0;
    for (int r = 0; r < repetitions; ++r) {
        db.ExecQuery(QStringLiteral("IF OBJECT_ID('bench_rows') IS NOT NULL DROP TABLE bench_rows"));
        db.ExecQuery(QStringLiteral(
            "CREATE TABLE bench_rows (id int PRIMARY KEY, name nvarchar(40), amount decimal(12,2))"));
        const auto insert = [&](int) {
            ++next;
            return db.ExecQuery(
                QStringLiteral("INSERT INTO bench_rows (id, name, amount) VALUES (%1, N'row %1', %2.25)")
                    .arg(next)
                    .arg(next % 1000));
        };
        autocommit.push_back(perSecond(count, insert));
        db.ExecQuery(QStringLiteral("BEGIN TRANSACTION"));
        oneTransaction.push_back(perSecond(count, insert));
        db.ExecQuery(QStringLiteral("COMMIT TRANSACTION"));
        const int first = next - 2 * count + 1;
        lookups.push_back(perSecond(count, [&](int i) {
            TmoDBManager::TQueryPtr set;
            return db.OpenQuery(QStringLiteral("SELECT name, amount FROM bench_rows WHERE id = %1")
                                    .arg(first + (i * 7919) % (2 * count)),
                                set);
        }));
    }
    std::printf("%d statements per figure, median of %d repetitions (one client, one round trip each)\n",
                count, repetitions);
    std::printf("single-row INSERT, autocommit:       %8.0f statements/s\n", orvo::bench::median(autocommit));
    std::printf("single-row INSERT, one transaction:  %8.0f statements/s\n",
                orvo::bench::median(oneTransaction));
    std::printf("key lookup (SELECT by primary key):  %8.0f statements/s\n", orvo::bench::median(lookups));
    return 0;
}
