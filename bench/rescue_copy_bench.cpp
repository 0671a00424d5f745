// The rescue tool's copy of the sample database into a blank database (the copy thread, every
// statement as the tool sends it) against the same rows moved with FreeTDS's bsqldb running one
// plain INSERT ... SELECT per table into a second blank database, on the same stand-in server.
//   rescue_copy_bench [rows per transactional table, default 20000]
#include "StandinServer.h"
#include "database/moDatabaseManager.h"
#include "moOrvoDatabaseDataCopyThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <mutex>

namespace {

bool createBlank(const QString& ADataDir, const QString& AName) {
    QProcess p;
    p.start(orvo::test::StandinServer::binaryPath(),
            {QStringLiteral("--data"), ADataDir, QStringLiteral("--create-blank"), AName});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The plain statements: per table, its columns listed, identity values kept, constraints and
// triggers of the destination off beforehand (not timed).
QString plainScript(TmoDBManager& AManager, QString& APrepare) {
    TmoDBManager::TQueryPtr set;
    AManager.OpenQuery(
        QStringLiteral("SELECT t.name AS tname, c.name AS cname, c.is_identity AS ident FROM "
                       "kxSQL.sys.tables t JOIN kxSQL.sys.columns c ON c.object_id = t.object_id "
                       "WHERE c.is_computed = 0 ORDER BY t.name, c.column_id"),
        set);
    QMap<QString, QStringList> columns;
    QSet<QString> identity;
    for (set->First(); !set->Eof(); set->Next()) {
        const QString table = set->FieldByName(QStringLiteral("tname")).AsString();
        columns[table] << QLatin1Char('[') + set->FieldByName(QStringLiteral("cname")).AsString() +
                              QLatin1Char(']');
        if (set->FieldByName(QStringLiteral("ident")).AsInteger() != 0)
            identity.insert(table);
    }
    APrepare =
        QStringLiteral("USE kxSQLPlain\nEXEC sp_MSForEachTable 'ALTER TABLE ? NOCHECK CONSTRAINT ALL'\n"
                       "EXEC sp_MSForEachTable 'ALTER TABLE ? DISABLE TRIGGER ALL'\ngo\n");
    QString script = QStringLiteral("USE kxSQLPlain\ngo\n");
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        const QString list = it.value().join(QStringLiteral(", "));
        const bool ident = identity.contains(it.key());
        if (ident)
            script += QStringLiteral("SET IDENTITY_INSERT [dbo].[%1] ON\n").arg(it.key());
        script += QStringLiteral("INSERT INTO kxSQLPlain.[dbo].[%1] (%2) SELECT %2 FROM kxSQL.[dbo].[%1]\n")
                      .arg(it.key(), list);
        if (ident)
            script += QStringLiteral("SET IDENTITY_INSERT [dbo].[%1] OFF\n").arg(it.key());
        script += QStringLiteral("go\n");
    }
    return script;
}

double runBsqldb(const orvo::test::StandinServer& AServer, const QString& AFile) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TDSHOST"), AServer.host());
    env.insert(QStringLiteral("TDSPORT"), QString::number(AServer.port()));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("bsqldb"),
            {QStringLiteral("-S"), QStringLiteral("standin"), QStringLiteral("-U"), AServer.user(),
             QStringLiteral("-P"), AServer.password(), QStringLiteral("-i"), AFile});
    p.waitForFinished(-1);
    const double seconds = timer.elapsed() / 1000.0;
    const QByteArray errors = p.readAllStandardError();
    // bsqldb reports row counts on standard error too; only server messages matter here.
    if (errors.contains("Msg "))
        std::fprintf(stderr, "bsqldb: %s\n", errors.left(2000).constData());
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20000;
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("tools.ini"));
    QFile iniFile(ini);
    if (!iniFile.open(QIODevice::WriteOnly))
        return 1;
    iniFile.write("[Orvo]\nQVTCipherKey=Bench7Cipher3Key\n");
    iniFile.close();
    qputenv("ORVO_TOOLS_CONFIG", ini.toLocal8Bit());

    orvo::test::StandinServer::Options options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(options.dataDir);
    orvo::test::StandinServer server(options);
    QString error;
    if (!server.createSample(QStringLiteral("kxSQL"), rows, &error) ||
        !createBlank(options.dataDir, QStringLiteral("kxSQLBlank")) ||
        !createBlank(options.dataDir, QStringLiteral("kxSQLPlain")) || !server.start(&error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString registry = dir.filePath(QStringLiteral("orvo.reg"));
    QFile reg(registry);
    if (!reg.open(QIODevice::WriteOnly))
        return 1;
    QString value = server.oledbConnectionString(QStringLiteral("master"));
    value.replace(QLatin1String("\""), QLatin1String("\\\""));
    reg.write(QStringLiteral("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\r\n"
                             "\"MSDE-ConnectionString\"=\"%1\"\r\n")
                  .arg(value)
                  .toUtf8());
    reg.close();
    qputenv("ORVO_REGISTRY_FILE", registry.toLocal8Bit());

    // The copy thread, as the window starts it for an attached blank database.
    std::mutex mutex;
    int errors = 0;
    bool clean = false;
    auto* thread = new TOrvoDatabaseCopyThread;
    thread->SetBlankDatabaseMode(TBlankDatabaseMode::bdmAttached);
    thread->SetSourceDatabaseName(QStringLiteral("kxSQL"));
    thread->SetBlankDatabaseName(QStringLiteral("kxSQLBlank"));
    thread->LogMessage = [&](orvo::TThread*, TMessageEventType AType, const QString& AMessage) {
        std::lock_guard lock(mutex);
        errors += AType == TMessageEventType::metError ? 1 : 0;
        clean |= AMessage.startsWith(QStringLiteral("No missmatches found"));
    };
    thread->AskQuestion = [](const QString&, const QString&, std::uint8_t, int) {
        return 7; /* IDNO */
    };
    QElapsedTimer timer;
    timer.start();
    thread->Start();
    thread->WaitFor();
    const double toolSeconds = timer.elapsed() / 1000.0;
    delete thread;

    TmoDBManager manager;
    manager.SetConnectionString(server.oledbConnectionString(QStringLiteral("master")));
    manager.Initialise();
    QString prepare;
    const QString script = plainScript(manager, prepare);
    const QString prepareFile = dir.filePath(QStringLiteral("prepare.sql"));
    const QString scriptFile = dir.filePath(QStringLiteral("plain.sql"));
    for (const auto& [file, text] : {std::pair{prepareFile, prepare}, std::pair{scriptFile, script}}) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(text.toUtf8());
    }
    runBsqldb(server, prepareFile);
    const double plainSeconds = runBsqldb(server, scriptFile);
    const QVariant copied = manager.GetValue(QStringLiteral("SELECT COUNT(*) AS n FROM kxSQLBlank..LINEITEM"),
                                             QStringLiteral("n"));
    const QVariant plain = manager.GetValue(QStringLiteral("SELECT COUNT(*) AS n FROM kxSQLPlain..LINEITEM"),
                                            QStringLiteral("n"));

    std::printf("sample rows per transactional table: %lld\n", static_cast<long long>(rows));
    std::printf("rescue copy (prepare, insert, enable, row check): %.2f s, error lines %d, row check %s, "
                "LINEITEM rows %s\n",
                toolSeconds, errors, clean ? "clean" : "MISMATCH", qPrintable(copied.toString()));
    std::printf("bsqldb plain INSERT ... SELECT per table:         %.2f s, LINEITEM rows %s\n", plainSeconds,
                qPrintable(plain.toString()));
    std::printf("ratio rescue copy / plain inserts: %.2f\n",
                plainSeconds > 0 ? toolSeconds / plainSeconds : 0.0);
    return clean && errors == 0 ? 0 : 1;
}
