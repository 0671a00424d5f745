// sp_datatype_info (SQLGetTypeInfo) and sp_server_info: the server's types as ODBC describes them
// and the attributes an ODBC driver asks the server about.
#include "ServerConfig.h"
#include "engine/CatalogProcSupport.h"
#include "engine/CatalogProcedures.h"
#include "engine/OdbcTypes.h"

namespace sqlstandin::catalogproc {

namespace {

const char* const Sysname = "nvarchar(128)";

QVariant latin(const char* text) {
    return text ? QVariant(QLatin1String(text)) : QVariant();
}

enum TypeInfoArg { TDataType, TOdbcVer };

// sp_datatype_info_100, what drivers call for servers from SQL Server 2008 on, gives the date and
// time types their own codes: date SQL_TYPE_DATE, time SQL_SS_TIME2, datetime2 SQL_TYPE_TIMESTAMP.
struct DateCodes {
    int dataType, sqlDataType, dateTimeSub;
};

std::optional<DateCodes> dateCodes100(const char* typeName) {
    const QLatin1String name(typeName);
    if (name == QLatin1String("date"))
        return DateCodes{91, 9, 1};
    if (name == QLatin1String("time"))
        return DateCodes{-154, -154, 0};
    if (name == QLatin1String("datetime2"))
        return DateCodes{93, 9, 3};
    return std::nullopt;
}

int datatypeInfo(ProcCall& call, bool v100) {
    ResultSet rs = resultWithColumns({{"TYPE_NAME", Sysname},
                                      {"DATA_TYPE", "smallint"},
                                      {"PRECISION", "int"},
                                      {"LITERAL_PREFIX", "varchar(32)"},
                                      {"LITERAL_SUFFIX", "varchar(32)"},
                                      {"CREATE_PARAMS", "varchar(32)"},
                                      {"NULLABLE", "smallint"},
                                      {"CASE_SENSITIVE", "smallint"},
                                      {"SEARCHABLE", "smallint"},
                                      {"UNSIGNED_ATTRIBUTE", "smallint"},
                                      {"MONEY", "smallint"},
                                      {"AUTO_INCREMENT", "smallint"},
                                      {"LOCAL_TYPE_NAME", Sysname},
                                      {"MINIMUM_SCALE", "smallint"},
                                      {"MAXIMUM_SCALE", "smallint"},
                                      {"SQL_DATA_TYPE", "smallint"},
                                      {"SQL_DATETIME_SUB", "smallint"},
                                      {"NUM_PREC_RADIX", "int"},
                                      {"INTERVAL_PRECISION", "smallint"},
                                      {"USERTYPE", "smallint"}});
    const int wanted = int(number(call, TDataType, 0));
    const int odbcVersion = int(number(call, TOdbcVer, 2));
    for (const odbc::TypeInfoRow& t : odbc::typeInfoRows()) {
        int dataType = odbc::dataTypeFor(t.dataType, odbcVersion);
        int sqlDataType = t.sqlDataType == 9 ? t.sqlDataType : dataType;
        int dateTimeSub = t.dateTimeSub;
        if (const auto codes = v100 ? dateCodes100(t.typeName) : std::nullopt) {
            dataType = odbc::dataTypeFor(codes->dataType, odbcVersion);
            sqlDataType = codes->sqlDataType;
            dateTimeSub = codes->dateTimeSub;
        }
        if (wanted != 0 && wanted != dataType)
            continue;
        rs.rows.push_back({QLatin1String(t.typeName),
                           dataType,
                           t.precision,
                           latin(t.literalPrefix),
                           latin(t.literalSuffix),
                           latin(t.createParams),
                           t.nullable,
                           0,
                           t.searchable,
                           nullable(t.unsignedAttribute),
                           t.money,
                           nullable(t.autoIncrement),
                           QLatin1String(t.typeName),
                           nullable(t.minimumScale),
                           nullable(t.maximumScale),
                           sqlDataType,
                           nullable(dateTimeSub),
                           nullable(t.radix),
                           QVariant(),
                           t.userType});
    }
    sortRows(rs.rows, {1});
    sendResult(call, rs);
    return 0;
}

struct Attribute {
    int id;
    const char* name;
    QString value;
};

std::vector<Attribute> attributes() {
    const QString version = QLatin1String(ProductVersion);
    const QStringList parts = version.split(u'.');
    return {
        {1, "DBMS_NAME", QStringLiteral("Microsoft SQL Server")},
        {2, "DBMS_VER", QStringLiteral("Microsoft SQL Server 2019 - %1").arg(version)},
        {10, "OWNER_TERM", QStringLiteral("owner")},
        {11, "TABLE_TERM", QStringLiteral("table")},
        {12, "MAX_OWNER_NAME_LENGTH", QStringLiteral("128")},
        {13, "TABLE_LENGTH", QStringLiteral("128")},
        {14, "MAX_QUAL_LENGTH", QStringLiteral("128")},
        {15, "COLUMN_LENGTH", QStringLiteral("128")},
        {16, "IDENTIFIER_CASE", QStringLiteral("MIXED")},
        {17, "TX_ISOLATION", QStringLiteral("2")},
        {18, "COLLATION_SEQ",
         QStringLiteral("charset=iso_1 sort_order=nocase_iso charset_num=1 sort_order_num=52")},
        {19, "SAVEPOINT_SUPPORT", QStringLiteral("Y")},
        {20, "MULTI_RESULT_SETS", QStringLiteral("Y")},
        {22, "ACCESSIBLE_TABLES", QStringLiteral("Y")},
        {100, "USERID_LENGTH", QStringLiteral("128")},
        {101, "QUALIFIER_TERM", QStringLiteral("database")},
        {102, "NAMED_TRANSACTIONS", QStringLiteral("Y")},
        {103, "SPROC_AS_LANGUAGE", QStringLiteral("Y")},
        {104, "ACCESSIBLE_SPROC", QStringLiteral("Y")},
        {105, "MAX_INDEX_COLS", QStringLiteral("16")},
        {106, "RENAME_TABLE", QStringLiteral("Y")},
        {107, "RENAME_COLUMN", QStringLiteral("Y")},
        {108, "DROP_COLUMN", QStringLiteral("Y")},
        {109, "INCREASE_COLUMN_LENGTH", QStringLiteral("Y")},
        {110, "DDL_IN_TRANSACTION", QStringLiteral("Y")},
        {111, "DESCENDING_INDEXES", QStringLiteral("Y")},
        {112, "SP_RENAME", QStringLiteral("Y")},
        {113, "REMOTE_SPROC", QStringLiteral("Y")},
        {500, "SYS_SPROC_VERSION",
         QStringLiteral("%1.%2.%3")
             .arg(parts.value(0), parts.value(1).rightJustified(2, u'0'), parts.value(2))},
    };
}

int spServerInfo(ProcCall& call) {
    ResultSet rs = resultWithColumns(
        {{"attribute_id", "int"}, {"attribute_name", "varchar(60)"}, {"attribute_value", "varchar(255)"}});
    const SqlValue& wanted = call.args[0].value;
    for (const Attribute& a : attributes())
        if (wanted.isNull() || wanted.toInt() == a.id)
            rs.rows.push_back({a.id, QLatin1String(a.name), a.value});
    sendResult(call, rs);
    return 0;
}

} // namespace

void registerServerInfoProcedures() {
    const std::vector<ProcParameter> parameters = {
        optional("@data_type", TypeSpec(TypeId::Int), SqlValue::ofInt(0)),
        optional("@ODBCVer", TypeSpec(TypeId::TinyInt), SqlValue::ofInt(2, TypeId::TinyInt))};
    registerSystemProcedure({QStringLiteral("sp_datatype_info"), parameters,
                             [](ProcCall& call) { return datatypeInfo(call, false); }});
    registerSystemProcedure({QStringLiteral("sp_datatype_info_100"), parameters,
                             [](ProcCall& call) { return datatypeInfo(call, true); }});
    registerSystemProcedure(
        {QStringLiteral("sp_server_info"), {optional("@attribute_id", TypeSpec(TypeId::Int))}, spServerInfo});
}

} // namespace sqlstandin::catalogproc
