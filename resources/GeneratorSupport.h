#pragma once
// Small pieces shared by the resource generators, which read line-based
// text sources of the project's own and report errors by line.

#include <string>
#include <string_view>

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

} // namespace kv5gen
