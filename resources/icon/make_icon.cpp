// make_icon: builds the window icon's resources from the drawing in
// window_icon.txt.
//
//   make_icon <out_dir> [<drawing>]
//
// <drawing> defaults to the window_icon.txt next to this file. Writes into
// <out_dir>:
//   icon_image_1.bin .. icon_image_8.bin   the eight icon images, each as an
//       icon resource stores it: a 40-byte BITMAPINFOHEADER whose height is
//       twice the image's (colour pixels plus mask), the colour table (4 and
//       8 bits), the colour pixels bottom-up, then the 1-bit AND mask
//       bottom-up (1 = transparent); every row padded to 4 bytes, no
//       compression.
//   icon_group_AAA.bin, icon_group_1.bin   the icon group directories, both
//       listing images 1..8: GRPICONDIR {reserved 0, type 1, count 8} and
//       eight 14-byte GRPICONDIRENTRY records, little-endian.
//
// The images, in this order (bytes in brackets):
//   1: 32x32 4 bpp [744]    2: 16x16 4 bpp [296]    3: 48x48 8 bpp [3752]
//   4: 32x32 8 bpp [2216]   5: 16x16 8 bpp [1384]   6: 48x48 32 bpp [9640]
//   7: 32x32 32 bpp [4264]  8: 16x16 32 bpp [1128]
//
// Standard library only: this runs at build time before Qt code is compiled.

#include "../GeneratorSupport.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#ifndef KV5_ICON_DRAWING
#define KV5_ICON_DRAWING "window_icon.txt"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ImageFormat {
    int size;
    int bitCount;
    std::size_t bytes; // the size the format gives; checked before writing
};

constexpr std::array<ImageFormat, 8> kImages{{
    {32, 4, 744},
    {16, 4, 296},
    {48, 8, 3752},
    {32, 8, 2216},
    {16, 8, 1384},
    {48, 32, 9640},
    {32, 32, 4264},
    {16, 32, 1128},
}};
constexpr std::array<int, 3> kDrawingSizes{48, 32, 16};

constexpr int kInfoHeaderSize = 40;
// In the palette images a pixel is drawn when its opacity reaches this; the
// 32-bit images mark the same pixels as opaque in their mask.
constexpr int kOpaqueFrom = 0x80;

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const Colour&) const = default;
    bool opaque() const { return alpha >= kOpaqueFrom; }
};

struct Source {
    std::map<char, Colour> legend;
    std::vector<char> legendOrder;
    std::map<int, std::vector<std::string>> drawings; // size -> rows, top first
};

using kv5gen::ParseError;
using kv5gen::trimRight;
using kv5gen::AppendLE16;
using kv5gen::AppendLE32;
using kv5gen::writeFile;

constexpr std::string_view kProgram = "make_icon";

// ---------------------------------------------------------------- parsing --

std::optional<unsigned> parseHex(const std::string& text, std::size_t digits)
{
    if (text.size() != digits)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

// "colour <char> <RRGGBB> <alpha> <name...>"
std::optional<std::string> parseColour(std::string_view line, Source& source)
{
    std::istringstream in{std::string(line)};
    std::string keyword, ch, rgb, alpha;
    in >> keyword >> ch >> rgb >> alpha;
    std::string name;
    std::getline(in, name);
    const auto rgbValue = parseHex(rgb, 6);
    const auto alphaValue = parseHex(alpha, 2);
    if (ch.size() != 1 || !rgbValue || !alphaValue || name.find_first_not_of(" \t") == std::string::npos)
        return "a colour line must read 'colour <char> <RRGGBB> <alpha 00..FF> <name>'";
    if (ch[0] == '#' || ch[0] == ' ')
        return "'" + ch + "' cannot be a drawing character";
    if (source.legend.count(ch[0]))
        return "character '" + ch + "' is given a colour twice";
    source.legend[ch[0]] = Colour{static_cast<std::uint8_t>(*rgbValue >> 16),
                                  static_cast<std::uint8_t>(*rgbValue >> 8),
                                  static_cast<std::uint8_t>(*rgbValue),
                                  static_cast<std::uint8_t>(*alphaValue)};
    source.legendOrder.push_back(ch[0]);
    return std::nullopt;
}

// "drawing <size>"
std::variant<int, std::string> parseDrawingHeader(std::string_view line, const Source& source)
{
    std::istringstream in{std::string(line)};
    std::string keyword, rest;
    int size = 0;
    if (!(in >> keyword >> size) || (in >> rest))
        return std::string("a drawing header must read 'drawing <size>'");
    bool known = false;
    for (int s : kDrawingSizes)
        known = known || s == size;
    if (!known)
        return "there is no icon image of size " + std::to_string(size) + " (sizes: 48, 32, 16)";
    if (source.drawings.count(size))
        return "size " + std::to_string(size) + " is drawn twice";
    return size;
}

std::variant<Source, ParseError> parseSource(std::istream& in)
{
    Source source;
    int current = 0; // size of the drawing being read, 0 = none
    int lineNo = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string_view line = trimRight(raw);
        if (current) {
            auto& rows = source.drawings[current];
            if (line.size() != static_cast<std::size_t>(current))
                return ParseError{lineNo, "row " + std::to_string(rows.size() + 1) + " of drawing " +
                                              std::to_string(current) + " has " +
                                              std::to_string(line.size()) + " characters, expected " +
                                              std::to_string(current)};
            for (char c : line)
                if (!source.legend.count(c))
                    return ParseError{lineNo, std::string("character '") + c +
                                                  "' has no colour line (colour lines come before the drawings)"};
            rows.emplace_back(line);
            if (rows.size() == static_cast<std::size_t>(current))
                current = 0;
            continue;
        }
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.starts_with("colour ")) {
            if (auto reason = parseColour(line, source))
                return ParseError{lineNo, *reason};
        } else if (line.starts_with("drawing ")) {
            auto header = parseDrawingHeader(line, source);
            if (auto* reason = std::get_if<std::string>(&header))
                return ParseError{lineNo, *reason};
            current = std::get<int>(header);
            source.drawings[current];
        } else {
            return ParseError{lineNo, "expected a comment, a colour line or a drawing header"};
        }
    }
    if (current)
        return ParseError{lineNo, "drawing " + std::to_string(current) + " ends after " +
                                      std::to_string(source.drawings[current].size()) + " rows"};
    for (int size : kDrawingSizes)
        if (!source.drawings.count(size))
            return ParseError{lineNo, "size " + std::to_string(size) + " is not drawn"};
    return source;
}

// --------------------------------------------------------------- encoding --

std::size_t rowBytes(int width, int bitCount)
{
    return static_cast<std::size_t>((width * bitCount + 31) / 32) * 4;
}

// The colour table of a palette image: black first (the colour of
// transparent pixels, whose mask bit is set), then every opaque colour the
// drawing uses, in the order of the colour lines. The rest stays black.
std::vector<Colour> buildPalette(const Source& source, const std::vector<std::string>& rows)
{
    std::vector<Colour> palette{Colour{0, 0, 0, 0xFF}};
    for (char c : source.legendOrder) {
        const Colour& given = source.legend.at(c);
        const Colour colour{given.red, given.green, given.blue, 0xFF};
        bool used = false;
        for (const auto& row : rows)
            used = used || row.find(c) != std::string::npos;
        bool present = false;
        for (const auto& p : palette)
            present = present || p == colour;
        if (used && given.opaque() && !present)
            palette.push_back(colour);
    }
    return palette;
}

std::uint8_t paletteIndex(const std::vector<Colour>& palette, const Colour& colour)
{
    if (!colour.opaque())
        return 0;
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i].red == colour.red && palette[i].green == colour.green &&
            palette[i].blue == colour.blue)
            return static_cast<std::uint8_t>(i);
    return 0; // not reached: the palette holds every opaque colour in use
}

Bytes encodeImage(const ImageFormat& format, const std::vector<std::string>& rows, const Source& source,
                  const std::vector<Colour>& palette)
{
    const int n = format.size;
    const std::size_t colourRow = rowBytes(n, format.bitCount);
    const std::size_t maskRow = rowBytes(n, 1);
    const std::size_t paletteEntries = format.bitCount <= 8 ? (1u << format.bitCount) : 0;

    Bytes out;
    AppendLE32(out, kInfoHeaderSize);
    AppendLE32(out, static_cast<std::uint32_t>(n));
    AppendLE32(out, static_cast<std::uint32_t>(2 * n)); // colour pixels and mask
    AppendLE16(out, 1);                                 // planes
    AppendLE16(out, static_cast<unsigned>(format.bitCount));
    AppendLE32(out, 0); // BI_RGB
    AppendLE32(out, static_cast<std::uint32_t>((colourRow + maskRow) * n));
    AppendLE32(out, 0); // pixels per metre, x and y
    AppendLE32(out, 0);
    AppendLE32(out, 0); // colours used: 0 = the full table of the bit count
    AppendLE32(out, 0);

    for (std::size_t i = 0; i < paletteEntries; ++i) {
        const Colour c = i < palette.size() ? palette[i] : Colour{};
        out.insert(out.end(), {c.blue, c.green, c.red, 0});
    }

    auto colourAt = [&](int x, int y) { return source.legend.at(rows[y][x]); };
    for (int y = n - 1; y >= 0; --y) { // bottom-up
        Bytes row(colourRow, 0);
        for (int x = 0; x < n; ++x) {
            const Colour c = colourAt(x, y);
            if (format.bitCount == 32) {
                const bool none = c.alpha == 0;
                row[4 * x + 0] = none ? 0 : c.blue;
                row[4 * x + 1] = none ? 0 : c.green;
                row[4 * x + 2] = none ? 0 : c.red;
                row[4 * x + 3] = c.alpha;
            } else {
                const std::uint8_t index = paletteIndex(palette, c);
                if (format.bitCount == 8)
                    row[x] = index;
                else
                    row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = n - 1; y >= 0; --y) {
        Bytes row(maskRow, 0);
        for (int x = 0; x < n; ++x)
            if (!colourAt(x, y).opaque())
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes encodeGroup(const std::vector<Bytes>& images)
{
    Bytes out;
    AppendLE16(out, 0); // reserved
    AppendLE16(out, 1); // type: icon
    AppendLE16(out, static_cast<unsigned>(kImages.size()));
    for (std::size_t i = 0; i < kImages.size(); ++i) {
        const ImageFormat& format = kImages[i];
        out.push_back(static_cast<std::uint8_t>(format.size)); // width
        out.push_back(static_cast<std::uint8_t>(format.size)); // height (not doubled)
        out.push_back(format.bitCount == 4 ? 16 : 0);          // colours, 0 for 256 and more
        out.push_back(0);                                    // reserved
        AppendLE16(out, 1);                                      // planes
        AppendLE16(out, static_cast<unsigned>(format.bitCount));
        AppendLE32(out, static_cast<std::uint32_t>(images[i].size()));
        AppendLE16(out, static_cast<unsigned>(i + 1)); // the image's resource number
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: make_icon <out_dir> [<drawing>]\n";
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    const std::filesystem::path drawingPath = argc == 3 ? argv[2] : KV5_ICON_DRAWING;

    std::ifstream in(drawingPath);
    if (!in) {
        std::cerr << "make_icon: cannot read " << drawingPath.string() << "\n";
        return 1;
    }
    auto parsed = parseSource(in);
    if (auto* error = std::get_if<ParseError>(&parsed)) {
        std::cerr << drawingPath.string() << ":" << error->line << ": " << error->reason << "\n";
        return 1;
    }
    const Source& source = std::get<Source>(parsed);
    std::vector<Bytes> images;
    for (const ImageFormat& format : kImages) {
        const auto& rows = source.drawings.at(format.size);
        const std::vector<Colour> palette = buildPalette(source, rows);
        if (format.bitCount <= 8 && palette.size() > (1u << format.bitCount)) {
            std::cerr << drawingPath.string() << ": drawing " << format.size << " uses "
                      << palette.size() - 1 << " opaque colours; its " << (1u << format.bitCount)
                      << "-colour image holds " << (1u << format.bitCount) - 1 << " besides black\n";
            return 1;
        }
        images.push_back(encodeImage(format, rows, source, palette));
        if (images.back().size() != format.bytes) {
            std::cerr << "make_icon: image " << images.size() << " came out " << images.back().size()
                      << " bytes, expected " << format.bytes << "\n";
            return 1;
        }
    }
    const Bytes group = encodeGroup(images);

    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    bool ok = true;
    for (std::size_t i = 0; i < images.size(); ++i)
        ok = writeFile(kProgram, outDir / ("icon_image_" + std::to_string(i + 1) + ".bin"),
                       images[i]) &&
             ok;
    ok = writeFile(kProgram, outDir / "icon_group_AAA.bin", group) && ok;
    ok = writeFile(kProgram, outDir / "icon_group_1.bin", group) && ok;
    return ok ? 0 : 1;
}
