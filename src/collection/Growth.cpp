#include "internal/Growth.h"

#include "base/RuntimeError.h"

#include <cmath>
#include <limits>

namespace kv5 {

std::int32_t GrownBound(std::int32_t upperBound, double growthFactor, const QString& source)
{
    const double product = static_cast<double>(upperBound) * growthFactor;
    // std::nearbyint rounds halves to even in the default rounding mode,
    // which is the only one this program runs in.
    const double rounded = std::nearbyint(product);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        RaiseError(err::Overflow, source);
    return static_cast<std::int32_t>(rounded);
}

} // namespace kv5
