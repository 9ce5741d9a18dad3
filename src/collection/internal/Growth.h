#pragma once
// How the collection's tables grow: the new upper bound is the old one times
// the growth factor, computed in double precision and rounded to the nearest
// whole number with halves going to the even neighbour (4.5 gives 4, 337.5
// gives 338). The node pool and the collection's own tables use this one
// rule from the same old bound, so they always grow in step.

#include <QString>
#include <cstdint>

namespace kv5 {

// Raises an overflow error with the given source when the result lies
// outside the 32-bit signed range (or the factor is not a number).
std::int32_t GrownBound(std::int32_t upperBound, double growthFactor, const QString& source);

} // namespace kv5
