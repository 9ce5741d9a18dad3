/*
 * Parses the K/N text and picks the scripts of one part by dealing the sorted names out in turn.
 */
#include "frontend/tool/Shard.h"

#include <algorithm>
#include <numeric>

namespace kv5::tool {

std::optional<ShardPart> ParseShard(const QString& text)
{
    // Empty pieces are kept, so "1/2/" gives three parts and is refused.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool partOk = false;
    bool countOk = false;
    const int part = parts[0].toInt(&partOk);
    const int count = parts[1].toInt(&countOk);
    // Digits only: no signs, spaces or leading "+".
    const auto digits = [](const QString& s) {
        return !s.isEmpty()
               && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    };
    if (!partOk || !countOk || !digits(parts[0]) || !digits(parts[1]) || count < 1 || count > kMaxShards || part < 1
        || part > count)
        return std::nullopt;
    return ShardPart{part, count};
}

std::vector<int> ShardIndexes(const QStringList& names, ShardPart shard)
{
    std::vector<int> order(static_cast<std::size_t>(names.size()));
    std::iota(order.begin(), order.end(), 0);
    // Names "c", "a", "b" give the order 1, 2, 0. Part 1 of 2 takes positions 0 and 2, that is
    // indexes 1 and 0; part 2 takes index 2. Equal names keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a].toUtf8() < names[b].toUtf8(); });
    std::vector<int> mine;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (static_cast<int>(i % static_cast<std::size_t>(shard.count)) == shard.part - 1)
            mine.push_back(order[i]);
    // Back from name order to the given order: 1, 0 becomes 0, 1.
    std::sort(mine.begin(), mine.end());
    return mine;
}

} // namespace kv5::tool
