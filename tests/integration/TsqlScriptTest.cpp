// T-SQL scripts through the ODBC stack (unixODBC and the FreeTDS driver) against the stand-in
// server, each with the transcript SQL Server gives for it: messages with their numbers, result
// sets and row counts in the order they arrive. The scripts live in tsql/*.test:
//
//   ### name of the case
//   first batch (any number of lines)
//   GO
//   second batch
//   >>>
//   expected transcript lines (see OdbcResult::transcript)
//
// An expected "error N" or "info N" line without text matches any text of that number. A case
// whose transcript has "types: ..." lines gets one after each "columns:" line: the type of each
// column as the driver reports it (OdbcResult::typedTranscript). Every case
// runs on a new connection whose current database is a fresh database of its own, on the sample
// server of StandinEnv.
#include "StandinTestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

struct ScriptCase {
    QString file;
    QString name;
    QStringList batches;
    QStringList expected;
};

std::vector<ScriptCase> loadCases(const QString& path) {
    QFile f(path);
    std::vector<ScriptCase> cases;
    if (!f.open(QIODevice::ReadOnly))
        return cases;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    ScriptCase* c = nullptr;
    bool inExpected = false;
    QStringList batch;
    auto closeBatch = [&] {
        if (c && !batch.join(QString()).trimmed().isEmpty())
            c->batches << batch.join(u'\n');
        batch.clear();
    };
    for (const QString& raw : lines) {
        const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        if (line.startsWith(QStringLiteral("### "))) {
            closeBatch();
            cases.push_back(ScriptCase{QFileInfo(path).fileName(), line.mid(4).trimmed(), {}, {}});
            c = &cases.back();
            inExpected = false;
        } else if (!c) {
            continue; // the file's own comments before the first case
        } else if (line == u">>>") {
            closeBatch();
            inExpected = true;
        } else if (inExpected) {
            if (!line.trimmed().isEmpty())
                c->expected << line.trimmed();
        } else if (line.trimmed().compare(u"GO", Qt::CaseInsensitive) == 0) {
            closeBatch();
        } else {
            batch << line;
        }
    }
    closeBatch();
    return cases;
}

bool lineMatches(const QString& expected, const QString& actual) {
    static const QRegularExpression bare(QStringLiteral(R"(^(error|info) (-?\d+)$)"));
    const auto m = bare.match(expected);
    if (m.hasMatch())
        return actual.startsWith(expected + u':');
    return expected == actual;
}

QString describe(const QStringList& expected, const QStringList& actual) {
    return QStringLiteral("expected:\n  %1\nactual:\n  %2")
        .arg(expected.join(QStringLiteral("\n  ")), actual.join(QStringLiteral("\n  ")));
}

class TsqlScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }

    void runCase(const ScriptCase& c, int number) {
        const QString database = QStringLiteral("script_%1").arg(number);
        auto admin = env().odbc();
        ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE [%1]").arg(database)).ok)
            << c.name.toStdString();
        QStringList actual;
        {
            auto db = env().odbc(database);
            const bool typed = std::any_of(c.expected.begin(), c.expected.end(),
                                           [](const QString& l) { return l.startsWith(u"types: "); });
            for (const QString& batch : c.batches) {
                const OdbcResult r = db->exec(batch, 30);
                actual << (typed ? r.typedTranscript : r.transcript);
            }
        }
        admin->exec(QStringLiteral("DROP DATABASE [%1]").arg(database));
        bool same = actual.size() == c.expected.size();
        for (qsizetype i = 0; same && i < actual.size(); ++i)
            same = lineMatches(c.expected[i], actual[i]);
        EXPECT_TRUE(same) << c.file.toStdString() << ": " << c.name.toStdString() << "\n"
                          << describe(c.expected, actual).toStdString();
    }
};

} // namespace

TEST_F(TsqlScripts, EveryScriptGivesTheServersTranscript) {
    const QDir dir(QStringLiteral(ORVO_TSQL_SCRIPT_DIR));
    const QStringList files = dir.entryList({QStringLiteral("*.test")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    int number = 0;
    // ORVO_TSQL_SCRIPT=name.test runs that file alone (while working on one feature).
    const QString only = qEnvironmentVariable("ORVO_TSQL_SCRIPT");
    for (const QString& file : files) {
        if (!only.isEmpty() && file != only)
            continue;
        const auto cases = loadCases(dir.filePath(file));
        EXPECT_FALSE(cases.empty()) << file.toStdString();
        for (const ScriptCase& c : cases)
            runCase(c, ++number);
    }
}
