// make_charset: builds the LCD character-set bitmaps from the readable glyph
// source glyphs.txt.
//
//   make_charset <glyphs.txt> <out_dir>
//       writes bitmap_101.dib and bitmap_102.dib (the bitmaps as a Windows
//       bitmap resource stores them: BITMAPINFOHEADER, palette, pixels) and
//       charset101.bmp and charset102.bmp (the same with a BITMAPFILEHEADER).
//   make_charset --preview <glyphs.txt> <out.ppm> [scale]
//       writes an enlarged picture of all glyphs, 32 per row, as a binary PPM
//       so that the drawing can be checked by eye.
//
// The image is 1345 x 9 pixels at 4 bits per pixel.  The glyph of code k
// (32..255) occupies columns 6(k-32) .. 6(k-32)+5: one gap column followed by
// its five dot columns; the last column (1344) is a gap column too.  Rows 0
// and 8 are gap rows, rows 1..7 hold the seven dot rows.  Palette index 0 is
// an unlit dot, 1 the gap around each glyph, 2 a lit dot.  Bitmap 101 has the
// light-blue panel colours, 102 the grey ones; both share the pixel indices.
//
// Standard library only: a build-time tool that must not depend on Qt.

#include "../GeneratorSupport.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 255;
constexpr int kGlyphCount = kLastCode - kFirstCode + 1; // 224
constexpr int kDotColumns = 5;
constexpr int kDotRows = 7;
constexpr int kCellWidth = kDotColumns + 1;              // gap column + dots
constexpr int kImageWidth = kCellWidth * kGlyphCount + 1; // 1345
constexpr int kImageHeight = kDotRows + 2;               // 9
constexpr int kBitsPerPixel = 4;
// Each stored row is padded to a multiple of 4 bytes.
constexpr int kRowBytes = ((kImageWidth * kBitsPerPixel + 31) / 32) * 4; // 676
constexpr int kPixelBytes = kRowBytes * kImageHeight;                    // 6084
constexpr int kInfoHeaderSize = 40;
constexpr int kPaletteEntries = 16;
constexpr int kPaletteBytes = kPaletteEntries * 4;
constexpr int kFileHeaderSize = 14;
constexpr int kDibSize = kInfoHeaderSize + kPaletteBytes + kPixelBytes; // 6188
constexpr int kBmpSize = kFileHeaderSize + kDibSize;                    // 6202

static_assert(kImageWidth == 1345 && kRowBytes == 676 && kDibSize == 6188);

enum PixelIndex : std::uint8_t { kUnlit = 0, kGap = 1, kLit = 2 };

struct Rgb {
    std::uint8_t red, green, blue;
};

struct Palette {
    Rgb unlit;
    Rgb gap;
};

// Entries 2..15 are black: index 2 is the lit dot, the rest are unused.
constexpr Palette kPalette101{{160, 192, 255}, {170, 204, 238}};
constexpr Palette kPalette102{{189, 189, 189}, {198, 198, 198}};

// One glyph: kDotRows rows of kDotColumns dots, true = lit.
using Glyph = std::array<std::array<bool, kDotColumns>, kDotRows>;
using GlyphSet = std::array<Glyph, kGlyphCount>;

using kv5gen::ParseError;
using kv5gen::trimRight;
using kv5gen::AppendLE16;
using kv5gen::AppendLE32;
using kv5gen::writeFile;

constexpr std::string_view kProgram = "make_charset";

// ---------------------------------------------------------------- parsing --

bool isComment(std::string_view s)
{
    return s == "#" || s.starts_with("# ");
}

bool isDotRowText(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c != '#' && c != '.')
            return false;
    return true;
}

// Parses "@ <code> <name>" and returns the code, or the reason it is not valid.
std::optional<int> parseHeaderCode(std::string_view s, std::string& reason)
{
    s.remove_prefix(1); // '@'
    if (s.empty() || (s.front() != ' ' && s.front() != '\t')) {
        reason = "a glyph header must read '@ <code> <name>'";
        return std::nullopt;
    }
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 3 || (digits < s.size() && s[digits] != ' ' && s[digits] != '\t')) {
        reason = "a glyph header must start with a decimal character code, as in '@ 65 A'";
        return std::nullopt;
    }
    const int code = std::stoi(std::string(s.substr(0, digits)));
    if (code < kFirstCode || code > kLastCode) {
        reason = "character code " + std::to_string(code) + " is outside " +
                 std::to_string(kFirstCode) + ".." + std::to_string(kLastCode);
        return std::nullopt;
    }
    return code;
}

// Reads the glyph source.  Format (also described at the top of glyphs.txt):
// blank lines and comment lines ("# ..." or a lone "#") are ignored between
// glyphs; each glyph is a header "@ <code> <name>" directly followed by seven
// dot rows of five characters, '#' lit and '.' unlit.  All codes 32..255 must
// appear once each, in ascending order.
std::variant<GlyphSet, ParseError> parseGlyphs(std::istream& in)
{
    GlyphSet glyphs{};
    std::array<int, kGlyphCount> definedAt{}; // line of each code's header, 0 = not yet
    int expectedCode = kFirstCode;            // next code in ascending order
    int current = -1;                         // code whose rows are being read
    int headerLine = 0;
    int rowsRead = 0;
    int lineNo = 0;
    std::string raw;

    auto rowsMissing = [&](int line) {
        return ParseError{line, "glyph " + std::to_string(current) + " (header at line " +
                                    std::to_string(headerLine) + ") has " + std::to_string(rowsRead) +
                                    " dot rows, expected " + std::to_string(kDotRows)};
    };

    while (std::getline(in, raw)) {
        ++lineNo;
        std::string_view line = trimRight(raw);
        if (lineNo == 1 && line.starts_with("\xEF\xBB\xBF")) // UTF-8 byte-order mark
            line.remove_prefix(3);
        const bool header = line.starts_with('@');
        const bool comment = isComment(line);

        if (current >= 0) {
            // Inside a glyph: only dot rows may follow until all seven are read.
            if (line.empty() || header || comment)
                return rowsMissing(lineNo);
            if (!isDotRowText(line) || line.size() != kDotColumns)
                return ParseError{lineNo, "dot row '" + std::string(line) + "' of glyph " +
                                              std::to_string(current) + " must be exactly " +
                                              std::to_string(kDotColumns) + " characters of '#' and '.'"};
            for (int x = 0; x < kDotColumns; ++x)
                glyphs[current - kFirstCode][rowsRead][x] = line[x] == '#';
            if (++rowsRead == kDotRows)
                current = -1;
            continue;
        }

        if (line.empty() || comment)
            continue;
        if (header) {
            std::string reason;
            const auto code = parseHeaderCode(line, reason);
            if (!code)
                return ParseError{lineNo, reason};
            // Codes ascend strictly, so any code below the expected one is
            // already defined.
            if (definedAt[*code - kFirstCode] != 0)
                return ParseError{lineNo, "duplicate code " + std::to_string(*code) +
                                              " (first defined at line " +
                                              std::to_string(definedAt[*code - kFirstCode]) + ")"};
            if (*code > expectedCode)
                return ParseError{lineNo, "missing code " + std::to_string(expectedCode) +
                                              " (the next header is code " + std::to_string(*code) + ")"};
            definedAt[*code - kFirstCode] = lineNo;
            current = *code;
            headerLine = lineNo;
            rowsRead = 0;
            ++expectedCode;
            continue;
        }
        if (isDotRowText(line)) {
            if (expectedCode == kFirstCode)
                return ParseError{lineNo, "dot row before the first glyph header"};
            return ParseError{lineNo, "glyph " + std::to_string(expectedCode - 1) + " has more than " +
                                          std::to_string(kDotRows) + " dot rows"};
        }
        return ParseError{lineNo, "unexpected line '" + std::string(line) +
                                      "' (expected '@ <code> <name>', a '# ' comment or a blank line)"};
    }

    if (current >= 0)
        return rowsMissing(lineNo);
    if (expectedCode <= kLastCode)
        return ParseError{lineNo, "missing code " + std::to_string(expectedCode) +
                                      (expectedCode == kFirstCode ? std::string(" (no glyphs in the file)")
                                                                  : " (the file ends after code " +
                                                                        std::to_string(expectedCode - 1) + ")")};
    return glyphs;
}

// ------------------------------------------------------------------ image --

// Palette indices of the whole 1345 x 9 image, row 0 at the top.
using IndexImage = std::vector<std::array<std::uint8_t, kImageWidth>>;

IndexImage composeImage(const GlyphSet& glyphs)
{
    IndexImage image(kImageHeight);
    for (auto& row : image)
        row.fill(kGap);
    for (int g = 0; g < kGlyphCount; ++g)
        for (int r = 0; r < kDotRows; ++r)
            for (int c = 0; c < kDotColumns; ++c)
                image[1 + r][g * kCellWidth + 1 + c] = glyphs[g][r][c] ? kLit : kUnlit;
    return image;
}

// The bitmap as a resource holds it: BITMAPINFOHEADER, 16 RGBQUADs, pixels.
std::vector<std::uint8_t> makeDib(const IndexImage& image, const Palette& palette)
{
    std::vector<std::uint8_t> out;
    out.reserve(kDibSize);

    AppendLE32(out, kInfoHeaderSize);
    AppendLE32(out, kImageWidth);
    AppendLE32(out, kImageHeight); // positive: rows stored bottom-up
    AppendLE16(out, 1);            // planes
    AppendLE16(out, kBitsPerPixel);
    AppendLE32(out, 0);            // BI_RGB, uncompressed
    AppendLE32(out, kPixelBytes);
    // Resolution: 0 means "not given".  Paint programs often write 2835 or
    // 3780 (72 or 96 dpi) instead; 0 is kept because nothing scales the
    // character set by it.
    AppendLE32(out, 0);
    AppendLE32(out, 0);
    AppendLE32(out, kPaletteEntries); // colours used
    AppendLE32(out, 0);               // colours important: 0 = all of them

    for (int i = 0; i < kPaletteEntries; ++i) {
        Rgb c{0, 0, 0};
        if (i == kUnlit)
            c = palette.unlit;
        else if (i == kGap)
            c = palette.gap;
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(0);
    }

    for (int fileRow = 0; fileRow < kImageHeight; ++fileRow) {
        const auto& row = image[kImageHeight - 1 - fileRow];
        std::array<std::uint8_t, kRowBytes> bytes{};
        for (int x = 0; x < kImageWidth; ++x) {
            const std::uint8_t nibble = row[x] & 0x0F;
            bytes[x / 2] |= (x % 2 == 0) ? static_cast<std::uint8_t>(nibble << 4) : nibble;
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<std::uint8_t> makeBmp(const std::vector<std::uint8_t>& dib)
{
    std::vector<std::uint8_t> out;
    out.reserve(kBmpSize);
    out.push_back('B');
    out.push_back('M');
    AppendLE32(out, kBmpSize);
    AppendLE16(out, 0);
    AppendLE16(out, 0);
    AppendLE32(out, kFileHeaderSize + kInfoHeaderSize + kPaletteBytes); // offset of the pixels
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// ---------------------------------------------------------------- preview --

// Draws every glyph with its surrounding gap pixels, enlarged, 32 glyphs per
// row.  Each dot gets a thin darker seam so the individual dots can be counted.
std::vector<std::uint8_t> makePreview(const IndexImage& image, int scale, int& width, int& height)
{
    constexpr int perRow = 32;
    constexpr int cellW = kCellWidth + 1; // gap, 5 dots, gap
    constexpr int cellH = kImageHeight;
    const int spacing = scale * 2;
    const int rows = (kGlyphCount + perRow - 1) / perRow;
    width = spacing + perRow * (cellW * scale + spacing);
    height = spacing + rows * (cellH * scale + spacing);

    const Rgb background{255, 255, 255};
    const Rgb colours[3] = {kPalette101.unlit, kPalette101.gap, {0, 0, 0}};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    auto plot = [&](int x, int y, Rgb c) {
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plot(x, y, background);

    for (int g = 0; g < kGlyphCount; ++g) {
        const int ox = spacing + (g % perRow) * (cellW * scale + spacing);
        const int oy = spacing + (g / perRow) * (cellH * scale + spacing);
        for (int cy = 0; cy < cellH; ++cy)
            for (int cx = 0; cx < cellW; ++cx) {
                const std::uint8_t index = image[cy][g * kCellWidth + cx];
                const Rgb c = colours[index];
                const Rgb seam{static_cast<std::uint8_t>(c.red * 7 / 8),
                               static_cast<std::uint8_t>(c.green * 7 / 8),
                               static_cast<std::uint8_t>(c.blue * 7 / 8)};
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const bool edge = scale >= 4 && (dx == scale - 1 || dy == scale - 1);
                        plot(ox + cx * scale + dx, oy + cy * scale + dy, edge ? seam : c);
                    }
            }
    }
    return rgb;
}

// ------------------------------------------------------------------- main --

std::optional<GlyphSet> loadGlyphs(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "make_charset: cannot open glyph file " << path << "\n";
        return std::nullopt;
    }
    auto result = parseGlyphs(in);
    if (auto* error = std::get_if<ParseError>(&result)) {
        std::cerr << path << ":" << error->line << ": error: " << error->reason << "\n";
        return std::nullopt;
    }
    return std::get<GlyphSet>(result);
}

int usage()
{
    std::cerr << "usage: make_charset <glyphs.txt> <out_dir>\n"
                 "       make_charset --preview <glyphs.txt> <out.ppm> [scale]\n";
    return 2;
}

int runPreview(const std::string& glyphPath, const std::string& outPath, int scale)
{
    const auto glyphs = loadGlyphs(glyphPath);
    if (!glyphs)
        return 1;
    int width = 0;
    int height = 0;
    const auto rgb = makePreview(composeImage(*glyphs), scale, width, height);
    std::ostringstream head;
    head << "P6\n" << width << " " << height << "\n255\n";
    const std::string h = head.str();
    std::vector<std::uint8_t> data(h.begin(), h.end());
    data.insert(data.end(), rgb.begin(), rgb.end());
    return writeFile(kProgram, outPath, data) ? 0 : 1;
}

int runGenerate(const std::string& glyphPath, const std::filesystem::path& outDir)
{
    const auto glyphs = loadGlyphs(glyphPath);
    if (!glyphs)
        return 1;
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::cerr << "make_charset: cannot create " << outDir.string() << ": " << ec.message() << "\n";
        return 1;
    }
    const IndexImage image = composeImage(*glyphs);
    const auto dib101 = makeDib(image, kPalette101);
    const auto dib102 = makeDib(image, kPalette102);
    const bool ok = writeFile(kProgram, outDir / "bitmap_101.dib", dib101) &&
                    writeFile(kProgram, outDir / "bitmap_102.dib", dib102) &&
                    writeFile(kProgram, outDir / "charset101.bmp", makeBmp(dib101)) &&
                    writeFile(kProgram, outDir / "charset102.bmp", makeBmp(dib102));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--preview") {
        if (args.size() != 3 && args.size() != 4)
            return usage();
        int scale = 8;
        if (args.size() == 4) {
            char* end = nullptr;
            const long s = std::strtol(args[3].c_str(), &end, 10);
            if (*end != '\0' || s < 1 || s > 32) {
                std::cerr << "make_charset: scale must be a whole number from 1 to 32\n";
                return 2;
            }
            scale = static_cast<int>(s);
        }
        return runPreview(args[1], args[2], scale);
    }
    if (args.size() != 2)
        return usage();
    return runGenerate(args[0], args[1]);
}
