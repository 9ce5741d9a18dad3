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
// GIF layout written (all numbers little-endian):
//
//   "GIF89a"  width:16 height:16  0x91 (global table of 4 entries, 2-bit
//   colour resolution)  background 0  aspect 0  |  4 x R G B  |
//   0x2C 0:16 0:16 width:16 height:16 0x00  |  LZW minimum code size 2  |
//   data sub-blocks of up to 255 bytes, then 0  |  0x3B
//
// Standard library only: a build-time tool that must not depend on Qt.

#include "../GeneratorSupport.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kColours = 4;
constexpr int kMinCodeSize = 2; // the smallest GIF allows; enough for 4 colours
constexpr int kMaxCodes = 4096; // 12-bit codes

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

// Codes of varying width, least significant bit first, in sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void put(int code, int width)
    {
        m_bits |= static_cast<std::uint32_t>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(static_cast<std::uint8_t>(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish()
    {
        if (m_count > 0)
            byte(static_cast<std::uint8_t>(m_bits & 0xFF));
        flushBlock();
        m_out.push_back(0); // block terminator
    }

private:
    void byte(std::uint8_t b)
    {
        m_block.push_back(b);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (m_block.empty())
            return;
        m_out.push_back(static_cast<std::uint8_t>(m_block.size()));
        m_out.insert(m_out.end(), m_block.begin(), m_block.end());
        m_block.clear();
    }
    std::vector<std::uint8_t>& m_out;
    std::vector<std::uint8_t> m_block;
    std::uint32_t m_bits = 0;
    int m_count = 0;
};

// LZW as GIF uses it. The decoder adds a table entry for every code it reads
// but the first after a clear; the encoder adds one for every code it writes
// but the last. Both widen the codes when the next free code passes the
// current width, so the encoder widens once more before the end code, for
// the entry the decoder adds on reading the last code.
void Compress(const std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& out)
{
    constexpr int clear = 1 << kMinCodeSize;
    constexpr int end = clear + 1;
    CodeWriter writer(out);
    std::unordered_map<std::uint32_t, int> table; // (prefix code << 8 | pixel) -> code
    int width = kMinCodeSize + 1;
    int next = end + 1;
    const auto reset = [&] {
        table.clear();
        width = kMinCodeSize + 1;
        next = end + 1;
    };
    const auto added = [&] {
        ++next;
        if (next - 1 == (1 << width) && width < 12)
            ++width;
    };
    writer.put(clear, width);
    int prefix = pixels.empty() ? -1 : pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | pixels[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        writer.put(prefix, width);
        table.emplace(key, next);
        added();
        if (next == kMaxCodes) {
            writer.put(clear, width);
            reset();
        }
        prefix = pixels[i];
    }
    if (prefix >= 0) {
        writer.put(prefix, width);
        if (next < kMaxCodes && next != end + 1)
            added();
    }
    writer.put(end, width);
    writer.finish();
}

std::vector<std::uint8_t> MakeGif(const IndexedImage& image)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    kv5gen::AppendLE16(out, image.width);
    kv5gen::AppendLE16(out, image.height);
    out.push_back(0x80 | (1 << 4) | 1); // global table, colour resolution 2 bits, 2^(1+1) entries
    out.push_back(0);                   // background colour index
    out.push_back(0);                   // no aspect ratio
    for (const Rgb& c : image.palette) {
        out.push_back(c.red);
        out.push_back(c.green);
        out.push_back(c.blue);
    }
    out.push_back(0x2C); // image descriptor
    kv5gen::AppendLE16(out, 0);
    kv5gen::AppendLE16(out, 0);
    kv5gen::AppendLE16(out, image.width);
    kv5gen::AppendLE16(out, image.height);
    out.push_back(0); // no local table, not interlaced
    out.push_back(kMinCodeSize);
    Compress(image.pixels, out);
    out.push_back(0x3B); // trailer
    return out;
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
    const std::vector<std::uint8_t> gif = MakeGif(image);
    return kv5gen::writeFile("make_layout_gif", argv[2], gif) ? 0 : 1;
}
