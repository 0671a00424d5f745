#include "runtime/moLogic.h"

QString Iff(bool condition, const QString& valueIfTrue, const QString& valueIfFalse) {
    return condition ? valueIfTrue : valueIfFalse;
}

QString IfEmpty(const QString& value, const QString& defaultValue) {
    return value.trimmed().isEmpty() ? defaultValue : value;
}
