// Fuzz target for the export reader: any bytes, read as a library image, must give a list or an
// orvo::Exception, never a crash, a hang or a sanitizer report.
#include "platform/Exception.h"
#include "tooldeck/moDLLTools.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    QStringList names;
    try {
        ListDLLExportsFromMemory(
            QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize)), names);
    } catch (const orvo::Exception&) {
        // A refused image is a good answer.
    }
    return 0;
}
