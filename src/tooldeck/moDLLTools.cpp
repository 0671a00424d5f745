#include "tooldeck/moDLLTools.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <limits>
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

void EnumExportsEx(Elf* AElf, QStringList& AList, const QByteArray& AOnlyName) {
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

    // libelf checks both tables against the file's size before handing them out.
    Elf_Data* symbols = elf_getdata(symSection, nullptr);
    if (!symbols)
        raiseElf("The dynamic symbol table cannot be read");
    Elf_Data* strings = elf_getdata(strSection, nullptr);
    if (!strings || (!strings->d_buf && strings->d_size > 0))
        raiseElf("The dynamic string table cannot be read");
    const char* stringTable = static_cast<const char*>(strings->d_buf);
    const std::size_t stringBytes = strings->d_size;

    const std::size_t entrySize = gelf_fsize(AElf, ELF_T_SYM, 1, EV_CURRENT);
    if (entrySize == 0)
        raiseElf("Unknown symbol format");
    const std::size_t count = symbols->d_size / entrySize;
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        raise(QStringLiteral("The dynamic symbol table is too large"));
    for (std::size_t i = 1; i < count; ++i) { // entry 0 is always the null symbol
        GElf_Sym symbol;
        if (!gelf_getsym(symbols, static_cast<int>(i), &symbol))
            raiseElf("Damaged dynamic symbol");
        if (!isExported(symbol))
            continue;
        // The name must start inside the string table and end in a NUL inside it.
        if (symbol.st_name >= stringBytes)
            raise(QStringLiteral("Damaged symbol name"));
        const char* name = stringTable + symbol.st_name;
        const std::size_t room = stringBytes - symbol.st_name;
        if (!AOnlyName.isEmpty()) {
            const auto wanted = static_cast<std::size_t>(AOnlyName.size());
            if (room <= wanted || name[wanted] != 0 || std::memcmp(name, AOnlyName.constData(), wanted) != 0)
                continue;
        }
        const void* end = std::memchr(name, 0, room);
        if (!end)
            raise(QStringLiteral("Damaged symbol name"));
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - name);
        AList << QString::fromLatin1(name, static_cast<qsizetype>(length));
    }
}

} // namespace

void ListDLLExportsEx(const QString& AFilename, QStringList& AList, const QByteArray& AOnlyName) {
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
    // Mapped read-only: the tables are read in place, without copies. libelf bounds every table
    // by the size the file had when it was opened.
    ElfHandle elf(elf_begin(file.get(), ELF_C_READ, nullptr));
    EnumExportsEx(elf.get(), AList, AOnlyName);
}

void ListDLLExportsFromMemory(const QByteArray& AImage, QStringList& AList, const QByteArray& AOnlyName) {
    initLibElf();
    QByteArray copy = AImage; // elf_memory wants a writable buffer
    ElfHandle elf(elf_memory(copy.data(), static_cast<std::size_t>(copy.size())));
    EnumExportsEx(elf.get(), AList, AOnlyName);
}
