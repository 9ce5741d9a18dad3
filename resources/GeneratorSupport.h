#pragma once
// Small pieces shared by the resource generators, which read line-based
// text sources of the project's own, report errors by line and write binary
// files. They are standard C++ only, apart from the program's own file layer.

#include "os/FileSystem.h"
#include "base/LittleEndian.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv5gen {

struct ParseError {
    int line;
    std::string reason;
};

inline std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

using kv5::AppendLE16;
using kv5::AppendLE32;

// Writes a generated file whole, replacing it atomically so that an
// interrupted build leaves no half-written resource; on a failure it says
// which file and why, prefixed by the generator's name.
inline bool writeFile(std::string_view program, const std::filesystem::path& path,
                      const std::vector<std::uint8_t>& bytes)
{
    if (const auto failure = kv5::ReplaceFile(path.string(), bytes)) {
        std::cerr << program << ": cannot write " << path.string() << " (" << failure->reason
                  << ")\n";
        return false;
    }
    return true;
}

} // namespace kv5gen
