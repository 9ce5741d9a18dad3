#pragma once
// Layout sizes are kept in twips, 1/1440 inch: 15 twips to a pixel at 96 dots
// per inch. Qt's device-pixel ratio takes care of denser screens.

namespace kv5 {

inline constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) noexcept
{
    // Round to the nearest pixel, halves away from zero.
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}
constexpr int PixelsToTwips(int pixels) noexcept { return pixels * kTwipsPerPixel; }

} // namespace kv5
