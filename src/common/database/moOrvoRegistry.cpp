#include "database/moOrvoRegistry.h"

#include "platform/Registry.h"

namespace {
const QString kOrvoKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo");
}

QString OrvoReg_MSDEConnectionString() {
    return orvo::registry::readString(kOrvoKey, QStringLiteral("MSDE-ConnectionString"));
}

QString OrvoReg_OrvoPath() {
    return orvo::registry::readString(kOrvoKey, QStringLiteral("Path"));
}
