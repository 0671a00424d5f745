#include "moPEVersion.h"

#include <QFile>

namespace {

constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kVersionResource = 16; // RT_VERSION
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr qint64 kLargestImage = 512LL * 1024 * 1024;

// Little-endian reads that refuse to leave the image.
class TReader {
public:
    explicit TReader(const QByteArray& AImage) : FData(AImage) {}
    bool Has(std::uint64_t AOffset, std::uint64_t ASize) const {
        return AOffset <= static_cast<std::uint64_t>(FData.size()) &&
               ASize <= static_cast<std::uint64_t>(FData.size()) - AOffset;
    }
    std::optional<std::uint16_t> U16(std::uint64_t AOffset) const {
        if (!Has(AOffset, 2))
            return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(FData.constData()) + AOffset;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::optional<std::uint32_t> U32(std::uint64_t AOffset) const {
        const auto lo = U16(AOffset);
        const auto hi = U16(AOffset + 2);
        if (!lo || !hi)
            return std::nullopt;
        return static_cast<std::uint32_t>(*lo) | (static_cast<std::uint32_t>(*hi) << 16);
    }

private:
    const QByteArray& FData;
};

struct TSection {
    std::uint32_t VirtualAddress;
    std::uint32_t Size;
    std::uint32_t RawOffset;
};

class TImage {
public:
    explicit TImage(const QByteArray& AImage) : R(AImage) {}

    std::optional<TFileVersion> Version() {
        if (!Headers())
            return std::nullopt;
        // Type RT_VERSION, then the first name, then the first language.
        auto node = Child(0, kVersionResource);
        if (!node || !node->second)
            return std::nullopt;
        node = Child(node->first, std::nullopt);
        if (!node || !node->second)
            return std::nullopt;
        node = Child(node->first, std::nullopt);
        if (!node || node->second)
            return std::nullopt;
        const auto dataRva = R.U32(FResourceOffset + node->first);
        const auto dataSize = R.U32(FResourceOffset + node->first + 4);
        if (!dataRva || !dataSize)
            return std::nullopt;
        const auto offset = Offset(*dataRva);
        if (!offset || !R.Has(*offset, *dataSize))
            return std::nullopt;
        return FixedInfo(*offset, *dataSize);
    }

private:
    bool Headers() {
        if (R.U16(0) != 0x5A4D) // "MZ"
            return false;
        const auto pe = R.U32(0x3C);
        if (!pe || R.U32(*pe) != 0x00004550) // "PE\0\0"
            return false;
        const std::uint64_t coff = *pe + 4;
        const auto sections = R.U16(coff + 2);
        const auto optionalSize = R.U16(coff + 16);
        if (!sections || !optionalSize)
            return false;
        const std::uint64_t optional = coff + 20;
        const auto magic = R.U16(optional);
        std::uint64_t directories = 0;
        std::uint64_t countAt = 0;
        if (magic == 0x10B) {
            countAt = optional + 92;
            directories = optional + 96;
        } else if (magic == 0x20B) {
            countAt = optional + 108;
            directories = optional + 112;
        } else {
            return false;
        }
        const auto count = R.U32(countAt);
        if (!count || *count <= kResourceDirectory ||
            directories + 8 * (kResourceDirectory + 1) > optional + *optionalSize)
            return false;
        const auto resourceRva = R.U32(directories + 8 * kResourceDirectory);
        if (!resourceRva || *resourceRva == 0)
            return false;
        const std::uint64_t table = optional + *optionalSize;
        for (std::uint32_t i = 0; i < *sections; ++i) {
            const std::uint64_t s = table + 40ULL * i;
            const auto virtualSize = R.U32(s + 8);
            const auto address = R.U32(s + 12);
            const auto rawSize = R.U32(s + 16);
            const auto raw = R.U32(s + 20);
            if (!virtualSize || !address || !rawSize || !raw)
                return false;
            FSections.push_back({*address, std::max(*virtualSize, *rawSize), *raw});
        }
        const auto offset = Offset(*resourceRva);
        if (!offset)
            return false;
        FResourceOffset = *offset;
        return true;
    }

    std::optional<std::uint64_t> Offset(std::uint32_t ARva) const {
        for (const TSection& s : FSections)
            if (ARva >= s.VirtualAddress && ARva - s.VirtualAddress < s.Size)
                return static_cast<std::uint64_t>(s.RawOffset) + (ARva - s.VirtualAddress);
        return std::nullopt;
    }

    // The entry of the directory at ADirectory (relative to the resource section) with that id, or
    // the first entry; answers its offset and whether it is a subdirectory.
    std::optional<std::pair<std::uint32_t, bool>> Child(std::uint32_t ADirectory,
                                                        std::optional<std::uint32_t> AId) {
        if (++FSteps > 16) // a looping tree
            return std::nullopt;
        const std::uint64_t base = FResourceOffset + ADirectory;
        const auto named = R.U16(base + 12);
        const auto ids = R.U16(base + 14);
        if (!named || !ids)
            return std::nullopt;
        const std::uint32_t total = static_cast<std::uint32_t>(*named) + *ids;
        for (std::uint32_t i = 0; i < total; ++i) {
            const auto name = R.U32(base + 16 + 8ULL * i);
            const auto target = R.U32(base + 20 + 8ULL * i);
            if (!name || !target)
                return std::nullopt;
            if (AId && ((*name & 0x80000000u) || *name != *AId))
                continue;
            return std::pair{*target & 0x7FFFFFFFu, (*target & 0x80000000u) != 0};
        }
        return std::nullopt;
    }

    // VS_VERSIONINFO: three words, the key "VS_VERSION_INFO" in UTF-16, padding to 32 bits, then
    // VS_FIXEDFILEINFO.
    std::optional<TFileVersion> FixedInfo(std::uint64_t AOffset, std::uint32_t ASize) const {
        std::uint64_t p = AOffset + 6;
        const std::uint64_t end = AOffset + ASize;
        while (true) {
            const auto c = R.U16(p);
            if (!c || p + 2 > end)
                return std::nullopt;
            p += 2;
            if (*c == 0)
                break;
        }
        p = AOffset + ((p - AOffset + 3) & ~std::uint64_t{3});
        if (p + 52 > end || R.U32(p) != kFixedInfoSignature)
            return std::nullopt;
        const auto ms = R.U32(p + 8);
        const auto ls = R.U32(p + 12);
        if (!ms || !ls)
            return std::nullopt;
        return TFileVersion{static_cast<std::uint16_t>(*ms >> 16), static_cast<std::uint16_t>(*ms & 0xFFFF),
                            static_cast<std::uint16_t>(*ls >> 16), static_cast<std::uint16_t>(*ls & 0xFFFF)};
    }

    TReader R;
    std::vector<TSection> FSections;
    std::uint64_t FResourceOffset = 0;
    int FSteps = 0;
};

} // namespace

std::optional<TFileVersion> moReadFileVersion(const QByteArray& AImage) {
    return TImage(AImage).Version();
}

std::optional<TFileVersion> moReadFileVersion(const QString& AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestImage)
        return std::nullopt;
    return moReadFileVersion(file.readAll());
}
