#include "OdbcClient.h"

#include <QRegularExpression>
#include <sql.h>
#include <sqlext.h>

namespace orvo::test {

namespace {

std::vector<OdbcDiagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE h) {
    std::vector<OdbcDiagnostic> out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[4096] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, text, 4096, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        out.push_back(OdbcDiagnostic{QString::fromUtf16(reinterpret_cast<const char16_t*>(state)),
                                     int(native),
                                     QString::fromUtf16(reinterpret_cast<const char16_t*>(text))});
    }
    return out;
}

QVariant fetchValue(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT sqlType) {
    SQLLEN ind = 0;
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT: {
        SQLBIGINT v = 0;
        SQLGetData(st, col, SQL_C_SBIGINT, &v, 0, &ind);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(qint64(v));
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_REAL: {
        double v = 0;
        SQLGetData(st, col, SQL_C_DOUBLE, &v, 0, &ind);
        return ind == SQL_NULL_DATA ? QVariant() : QVariant(v);
    }
    default: {
        // Text in pieces, so that nvarchar(max) values arrive whole.
        QString s;
        for (;;) {
            SQLWCHAR buf[1024];
            const SQLRETURN rc = SQLGetData(st, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                return QVariant();
            if (ind == SQL_NULL_DATA)
                return QVariant();
            const qsizetype chars = (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof buf))
                                        ? qsizetype(sizeof buf / 2 - 1)
                                        : qsizetype(ind / 2);
            s += QString::fromUtf16(reinterpret_cast<const char16_t*>(buf), chars);
            if (rc == SQL_SUCCESS)
                break;
        }
        return QVariant(s);
    }
    }
}

QString columnTypeName(SQLHSTMT st, SQLUSMALLINT col, SQLULEN size, SQLSMALLINT digits) {
    SQLWCHAR text[128] = {};
    SQLSMALLINT len = 0;
    SQLColAttributeW(st, col, SQL_DESC_TYPE_NAME, text, sizeof text, &len, nullptr);
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), len / 2);
    if (name == u"decimal" || name == u"numeric")
        return QStringLiteral("%1(%2,%3)").arg(name).arg(size).arg(digits);
    return name;
}

} // namespace

bool OdbcResult::hasMessage(int native) const {
    for (const auto& d : diagnostics)
        if (d.native == native)
            return true;
    return false;
}

QString OdbcResult::messageText(int native) const {
    for (const auto& d : diagnostics)
        if (d.native == native)
            return d.text;
    return {};
}

QString OdbcResult::diagnosticText() const {
    QStringList lines;
    for (const auto& d : diagnostics)
        lines << QStringLiteral("%1: %2").arg(d.native).arg(d.text);
    return lines.join(u'\n');
}

OdbcClient::OdbcClient() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnv);
    SQLSetEnvAttr(FEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, FEnv, &FDbc);
}

OdbcClient::~OdbcClient() {
    if (FConnected)
        SQLDisconnect(FDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
    SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
}

bool OdbcClient::connect(const QString& cs, int loginTimeoutSeconds) {
    SQLSetConnectAttr(FDbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(loginTimeoutSeconds)),
                      0);
    const std::u16string w = cs.toStdU16String();
    const SQLRETURN rc =
        SQLDriverConnectW(FDbc, nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(w.c_str())),
                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    FConnectDiagnostics = diagnostics(SQL_HANDLE_DBC, FDbc);
    FConnected = SQL_SUCCEEDED(rc);
    if (!FConnected) {
        QStringList texts;
        for (const auto& d : FConnectDiagnostics)
            texts << QStringLiteral("[%1/%2] %3").arg(d.state).arg(d.native).arg(d.text);
        FConnectError = texts.join(u'\n');
    }
    return FConnected;
}

bool OdbcClient::setAutocommit(bool on) {
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return SQL_SUCCEEDED(
        SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0));
}

bool OdbcClient::endTransaction(bool commit) {
    return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, FDbc, commit ? SQL_COMMIT : SQL_ROLLBACK));
}

OdbcResult OdbcClient::exec(const QString& sql, int queryTimeout,
                            const std::vector<OdbcParameter>& parameters) {
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &st);
    if (queryTimeout > 0)
        SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(queryTimeout)), 0);
    // The bound buffers live until the statement has run.
    std::vector<std::u16string> boundTexts;
    std::vector<QByteArray> boundBytes;
    std::vector<SQLLEN> lengths(parameters.size());
    boundTexts.reserve(parameters.size());
    boundBytes.reserve(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const OdbcParameter& p = parameters[i];
        const bool binary = p.value.typeId() == QMetaType::QByteArray;
        SQLPOINTER buffer = nullptr;
        if (!p.value.isValid()) {
            lengths[i] = SQL_NULL_DATA;
        } else if (binary) {
            boundBytes.push_back(p.value.toByteArray());
            buffer = boundBytes.back().data();
            lengths[i] = boundBytes.back().size();
        } else {
            boundTexts.push_back(p.value.toString().toStdU16String());
            buffer = boundTexts.back().data();
            lengths[i] = SQLLEN(boundTexts.back().size() * 2);
        }
        SQLBindParameter(st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, binary ? SQL_C_BINARY : SQL_C_WCHAR,
                         p.sqlType, p.size, p.digits, buffer, lengths[i], &lengths[i]);
    }
    const std::u16string w = sql.toStdU16String();
    const SQLRETURN rc =
        SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(w.c_str())), SQL_NTS);
    return collectResults(st, rc);
}

OdbcResult OdbcClient::catalog(const std::function<short(void* statement)>& call) {
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &st);
    return collectResults(st, call(st));
}

OdbcResult OdbcClient::collectResults(void* statement, short executed) {
    // "[FreeTDS][SQL Server]" before the server's own text.
    static const QRegularExpression vendorPrefix(QStringLiteral(R"(^\[FreeTDS\]\[SQL Server\])"));
    OdbcResult r;
    const SQLHSTMT st = statement;
    SQLRETURN rc = executed;
    r.ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    bool first = true;
    std::vector<std::pair<qsizetype, QString>> typeLines; // after the transcript's first n lines
    auto noteDiagnostics = [&] {
        for (const auto& d : diagnostics(SQL_HANDLE_STMT, st)) {
            r.diagnostics.push_back(d);
            r.transcript << QStringLiteral("%1 %2: %3")
                                .arg(d.state.startsWith(u"01") ? QStringLiteral("info")
                                                               : QStringLiteral("error"))
                                .arg(d.native)
                                .arg(QString(d.text).remove(vendorPrefix));
        }
    };
    while (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA || rc == SQL_ERROR) {
        noteDiagnostics();
        if (rc == SQL_ERROR)
            r.ok = false;
        SQLSMALLINT cols = 0;
        if (rc != SQL_NO_DATA && rc != SQL_ERROR)
            SQLNumResultCols(st, &cols);
        if (first && rc != SQL_ERROR) {
            SQLLEN count = -1;
            SQLRowCount(st, &count);
            r.rowCount = count;
        }
        if (rc != SQL_NO_DATA && rc != SQL_ERROR && cols == 0) {
            SQLLEN count = -1;
            SQLRowCount(st, &count);
            if (count >= 0)
                r.transcript << QStringLiteral("rows affected: %1").arg(count);
        }
        if (cols > 0) {
            std::vector<SQLSMALLINT> types(static_cast<std::size_t>(cols));
            QStringList names;
            QStringList typeNames;
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(cols); ++c) {
                SQLWCHAR name[256] = {};
                SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                SQLDescribeColW(st, c, name, 256, &len, &type, &size, &digits, &nullable);
                names << QString::fromUtf16(reinterpret_cast<const char16_t*>(name), len);
                types[c - 1] = type;
                typeNames << columnTypeName(st, c, size, digits);
            }
            r.transcript << QStringLiteral("columns: ") + names.join(QStringLiteral(" | "));
            typeLines.emplace_back(r.transcript.size(),
                                   QStringLiteral("types: ") + typeNames.join(QStringLiteral(" | ")));
            std::vector<std::vector<QVariant>> rows;
            SQLRETURN fetched = SQL_SUCCESS;
            while (SQL_SUCCEEDED(fetched = SQLFetch(st))) {
                std::vector<QVariant> row;
                QStringList texts;
                for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(cols); ++c) {
                    row.push_back(fetchValue(st, c, types[c - 1]));
                    texts << (row.back().isValid() ? row.back().toString() : QStringLiteral("NULL"));
                }
                r.transcript << QStringLiteral("row: ") + texts.join(QStringLiteral(" | "));
                rows.push_back(std::move(row));
            }
            // An error part-way through the rows follows those before it.
            if (fetched == SQL_ERROR) {
                noteDiagnostics();
                r.ok = false;
            }
            if (r.columns.isEmpty() && r.rows.empty() && r.moreSets.empty()) {
                r.columns = names;
                r.rows = std::move(rows);
            } else
                r.moreSets.push_back(std::move(rows));
        }
        first = false;
        rc = SQLMoreResults(st);
        if (rc == SQL_NO_DATA)
            break;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    qsizetype taken = 0;
    for (const auto& [after, line] : typeLines) {
        r.typedTranscript << r.transcript.mid(taken, after - taken) << line;
        taken = after;
    }
    r.typedTranscript << r.transcript.mid(taken);
    return r;
}

} // namespace orvo::test
