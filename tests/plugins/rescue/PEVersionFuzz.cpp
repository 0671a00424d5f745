// Fuzz target of the PE version reader: any bytes give a version or nothing, never a crash, a hang
// or a sanitizer report.
#include "moPEVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    moReadFileVersion(QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize)));
    return 0;
}
