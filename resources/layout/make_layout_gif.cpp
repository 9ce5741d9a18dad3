// make_layout_gif: the character-set picture of the window's stored layout.
//
//   make_layout_gif <bitmap.dib> <out.gif>
//
// Reads a palette bitmap as a bitmap resource holds it (BITMAPINFOHEADER,
// palette, pixel rows bottom-up, 1, 4 or 8 bits per pixel, uncompressed) and
// writes the same pixels as a GIF image whose colour table is the bitmap's
// first four palette entries. For bitmap 101 those are the unlit-dot colour,
// the gap colour, black (the lit dot) and black (unused), and every pixel
// uses one of the first three, so the GIF shows exactly the bitmap.
//
// The file giflib writes (all numbers little-endian):
//
//   "GIF89a"  width:16 height:16  0x91 (global table of 4 entries, 2-bit
//   colour resolution)  background 0  aspect 0  |  4 x R G B  |
//   0x2C 0:16 0:16 width:16 height:16 0x00  |  LZW minimum code size 2  |
//   data sub-blocks of up to 255 bytes, then 0  |  0x3B
//
// The standard library and giflib only: a build-time tool that must not
// depend on Qt.

#include "../GeneratorSupport.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kColours = 4;
constexpr int kColourBits = 2; // 4 colours; also the LZW minimum code size, the smallest GIF allows

struct Rgb {
    std::uint8_t red, green, blue;
};

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // top row first
    std::array<Rgb, kColours> palette{};
};

std::uint32_t Read32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
std::uint16_t Read16(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

bool ReadDib(const std::vector<std::uint8_t>& dib, IndexedImage& image, std::string& problem)
{
    if (dib.size() < 40 || Read32(dib, 0) < 40) {
        problem = "not a bitmap with a 40-byte header";
        return false;
    }
    const std::uint32_t headerSize = Read32(dib, 0);
    const auto width = static_cast<std::int32_t>(Read32(dib, 4));
    const auto height = static_cast<std::int32_t>(Read32(dib, 8));
    const int bits = Read16(dib, 14);
    const std::uint32_t compression = Read32(dib, 16);
    std::uint32_t colours = Read32(dib, 32);
    if (width <= 0 || width > 65535 || height <= 0 || height > 65535 || compression != 0
        || (bits != 1 && bits != 4 && bits != 8)) {
        problem = "only uncompressed bottom-up bitmaps of 1, 4 or 8 bits per pixel are read";
        return false;
    }
    if (colours == 0)
        colours = 1u << bits;
    const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::size_t pixelsAt = headerSize + 4ull * colours;
    if (colours < kColours || pixelsAt + rowBytes * height > dib.size()) {
        problem = "the bitmap is shorter than its header says, or has fewer than 4 colours";
        return false;
    }
    image.width = width;
    image.height = height;
    for (int i = 0; i < kColours; ++i) {
        const std::size_t at = headerSize + 4u * i; // blue, green, red, reserved
        image.palette[i] = {dib[at + 2], dib[at + 1], dib[at]};
    }
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = dib.data() + pixelsAt + rowBytes * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            if (index >= kColours) {
                problem = "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") uses palette entry " + std::to_string(index) + ", beyond the first four";
                return false;
            }
            image.pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(index);
        }
    }
    return true;
}

int CollectOutput(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// The image as a GIF89a file in memory, through giflib; empty on a failure,
// with the reason in `problem`.
std::vector<std::uint8_t> MakeGif(const IndexedImage& image, std::string& problem)
{
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, CollectOutput, &error);
    if (!gif) {
        problem = GifErrorString(error);
        return {};
    }
    EGifSetGifVersion(gif, true);
    std::array<GifColorType, kColours> colours{};
    for (int i = 0; i < kColours; ++i)
        colours[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue};
    ColorMapObject* map = GifMakeMapObject(kColours, colours.data());
    std::vector<GifPixelType> row(static_cast<std::size_t>(image.width));
    bool ok = map && EGifPutScreenDesc(gif, image.width, image.height, kColourBits, 0, map) != GIF_ERROR
              && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < image.height; ++y) {
        const auto from = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        std::copy(from, from + image.width, row.begin());
        ok = EGifPutLine(gif, row.data(), image.width) != GIF_ERROR;
    }
    if (!ok)
        problem = GifErrorString(gif->Error);
    EGifCloseFile(gif, nullptr); // writes the trailer
    if (map)
        GifFreeMapObject(map);
    return ok ? out : std::vector<std::uint8_t>{};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_layout_gif <bitmap.dib> <out.gif>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "make_layout_gif: cannot open " << argv[1] << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> dib((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IndexedImage image;
    std::string problem;
    if (!ReadDib(dib, image, problem)) {
        std::cerr << "make_layout_gif: " << argv[1] << ": " << problem << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> gif = MakeGif(image, problem);
    if (gif.empty()) {
        std::cerr << "make_layout_gif: " << argv[2] << ": " << problem << "\n";
        return 1;
    }
    return kv5gen::writeFile("make_layout_gif", argv[2], gif) ? 0 : 1;
}
