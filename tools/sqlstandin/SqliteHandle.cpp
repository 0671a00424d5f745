#include "SqliteHandle.h"

#include <sqlite3.h>

namespace sqlstandin {

SqliteHandle::~SqliteHandle() {
    close();
}

bool SqliteHandle::open(const QString& path, QString* error) {
    close();
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &FDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errstr(rc)));
        close();
        return false;
    }
    sqlite3_busy_timeout(FDb, 10000);
    // "name" is always a name: an unknown one must be an error, not a string literal.
    sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_extended_result_codes(FDb, 1);
    return true;
}

void SqliteHandle::close() {
    if (FDb)
        sqlite3_close_v2(FDb);
    FDb = nullptr;
}

bool SqliteHandle::exec(const char* sql, QString* error) {
    char* msg = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(msg ? msg : "unknown error");
    sqlite3_free(msg);
    return false;
}

bool SqliteHandle::exec(const QString& sql, QString* error) {
    return exec(sql.toUtf8().constData(), error);
}

QString SqliteHandle::lastError() const {
    return FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString();
}

SqliteStatement::SqliteStatement(const SqliteHandle& db, const char* sql) : FDb(db.get()) {
    if (sqlite3_prepare_v2(FDb, sql, -1, &FStmt, nullptr) != SQLITE_OK)
        FError = QString::fromUtf8(sqlite3_errmsg(FDb));
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : FDb(db) {
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(FDb, utf8.constData(), int(utf8.size()), &FStmt, nullptr) != SQLITE_OK)
        FError = QString::fromUtf8(sqlite3_errmsg(FDb));
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(FStmt);
}

void SqliteStatement::bind(int index, const QVariant& v) {
    if (!FStmt)
        return;
    if (!v.isValid() || v.isNull())
        sqlite3_bind_null(FStmt, index);
    else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
             v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::UInt)
        sqlite3_bind_int64(FStmt, index, v.toLongLong());
    else if (v.typeId() == QMetaType::Double)
        sqlite3_bind_double(FStmt, index, v.toDouble());
    else if (v.typeId() == QMetaType::QByteArray) {
        // Bytes stay bytes (a varbinary value), not text read from them.
        const QByteArray bytes = v.toByteArray();
        sqlite3_bind_blob(FStmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else {
        const QByteArray utf8 = v.toString().toUtf8();
        sqlite3_bind_text(FStmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
}

bool SqliteStatement::step() {
    if (!FStmt)
        return false;
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        FError = QString::fromUtf8(sqlite3_errmsg(FDb));
    return false;
}

void SqliteStatement::reset() {
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
}

int SqliteStatement::intAt(int column) const {
    return sqlite3_column_int(FStmt, column);
}

QString SqliteStatement::textAt(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
    return p ? QString::fromUtf8(p) : QString();
}

QVariant SqliteStatement::valueAt(int column) const {
    switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(FStmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStmt, column));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(textAt(column));
    }
}

} // namespace sqlstandin
