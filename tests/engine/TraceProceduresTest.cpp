// The sp_trace_* procedures as the interpreter calls them: looked up by name, arguments bound,
// strictly typed parameters, OUTPUT trace id and return codes; and the argument binding rules.
#include "Catalog.h"
#include "Session.h"
#include "SqlError.h"
#include "TestSupport.h"
#include "TraceTestSupport.h"
#include "engine/ProcBinding.h"
#include "engine/TraceRegistry.h"
#include "engine/TraceTable.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sqlstandin;
using namespace sqlstandin::trace;
using sqlstandin::trace::test::at;

namespace {

SqlValue intValue(qint64 v) {
    return SqlValue(TypeSpec(TypeId::Int), QVariant(v));
}
SqlValue bigintValue(qint64 v) {
    return SqlValue(TypeSpec(TypeId::BigInt), QVariant(v));
}
SqlValue bitValue(bool v) {
    return SqlValue(TypeSpec(TypeId::Bit), QVariant(qint64(v ? 1 : 0)));
}
SqlValue nvarcharValue(const QString& s) {
    return SqlValue(TypeSpec(TypeId::NVarChar, int(s.size())), QVariant(s));
}
SqlValue varcharValue(const QString& s) {
    return SqlValue(TypeSpec(TypeId::VarChar, int(s.size())), QVariant(s));
}

ProcArgument positional(SqlValue v, bool output = false) {
    return ProcArgument{QString(), std::move(v), output, false};
}
ProcArgument named(const char* name, SqlValue v) {
    return ProcArgument{QLatin1String(name), std::move(v), false, false};
}

// Values keep their type through binding, as binding to sql_variant parameters does.
SqlValue keepType(const SqlValue& v, const TypeSpec&) {
    return v;
}

class NullOutput : public BatchOutput {
public:
    void resultSet(const ResultSet&) override {}
    void message(const ServerMessage&) override {}
    void statementDone(std::uint16_t, std::uint16_t, std::uint64_t) override {}
    void databaseChanged(const QString&, const QString&) override {}
    bool cancelled() override { return false; }
};

class TraceProceduresTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const int id : FCreated) {
            serverTraces().setStatus(id, 0);
            serverTraces().setStatus(id, 2);
        }
    }

    // EXEC @rc = name args; the arguments afterwards hold the OUTPUT values.
    int exec(const char* name, std::vector<ProcArgument>& args) {
        const SystemProcedure* p = findSystemProcedure(QLatin1String(name));
        if (!p) {
            ADD_FAILURE() << name << " not registered";
            return -1;
        }
        std::vector<ProcArgument> bound = bindArgumentsWith(p->name, p->parameters, args, keepType);
        ProcCall call{FSession, FOutput, bound, [](const QString&) {}};
        const int rc = p->run(call);
        for (std::size_t i = 0; i < args.size() && i < bound.size(); ++i)
            if (args[i].output)
                args[i].value = bound[i].value;
        return rc;
    }
    int exec(const char* name, std::vector<ProcArgument>&& args) { return exec(name, args); }

    int errorOf(const char* name, std::vector<ProcArgument> args) {
        try {
            exec(name, args);
        } catch (const SqlError& e) {
            FLastError = e.message().text;
            return e.message().number;
        }
        return 0;
    }

    int createTrace(const QString& file) {
        std::vector<ProcArgument> args{positional(SqlValue::null(TypeSpec(TypeId::Int)), true),
                                       positional(intValue(0)), positional(nvarcharValue(file))};
        EXPECT_EQ(exec("sp_trace_create", args), 0);
        const int id = int(args[0].value.value().toLongLong());
        FCreated.push_back(id);
        return id;
    }

    orvo::test::TempFolder FFolder;
    Catalog FCatalog{FFolder.path()};
    ServerConfig FConfig;
    Session FSession{FCatalog, FConfig, 51};
    NullOutput FOutput;
    std::vector<int> FCreated;
    QString FLastError;
};

TEST_F(TraceProceduresTest, ProceduresAreFoundWhateverTheLetterCase) {
    for (const char* name :
         {"sp_trace_create", "SP_TRACE_SETEVENT", "Sp_Trace_SetFilter", "sp_trace_setstatus"})
        EXPECT_NE(findSystemProcedure(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(findSystemProcedure(QStringLiteral("sp_trace_nothing")), nullptr);
}

TEST_F(TraceProceduresTest, ServerSideTraceFromCreateToClose) {
    const QString file = FFolder.file(QStringLiteral("slow"));
    std::vector<ProcArgument> create{positional(SqlValue::null(TypeSpec(TypeId::Int)), true),
                                     positional(intValue(0)), positional(nvarcharValue(file)),
                                     positional(bigintValue(20))};
    ASSERT_EQ(exec("sp_trace_create", create), 0);
    const int id = int(create[0].value.value().toLongLong());
    FCreated.push_back(id);
    ASSERT_GE(id, 1);
    EXPECT_EQ(create[0].value.type().id, TypeId::Int);

    for (const int column : {col::TextData, col::Duration, col::LoginName})
        EXPECT_EQ(exec("sp_trace_setevent", {positional(intValue(id)), positional(intValue(12)),
                                             positional(intValue(column)), positional(bitValue(true))}),
                  0);
    EXPECT_EQ(exec("sp_trace_setfilter",
                   {named("@traceid", intValue(id)), named("@columnid", intValue(13)),
                    named("@logical_operator", intValue(0)), named("@comparison_operator", intValue(4)),
                    named("@value", bigintValue(10000))}),
              0);
    EXPECT_EQ(exec("sp_trace_setstatus", {positional(intValue(id)), positional(intValue(1))}), 0);

    recordBatchCompleted(test::batch(QStringLiteral("SELECT quick"), 50));
    recordBatchCompleted(test::batch(QStringLiteral("SELECT slow"), 2000000));
    const ResultSet rs = readTraceTable(file + QStringLiteral(".trc"), std::nullopt);
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][at(col::TextData)].toString(), QStringLiteral("SELECT slow"));
    EXPECT_EQ(rs.rows[0][at(col::LoginName)].toString(), QStringLiteral("sa"));

    const ResultSet traces = sysTracesRows();
    const auto row = std::find_if(traces.rows.begin(), traces.rows.end(),
                                  [&](const Row& r) { return r[0].toInt() == id; });
    ASSERT_NE(row, traces.rows.end());
    EXPECT_EQ((*row)[3].toLongLong(), 20); // max_size

    EXPECT_EQ(exec("sp_trace_setstatus", {positional(intValue(id)), positional(intValue(0))}), 0);
    EXPECT_EQ(exec("sp_trace_setstatus", {positional(intValue(id)), positional(intValue(2))}), 0);
    EXPECT_EQ(exec("sp_trace_setstatus", {positional(intValue(id)), positional(intValue(1))}), 9);
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".trc")));
}

TEST_F(TraceProceduresTest, CreateInAMissingFolderReturns12) {
    std::vector<ProcArgument> args{positional(SqlValue::null(TypeSpec(TypeId::Int)), true),
                                   positional(intValue(0)),
                                   positional(nvarcharValue(FFolder.file(QStringLiteral("missing/trace"))))};
    EXPECT_EQ(exec("sp_trace_create", args), 12);
    EXPECT_TRUE(args[0].value.isNull());
}

TEST_F(TraceProceduresTest, ParametersAreStrictlyTyped) {
    const int id = createTrace(FFolder.file(QStringLiteral("typed")));
    const SqlValue nullId = SqlValue::null(TypeSpec(TypeId::Int));
    struct Case {
        const char* procedure;
        std::vector<ProcArgument> args;
        const char* message;
    };
    const std::vector<Case> cases{
        {"sp_trace_create",
         {positional(nullId, true), positional(intValue(0)),
          positional(nvarcharValue(FFolder.file(QStringLiteral("a")))), positional(intValue(5))},
         "Procedure expects parameter '@maxfilesize' of type 'bigint'."},
        {"sp_trace_create",
         {positional(nullId, true), positional(intValue(0)),
          positional(varcharValue(FFolder.file(QStringLiteral("b"))))},
         "Procedure expects parameter '@tracefile' of type 'nvarchar'."},
        {"sp_trace_create",
         {positional(nullId, true), positional(bigintValue(0)),
          positional(nvarcharValue(FFolder.file(QStringLiteral("c"))))},
         "Procedure expects parameter '@options' of type 'int'."},
        {"sp_trace_setevent",
         {positional(intValue(id)), positional(intValue(12)), positional(intValue(1)),
          positional(intValue(1))},
         "Procedure expects parameter '@on' of type 'bit'."},
        {"sp_trace_setfilter",
         {positional(intValue(id)), positional(intValue(13)), positional(intValue(0)),
          positional(intValue(4)), positional(intValue(10000))},
         "Procedure expects parameter '@value' of type 'bigint'."},
        {"sp_trace_setfilter",
         {positional(intValue(id)), positional(intValue(10)), positional(intValue(0)),
          positional(intValue(6)), positional(varcharValue(QStringLiteral("Orvo%")))},
         "Procedure expects parameter '@value' of type 'nvarchar'."},
        {"sp_trace_setfilter",
         {positional(intValue(id)), positional(intValue(12)), positional(intValue(0)),
          positional(intValue(0)), positional(bigintValue(53))},
         "Procedure expects parameter '@value' of type 'int'."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.procedure, c.args), 214) << c.message;
        EXPECT_EQ(FLastError, QLatin1String(c.message));
    }
    EXPECT_FALSE(QFile::exists(FFolder.file(QStringLiteral("a.trc"))));
}

TEST_F(TraceProceduresTest, NullArgumentsGiveTheirReturnCodes) {
    const int id = createTrace(FFolder.file(QStringLiteral("nulls")));
    const SqlValue null;
    EXPECT_EQ(exec("sp_trace_setstatus", {positional(null), positional(intValue(1))}), 9);
    EXPECT_EQ(exec("sp_trace_setstatus", {positional(intValue(id)), positional(null)}), 8);
    EXPECT_EQ(exec("sp_trace_setevent", {positional(intValue(id)), positional(null), positional(intValue(1)),
                                         positional(bitValue(true))}),
              3);
    // A NULL column turns the event on with no columns, a NULL filter column clears the filters.
    EXPECT_EQ(exec("sp_trace_setevent", {positional(intValue(id)), positional(intValue(12)), positional(null),
                                         positional(bitValue(true))}),
              0);
    EXPECT_EQ(exec("sp_trace_setfilter", {positional(intValue(id)), positional(null), positional(intValue(0)),
                                          positional(intValue(0)), positional(null)}),
              0);
    std::vector<ProcArgument> noFile{positional(SqlValue::null(TypeSpec(TypeId::Int)), true),
                                     positional(intValue(0)), positional(null)};
    EXPECT_EQ(exec("sp_trace_create", noFile), 15);
}

TEST(ProcBinding, BindsPositionalNamedAndDefaultArguments) {
    const std::vector<ProcParameter> params{
        {QStringLiteral("@a"), TypeSpec(TypeId::Int), false, std::nullopt},
        {QStringLiteral("@b"), TypeSpec(TypeId::Int), true, SqlValue::ofInt(7)},
        {QStringLiteral("@c"), TypeSpec(TypeId::Int), false, SqlValue::ofInt(9)},
    };
    const std::vector<ProcArgument> given{positional(intValue(1)), named("@C", intValue(3)),
                                          ProcArgument{QStringLiteral("@b"), SqlValue(), true, true}};
    const std::vector<ProcArgument> bound = bindArgumentsWith(QStringLiteral("p"), params, given, keepType);
    ASSERT_EQ(bound.size(), 3u);
    EXPECT_EQ(bound[0].value.value().toInt(), 1);
    EXPECT_EQ(bound[1].value.value().toInt(), 7); // DEFAULT
    EXPECT_TRUE(bound[1].output);
    EXPECT_EQ(bound[2].value.value().toInt(), 3);
    EXPECT_EQ(bound[2].name, QStringLiteral("@c"));
}

TEST(ProcBinding, RefusesCallsAsSqlServerDoes) {
    const std::vector<ProcParameter> params{
        {QStringLiteral("@a"), TypeSpec(TypeId::Int), false, std::nullopt},
        {QStringLiteral("@b"), TypeSpec(TypeId::Int), false, SqlValue::ofInt(7)},
    };
    struct Case {
        std::vector<ProcArgument> given;
        int number;
        const char* text;
    };
    const std::vector<Case> cases{
        {{}, 201, "Procedure or function 'p' expects parameter '@a', which was not supplied."},
        {{named("@b", intValue(1))},
         201,
         "Procedure or function 'p' expects parameter '@a', which was not supplied."},
        {{ProcArgument{QString(), SqlValue(), false, true}},
         201,
         "Procedure or function 'p' expects parameter '@a', which was not supplied."},
        {{positional(intValue(1)), positional(intValue(2)), positional(intValue(3))},
         8144,
         "Procedure or function p has too many arguments specified."},
        {{named("@x", intValue(1))}, 8145, "@x is not a parameter for procedure p."},
        {{named("@a", intValue(1)), named("@A", intValue(2))},
         8143,
         "Parameter '@A' was supplied multiple times."},
        {{positional(intValue(1), true)},
         8162,
         "The formal parameter \"@a\" was not declared as an OUTPUT parameter, but the actual parameter "
         "passed in "
         "requested output."},
        {{named("@a", intValue(1)), positional(intValue(2))},
         119,
         "Must pass parameter number 2 and subsequent parameters as '@name = value'. After the form '@name = "
         "value' "
         "has been used, all subsequent parameters must be passed in the form '@name = value'."},
    };
    for (const Case& c : cases) {
        try {
            bindArgumentsWith(QStringLiteral("p"), params, c.given, keepType);
            ADD_FAILURE() << c.text << ": bound";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.message().number, c.number) << c.text;
            EXPECT_EQ(e.message().text, QLatin1String(c.text));
        }
    }
}

TEST(ProcBinding, ConvertsGivenValuesButNotDefaults) {
    const std::vector<ProcParameter> params{
        {QStringLiteral("@a"), TypeSpec(TypeId::BigInt), false, std::nullopt},
        {QStringLiteral("@b"), TypeSpec(TypeId::BigInt), false, SqlValue::ofInt(7)},
    };
    int conversions = 0;
    const auto toTarget = [&](const SqlValue& v, const TypeSpec& t) {
        ++conversions;
        return SqlValue(t, v.value());
    };
    const auto bound = bindArgumentsWith(QStringLiteral("p"), params, {positional(intValue(1))}, toTarget);
    EXPECT_EQ(conversions, 1);
    EXPECT_EQ(bound[0].value.type().id, TypeId::BigInt);
    EXPECT_EQ(bound[1].value.type().id, TypeId::Int);
}

} // namespace
