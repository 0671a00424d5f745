#pragma once
// An in-memory SQLite connection with the engine functions registered, for the built-in tests.
#include "engine/Builtins.h"

#include <QVariant>
#include <sqlite3.h>

namespace sqlstandin::testing {

struct SqlResult {
    QVariant value;                // the single value of the first row
    std::optional<SqlError> error; // the engine error the statement raised
    QString otherError;            // an SQLite error that is not ours
};

class SqliteFunctionRunner {
public:
    SqliteFunctionRunner() {
        sqlite3_open(":memory:", &FDb);
        registerBuiltins(FDb);
    }
    ~SqliteFunctionRunner() { sqlite3_close(FDb); }
    SqliteFunctionRunner(const SqliteFunctionRunner&) = delete;
    SqliteFunctionRunner& operator=(const SqliteFunctionRunner&) = delete;

    sqlite3* db() const { return FDb; }

    SqlResult run(const QString& sql) const {
        SqlResult r;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            r.otherError = QString::fromUtf8(sqlite3_errmsg(FDb));
            return r;
        }
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(st, 0)) {
            case SQLITE_INTEGER:
                r.value = QVariant(qint64(sqlite3_column_int64(st, 0)));
                break;
            case SQLITE_FLOAT:
                r.value = QVariant(sqlite3_column_double(st, 0));
                break;
            case SQLITE_TEXT:
                r.value =
                    QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
                break;
            case SQLITE_BLOB:
                r.value = QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                              sqlite3_column_bytes(st, 0)));
                break;
            default:
                break;
            }
        } else if (rc != SQLITE_DONE) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(FDb));
            r.error = decodeFunctionError(message);
            if (!r.error)
                r.otherError = message;
        }
        sqlite3_finalize(st);
        return r;
    }

private:
    sqlite3* FDb = nullptr;
};

} // namespace sqlstandin::testing
