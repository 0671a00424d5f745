#pragma once
// The product's registry values (read only) under HKEY_LOCAL_MACHINE\Software\Medlow\Orvo.
#include <QString>

// "MSDE-ConnectionString", or empty when the key or value is missing or unreadable.
QString OrvoReg_MSDEConnectionString();
// "Path" (the product's program folder), read the same way.
QString OrvoReg_OrvoPath();
