#include "SqlError.h"

namespace sqlstandin::err {

SqlError invalidObject(const QString& name) {
    return SqlError(208, 16, QStringLiteral("Invalid object name '%1'.").arg(name));
}

SqlError invalidColumn(const QString& name) {
    return SqlError(207, 16, QStringLiteral("Invalid column name '%1'.").arg(name));
}

SqlError syntaxNear(const QString& near) {
    return SqlError(102, 15, QStringLiteral("Incorrect syntax near '%1'.").arg(near));
}

SqlError databaseDoesNotExist(const QString& name) {
    return SqlError(
        911, 16,
        QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.")
            .arg(name));
}

SqlError mustDeclareVariable(const QString& name) {
    return SqlError(137, 15, QStringLiteral("Must declare the scalar variable \"%1\".").arg(name));
}

SqlError notSupported(const QString& what) {
    return SqlError(40000, 16, QStringLiteral("The stand-in server does not support %1.").arg(what));
}

SqlError noSuchDatabaseSupplied(const QString& name) {
    return SqlError(
        15010, 16,
        QStringLiteral("The database '%1' does not exist. Supply a valid database name. To see available "
                       "databases, use sys.databases.")
            .arg(name));
}

} // namespace sqlstandin::err
