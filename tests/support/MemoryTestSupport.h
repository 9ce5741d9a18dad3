#pragma once
// Memory images for the document tests: random bytes from a seed, and a
// zero image with values poked in at their offsets.

#include "memory/MemoryFile.h"

#include <QByteArray>

#include <cstdint>
#include <random>
#include <span>

namespace kv5::testing {

inline MemoryImage RandomImage(std::mt19937& rng)
{
    MemoryImage image{};
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint8_t& b : image)
        b = static_cast<std::uint8_t>(byte(rng));
    return image;
}

inline ProgramMemory DecodeImage(const MemoryImage& image) { return Decode(std::span(image)); }

inline QByteArray ImageBytes(const MemoryImage& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

} // namespace kv5::testing
