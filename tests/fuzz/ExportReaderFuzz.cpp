// Fuzz target for the export reader: any bytes, read as a library image, must give a list or an
// orvo::Exception, never a crash, a hang or a sanitizer report. Each input goes through both
// forms: the in-memory reader and the file reader the plug-in scan uses (over a memfd).
#include "platform/Exception.h"
#include "tooldeck/moDLLTools.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {
void readImage(const QByteArray& AImage) {
    QStringList names;
    try {
        ListDLLExportsFromMemory(AImage, names);
    } catch (const orvo::Exception&) {
        // A refused image is a good answer.
    }
}

void readFile(const QByteArray& AImage) {
    const int fd = ::memfd_create("export-reader-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    qsizetype written = 0;
    while (written < AImage.size()) {
        const ssize_t n =
            ::write(fd, AImage.constData() + written, static_cast<std::size_t>(AImage.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    for (const QByteArray& only : {QByteArray(), QByteArray("GetPlugin")}) {
        QStringList names;
        try {
            ListDLLExportsEx(QStringLiteral("/proc/self/fd/%1").arg(fd), names, only);
        } catch (const orvo::Exception&) {
        }
    }
    ::close(fd);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray image(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    readImage(image);
    readFile(image);
    return 0;
}
