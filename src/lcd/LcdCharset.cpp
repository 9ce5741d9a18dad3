#include "internal/LcdCharset.h"

#include <cmath>
#include <limits>

namespace kv5::lcd {

std::int16_t MaxCharForWidth(int widthPixels)
{
    const float value = (static_cast<float>(widthPixels) - 1.0f) / 6.0f + 32.0f - 1.0f;
    // nearbyint rounds by the current mode, to nearest with ties to even.
    const float rounded = std::nearbyint(value);
    // A picture wider than any 16-bit code count (about 196,000 pixels) gets
    // the largest value rather than an overflow: every 8-bit code is below it.
    constexpr float kMax = std::numeric_limits<std::int16_t>::max();
    constexpr float kMin = std::numeric_limits<std::int16_t>::min();
    if (rounded > kMax)
        return std::numeric_limits<std::int16_t>::max();
    if (rounded < kMin)
        return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(rounded);
}

QImage SpaceCellImage()
{
    QImage image(kCellCopyWidth, kCellHeight, QImage::Format_RGB32);
    image.fill(kGapColour);
    for (int y = 1; y < kCellHeight - 1; ++y)
        for (int x = 1; x < kCellCopyWidth - 1; ++x)
            image.setPixel(x, y, kUnlitColour);
    return image;
}

} // namespace kv5::lcd
