#include "tooldeck/moDLLTools.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A symbol or string table larger than this is refused: no real library comes near it, and a
// hostile header must not make us read gigabytes.
constexpr std::uint64_t MaxTableBytes = 64ull * 1024 * 1024;

[[noreturn]] void raise(const QString& message) {
    throw orvo::Exception(message);
}

[[noreturn]] void raiseElf(const char* what) {
    raise(QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromUtf8(elf_errmsg(-1))));
}

class ElfHandle {
public:
    explicit ElfHandle(Elf* AElf) : FElf(AElf) {}
    ~ElfHandle() {
        if (FElf)
            elf_end(FElf);
    }
    ElfHandle(const ElfHandle&) = delete;
    ElfHandle& operator=(const ElfHandle&) = delete;
    Elf* get() const { return FElf; }

private:
    Elf* FElf;
};

class FileHandle {
public:
    explicit FileHandle(int AFd) : FFd(AFd) {}
    ~FileHandle() {
        if (FFd >= 0)
            ::close(FFd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

void initLibElf() {
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    if (!ready)
        raise(QStringLiteral("The ELF library cannot be initialised"));
}

// The section header of the file's dynamic symbol table.
Elf_Scn* findDynSym(Elf* AElf, GElf_Shdr& AHeader) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(AElf, section)) != nullptr) {
        if (!gelf_getshdr(section, &AHeader))
            raiseElf("Damaged section header");
        if (AHeader.sh_type == SHT_DYNSYM)
            return section;
    }
    return nullptr;
}

bool isExported(const GElf_Sym& ASymbol) {
    if (ASymbol.st_shndx == SHN_UNDEF || ASymbol.st_name == 0)
        return false;
    const int binding = GELF_ST_BIND(ASymbol.st_info);
    if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)
        return false;
    const int type = GELF_ST_TYPE(ASymbol.st_info);
    if (type == STT_SECTION || type == STT_FILE)
        return false;
    const int visibility = GELF_ST_VISIBILITY(ASymbol.st_other);
    return visibility == STV_DEFAULT || visibility == STV_PROTECTED;
}

void EnumExportsEx(Elf* AElf, QStringList& AList) {
    if (!AElf)
        raiseElf("The file cannot be read as an ELF file");
    if (elf_kind(AElf) != ELF_K_ELF)
        raise(QStringLiteral("Not an ELF shared library"));
    GElf_Ehdr header;
    if (!gelf_getehdr(AElf, &header))
        raiseElf("Damaged ELF header");
    std::size_t sectionCount = 0;
    if (elf_getshdrnum(AElf, &sectionCount) != 0)
        raiseElf("Damaged section header table");

    GElf_Shdr symHeader;
    Elf_Scn* symSection = findDynSym(AElf, symHeader);
    if (!symSection)
        raise(QStringLiteral("The file has no dynamic symbol table"));
    if (symHeader.sh_size > MaxTableBytes)
        raise(QStringLiteral("The dynamic symbol table is too large"));
    if (symHeader.sh_link == 0 || symHeader.sh_link >= sectionCount)
        raise(QStringLiteral("The dynamic symbol table has no string table"));
    GElf_Shdr strHeader;
    Elf_Scn* strSection = elf_getscn(AElf, symHeader.sh_link);
    if (!strSection || !gelf_getshdr(strSection, &strHeader) || strHeader.sh_type != SHT_STRTAB)
        raise(QStringLiteral("The dynamic symbol table has no string table"));
    if (strHeader.sh_size > MaxTableBytes)
        raise(QStringLiteral("The dynamic string table is too large"));

    Elf_Data* data = elf_getdata(symSection, nullptr);
    if (!data)
        raiseElf("The dynamic symbol table cannot be read");
    const std::size_t entrySize = gelf_fsize(AElf, ELF_T_SYM, 1, EV_CURRENT);
    if (entrySize == 0)
        raiseElf("Unknown symbol format");
    const std::size_t count = data->d_size / entrySize;
    for (std::size_t i = 1; i < count; ++i) { // entry 0 is always the null symbol
        GElf_Sym symbol;
        if (!gelf_getsym(data, static_cast<int>(i), &symbol))
            raiseElf("Damaged dynamic symbol");
        if (!isExported(symbol))
            continue;
        // elf_strptr checks the offset and the terminating NUL against the section.
        const char* name = elf_strptr(AElf, symHeader.sh_link, symbol.st_name);
        if (!name)
            raiseElf("Damaged symbol name");
        AList << QString::fromLatin1(name);
    }
}

} // namespace

void ListDLLExportsEx(const QString& AFilename, QStringList& AList) {
    if (!QFileInfo::exists(AFilename))
        raise(QStringLiteral("ListDLLExports: DLL %1 does not exist!").arg(AFilename));
    initLibElf();
    // Non-blocking, so that a FIFO named like a library cannot stall the scan.
    FileHandle file(
        ::open(QFile::encodeName(AFilename).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw orvo::EOSError::fromErrno(errno, AFilename);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw orvo::EOSError::fromErrno(errno, AFilename);
    if (!S_ISREG(info.st_mode))
        raise(QStringLiteral("Not a regular file"));
    // ELF_C_READ reads headers and tables with pread on demand; no mapping that a file shrinking
    // under us could turn into a crash.
    ElfHandle elf(elf_begin(file.get(), ELF_C_READ, nullptr));
    EnumExportsEx(elf.get(), AList);
}

void ListDLLExportsFromMemory(const QByteArray& AImage, QStringList& AList) {
    initLibElf();
    QByteArray copy = AImage; // elf_memory wants a writable buffer
    ElfHandle elf(elf_memory(copy.data(), static_cast<std::size_t>(copy.size())));
    EnumExportsEx(elf.get(), AList);
}
