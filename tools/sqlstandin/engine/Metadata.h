#pragma once
// The metadata kept in each database file beside the data, in tables named standin_* that no
// catalog view shows:
//   standin_objects       every object with its id (as sys.objects numbers them): tables 'U',
//                         views 'V', procedures 'P', triggers 'TR', keys 'PK'/'UQ', foreign keys
//                         'F', checks 'C', defaults 'D'; definitions, versions, enabled flags
//   standin_columns       what SQLite does not keep of a column: the SQL Server type of an
//                         identity, its seed, increment and reseed state, computed expressions
//   standin_foreign_keys  the referenced side and the actions of each foreign key
// Files written before these tables existed (the old sample database, restored backups) get them
// on first use: tables and views of the file are registered, AUTOINCREMENT keys become identities
// (seed 1, increment 1), and the triggers the old code kept in standin_triggers are imported (their
// SQLite row triggers are dropped: the engine fires triggers itself). Tables created behind the
// engine's back are registered whenever the metadata is read.
#include "engine/Execution.h"

#include <QVariant>

struct sqlite3;

namespace sqlstandin::meta {

// A database as reached on a connection: SQLite schema alias ("main", "db_5", "temp").
struct Place {
    sqlite3* db = nullptr;
    QString alias;
    QString database; // its SQL Server name ("tempdb" for the temp schema)
    int databaseId = 0;
    bool isTemp() const { return alias == u"temp"; }
    QString qualify(const QString& name) const; // "alias"."name"
};

// One row of standin_objects.
struct ObjectRow {
    int id = 0;
    QString name;
    QString type; // U V P TR PK UQ F C D
    int parentId = 0;
    QString createDate, modifyDate;
    QString definition; // views, procedures, triggers: source text; C and D: the T-SQL expression
    int version = 1;
    bool disabled = false;   // TR, F, C
    bool notTrusted = false; // F, C
    bool systemNamed = false;
    QStringList columns; // PK/UQ/F: key columns; C/D: the column (empty: table-level); TR: events
    QString sqliteText;  // C/D: the expression as SQLite evaluates it; PK/UQ: "CLUSTERED" or ""
};

// A column as stored, with what the table's rebuild and the catalog views need.
struct ColumnMeta {
    ColumnInfo info;
    QString declaredType;   // the SQL Server type as written ("nvarchar(50)", "int")
    QString computedText;   // T-SQL text of a computed column ("([Qty]*[Price])")
    QString computedSqlite; // its SQLite expression
    bool persisted = false;
    QString defaultSqlite;          // SQLite DEFAULT expression, empty when none
    qint64 seed = 1, increment = 1; // identity only
    bool inPrimaryKey = false;
};

struct TableMeta {
    TableInfo info;
    std::vector<ColumnMeta> columns;    // parallel to info.columns
    std::vector<ObjectRow> constraints; // PK, UQ, C, D of the table
    bool sqliteView = false;            // a view the old code stored as an SQLite view
};

// Runs SQL with bound values; throws SqlError on failure.
void exec(sqlite3* db, const QString& sql, const QVariantList& args = {});
std::vector<QVariantList> query(sqlite3* db, const QString& sql, const QVariantList& args = {});

// Creates the metadata tables when missing and registers what the file has that they lack.
void ensure(const Place& p);

// "yyyy-MM-dd HH:mm:ss.zzz" now, as datetime columns hold it.
QString now();

// A new object id, unique in the database (negative in the temp schema, as tempdb's are).
int newObjectId(const Place& p);
void insertObject(const Place& p, ObjectRow& row); // assigns the id when 0
void deleteObject(const Place& p, int id);         // with its children (constraints, triggers...)
std::vector<ObjectRow> objects(const Place& p, const QString& where = {}, const QVariantList& args = {});
std::optional<ObjectRow> objectById(const Place& p, int id);
// The object of this name (letter case ignored), of one of these types when given.
std::optional<ObjectRow> objectByName(const Place& p, const QString& name, const QStringList& types = {});

// The table or view of this name with everything the engine knows about it.
std::optional<TableMeta> loadTable(const Place& p, const QString& name);
std::optional<TableMeta> loadTableById(const Place& p, int id);

// Column facts beyond SQLite's.
void saveColumn(const Place& p, int tableId, const ColumnMeta& c);
void deleteColumns(const Place& p, int tableId, const QString& column = {});
// Foreign key details (the object row holds name, parent, columns and flags).
void saveForeignKey(const Place& p, int id, const QString& refTable, const QStringList& refColumns,
                    ast::ReferentialAction onDelete, ast::ReferentialAction onUpdate);

// Identity state: the reseed marker and the value to report while no row has been inserted since.
struct IdentityState {
    std::optional<qint64> seq;       // sqlite_sequence
    std::optional<qint64> freshSeq;  // the seq written by creation/TRUNCATE/RESEED
    std::optional<qint64> freshLast; // last_value to report while seq == freshSeq
};
IdentityState identityState(const Place& p, const TableMeta& t);
void setIdentityState(const Place& p, const TableMeta& t, qint64 seq, std::optional<qint64> freshSeq,
                      std::optional<qint64> freshLast);

// Type text to TypeSpec ("nvarchar(50)" -> nvarchar 50); SQLite's own names map to the nearest
// SQL Server type (INTEGER int, REAL float, TEXT text, BLOB varbinary(max), none nvarchar(max)).
TypeSpec typeFromText(const QString& text);
// Whether values of this type are text (the storage gives them a case-insensitive collation).
bool isTextType(const TypeSpec& t);
// A SQL Server type as a SQLite column declaration: "(max)" is no length SQLite can read, so
// "nvarchar(max)" is declared "nvarchar" (the same affinity).
QString declaredStorageType(const QString& sqlServerType);

} // namespace sqlstandin::meta
