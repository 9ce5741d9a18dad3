#pragma once
// `kv5 run --shard K/N`: the scripts of a run split into N parts, so that
// N machines run a suite between them. The split depends only on the set of
// names: sorted by name (bytes of UTF-8), the i-th goes to part i mod N + 1.
// So every machine that is given the same scripts, in any order, runs its
// own part, and the parts together are the whole suite, each once.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv5::tool {

struct ShardPart {
    int part = 1;  // K, 1..count
    int count = 1; // N
};

inline constexpr int kMaxShards = 1000;

// "K/N" with 1 <= K <= N <= kMaxShards.
std::optional<ShardPart> ParseShard(const QString& text);

// The indexes into `names` of the scripts of the part, in their given order.
std::vector<int> ShardIndexes(const QStringList& names, ShardPart shard);

} // namespace kv5::tool
