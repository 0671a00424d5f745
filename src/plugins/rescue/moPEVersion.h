#pragma once
// The file version of a Windows program (PE file): the VS_FIXEDFILEINFO of its version resource,
// read with bounds checks at every step; a damaged or foreign file gives nothing, never a crash.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

struct TFileVersion {
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Release = 0;
    std::uint16_t Build = 0;
};

std::optional<TFileVersion> moReadFileVersion(const QByteArray& AImage);
std::optional<TFileVersion> moReadFileVersion(const QString& AFileName);
