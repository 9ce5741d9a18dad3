// Tests of the LCD character-set bitmaps (resources 101 and 102) and of their
// generator make_charset.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the two bitmap resources byte by byte, then the BMP files generated from them, then the
// generator itself as a child process. Pixels are read through one function that undoes the
// bottom-up, two-per-byte storage; glyphs are turned into rows of text on top of it, and the
// blank, uniqueness and shape tests compare those rows. The generator tests build a well-formed
// glyph source in memory, damage it where needed, write it to a fresh temporary directory and look
// at the exit code, messages and output files. Sizes are asserted before bytes are indexed,
// because a file that cannot be read comes back empty.
constexpr int kWidth = 1345;
// Seven dot rows with a gap row above and below. The width follows the same plan: 224 glyphs of 6
// columns and one closing gap column make 224 * 6 + 1 = 1345.
constexpr int kHeight = 9;
// At 4 bits a pixel, 1345 pixels need 673 bytes, and a DIB row is padded to a multiple of 4,
// giving 676.
constexpr int kRowBytes = 676;
// Header 40, palette 64 and pixels 9 * 676 = 6084 add up to 6188.
constexpr int kDibSize = 6188;
// The same bytes behind the 14-byte BMP file header.
constexpr int kBmpSize = 6202;
constexpr int kPaletteOffset = 40;
constexpr int kPixelOffset = 40 + 16 * 4;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 255;

// Gives an empty array when the file cannot be opened, the same as for an empty file, so callers
// have to check the size before they index.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Works from the highest byte down, so 41 05 00 00 becomes 0x541 = 1345. The cast to an unsigned
// byte matters: a char of 0x80 or more could otherwise be sign-extended and spoil the higher bits.
// Four bytes must exist from the offset on.
std::uint32_t le32(const QByteArray& data, int offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(data[offset + i]);
    return v;
}

std::uint16_t le16(const QByteArray& data, int offset)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[offset])
                                      | (static_cast<std::uint8_t>(data[offset + 1]) << 8));
}

// Palette index of pixel (x, y) of a resource DIB, y counted from the top.
// The rows are stored bottom-up, two pixels per byte, left pixel in the high nibble.
int pixelIndex(const QByteArray& dib, int x, int y)
{
    // Turns the row round: y = 0 is the last row stored, 8, and y = 8 is the first, 0.
    const int fileRow = kHeight - 1 - y;
    // For x = 7, y = 8 this is byte 104 + 0 + 3 = 107, and the odd x then picks its low nibble.
    const auto byte = static_cast<std::uint8_t>(dib[kPixelOffset + fileRow * kRowBytes + x / 2]);
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

// The 7 dot rows of one glyph as text, '#' lit, '.' unlit, '?' anything else.
std::vector<std::string> glyphRows(const QByteArray& dib, int code)
{
    std::vector<std::string> rows;
    // The added 1 skips the gap column that starts each cell. 'A' is code 65, so its cell starts
    // at 6 * 33 = 198 and its dots fill columns 199 to 203.
    const int left = 6 * (code - kFirstCode) + 1;
    for (int r = 0; r < 7; ++r) {
        std::string row;
        for (int c = 0; c < 5; ++c) {
            // Dot rows start at y = 1, below the upper gap row.
            const int index = pixelIndex(dib, left + c, 1 + r);
            row += index == 2 ? '#' : index == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// A '?' makes a glyph non-blank as well, so a gap pixel inside the dots is not taken for an empty
// glyph.
bool isBlank(const std::vector<std::string>& rows)
{
    for (const auto& row : rows)
        if (row != ".....")
            return false;
    return true;
}

// Codes 127..255 that have no glyph of their own.
std::set<int> expectedBlankCodes()
{
    std::set<int> blank{127};
    // The codes in this range that must have a glyph; the loop marks the other 24 as blank. With
    // 127 and the 11 codes listed below, the set holds 36. The space is not in it and is tested
    // separately.
    const std::set<int> drawnIn128to159{128, 133, 145, 146, 147, 148, 150, 151};
    for (int code = 128; code <= 159; ++code)
        if (!drawnIn128to159.contains(code))
            blank.insert(code);
    for (int code : {160, 164, 167, 170, 172, 173, 175, 181, 183, 215, 247})
        blank.insert(code);
    return blank;
}

// The resource path with the colours expected at palette entries 0 (unlit) and 1 (gap), the two
// places where the palettes differ.
struct Resource {
    const char* name;
    QColor unlit;
    QColor gap;
};

const std::array<Resource, 2> kResources{{
    {":/bitmap/101", QColor(160, 192, 255), QColor(170, 204, 238)},
    {":/bitmap/102", QColor(189, 189, 189), QColor(198, 198, 198)},
}};

class CharsetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dib101 = readFile(":/bitmap/101");
        dib102 = readFile(":/bitmap/102");
        // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture
        // can index both arrays without checking again.
        ASSERT_EQ(dib101.size(), kDibSize);
        ASSERT_EQ(dib102.size(), kDibSize);
    }
    QByteArray dib101;
    QByteArray dib102;
};

TEST_F(CharsetTest, InfoHeaderFieldsAreExact)
{
    for (const auto& resource : kResources) {
        SCOPED_TRACE(resource.name);
        const QByteArray dib = readFile(resource.name);
        ASSERT_EQ(dib.size(), kDibSize);
        EXPECT_EQ(le32(dib, 0), 40u);    // biSize
        EXPECT_EQ(le32(dib, 4), 1345u);  // biWidth
        EXPECT_EQ(le32(dib, 8), 9u);     // biHeight, positive: bottom-up
        EXPECT_EQ(le16(dib, 12), 1u);    // biPlanes
        EXPECT_EQ(le16(dib, 14), 4u);    // biBitCount
        EXPECT_EQ(le32(dib, 16), 0u);    // biCompression BI_RGB
        // The padded rows: 9 * 676.
        EXPECT_EQ(le32(dib, 20), 6084u); // biSizeImage
        EXPECT_EQ(le32(dib, 24), 0u);    // biXPelsPerMeter
        EXPECT_EQ(le32(dib, 28), 0u);    // biYPelsPerMeter
        EXPECT_EQ(le32(dib, 32), 16u);   // biClrUsed
        EXPECT_EQ(le32(dib, 36), 0u);    // biClrImportant
    }
}

TEST_F(CharsetTest, PalettesHoldThePanelColours)
{
    for (const auto& resource : kResources) {
        SCOPED_TRACE(resource.name);
        const QByteArray dib = readFile(resource.name);
        ASSERT_EQ(dib.size(), kDibSize);
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            // Entries 2 to 15 are all black, though glyphs use only index 2 for a lit dot.
            const QColor expected = i == 0 ? resource.unlit : i == 1 ? resource.gap : QColor(0, 0, 0);
            const int at = kPaletteOffset + 4 * i; // RGBQUAD: blue, green, red, reserved
            EXPECT_EQ(static_cast<std::uint8_t>(dib[at]), expected.blue());
            EXPECT_EQ(static_cast<std::uint8_t>(dib[at + 1]), expected.green());
            EXPECT_EQ(static_cast<std::uint8_t>(dib[at + 2]), expected.red());
            EXPECT_EQ(static_cast<std::uint8_t>(dib[at + 3]), 0);
        }
    }
}

TEST_F(CharsetTest, BothResourcesShareTheHeaderAndPixels)
{
    // Together the three checks say that the resources are one drawing in two colour schemes. That
    // is why the later pixel tests look at the first resource alone.
    EXPECT_EQ(dib101.left(kPaletteOffset), dib102.left(kPaletteOffset));
    EXPECT_EQ(dib101.mid(kPixelOffset), dib102.mid(kPixelOffset));
    EXPECT_NE(dib101.mid(kPaletteOffset, 64), dib102.mid(kPaletteOffset, 64));
}

TEST_F(CharsetTest, RowPaddingIsZero)
{
    // 1345 pixels fill 672 bytes and the high nibble of byte 672.
    for (int row = 0; row < kHeight; ++row) {
        SCOPED_TRACE(row);
        const int start = kPixelOffset + row * kRowBytes;
        // The width is odd, so the last pixel, x = 1344, takes the high nibble and leaves the low
        // one as padding.
        EXPECT_EQ(static_cast<std::uint8_t>(dib101[start + 672]) & 0x0F, 0);
        for (int b = 673; b < kRowBytes; ++b)
            EXPECT_EQ(static_cast<std::uint8_t>(dib101[start + b]), 0) << "byte " << b;
    }
}

TEST_F(CharsetTest, GapRowsAndColumnsUseTheGapIndex)
{
    // Mismatches are counted and reported once, since a shifted bitmap would otherwise produce
    // thousands of messages.
    int wrong = 0;
    for (int x = 0; x < kWidth; ++x) {
        if (pixelIndex(dib101, x, 0) != 1)
            ++wrong;
        if (pixelIndex(dib101, x, 8) != 1)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "pixels of rows 0 and 8 that are not gap pixels";

    wrong = 0;
    for (int x = 0; x < kWidth; x += 6) // every glyph's first column, and x = 1344
        for (int y = 0; y < kHeight; ++y)
            if (pixelIndex(dib101, x, y) != 1)
                ++wrong;
    EXPECT_EQ(wrong, 0) << "pixels of the gap columns that are not gap pixels";
    // 224 * 6 = 1344 is the column after the last glyph, which closes the right edge.
    EXPECT_EQ(pixelIndex(dib101, 1344, 4), 1);
}

TEST_F(CharsetTest, EveryDotIsLitOrUnlit)
{
    // Inside the dot area index 1 or anything above 2 shows up as '?', so this covers all 224
    // cells, blank ones included.
    for (int code = kFirstCode; code <= kLastCode; ++code)
        for (const auto& row : glyphRows(dib101, code))
            EXPECT_EQ(row.find('?'), std::string::npos) << "code " << code << " row " << row;
}

TEST_F(CharsetTest, FixedGlyphsAreDrawnExactly)
{
    // The shapes also guard the decoding: 'g' is neither left-right nor top-bottom symmetric, so a
    // mirrored or upside-down read would not match.
    const std::map<int, std::vector<std::string>> fixed{
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'g', {".....", ".....", ".###.", "#...#", ".####", "....#", "####."}},
    };
    for (const auto& [code, rows] : fixed)
        EXPECT_EQ(glyphRows(dib101, code), rows) << "code " << code;
}

TEST_F(CharsetTest, ExactlyTheCodesWithoutGlyphAreBlank)
{
    const std::set<int> blank = expectedBlankCodes();
    EXPECT_TRUE(isBlank(glyphRows(dib101, 32))) << "space";
    // Comparing the two truth values catches both errors, a missing glyph and a glyph drawn for a
    // code that should be blank.
    for (int code = 33; code <= kLastCode; ++code)
        EXPECT_EQ(isBlank(glyphRows(dib101, code)), blank.contains(code)) << "code " << code;
}

TEST_F(CharsetTest, DrawnGlyphsAreAllDifferent)
{
    // Two codes drawn alike could not be told apart on the display.  The only
    // deliberate pair is the en dash and the em dash.
    std::map<std::vector<std::string>, int> firstCode;
    for (int code = 33; code <= kLastCode; ++code) {
        const auto rows = glyphRows(dib101, code);
        // Blank codes share one shape by design and would all be reported as duplicates.
        if (isBlank(rows))
            continue;
        // emplace leaves an existing entry alone, so a repeated shape is always reported against
        // the lowest code that has it.
        const auto [it, inserted] = firstCode.emplace(rows, code);
        if (!inserted && !(it->second == 150 && code == 151))
            ADD_FAILURE() << "codes " << it->second << " and " << code << " have the same glyph";
    }
}

TEST(CharsetBmpFile, FileHeaderPrecedesTheResourceBytes)
{
    // These are the BMP files in the build's generated directory, compared with the resources
    // compiled into the test.
    for (const auto& [file, resource] :
         {std::pair{"charset101.bmp", ":/bitmap/101"}, std::pair{"charset102.bmp", ":/bitmap/102"}}) {
        SCOPED_TRACE(file);
        const QByteArray bmp = readFile(QDir(KV5_GENERATED_DIR).filePath(file));
        ASSERT_EQ(bmp.size(), kBmpSize);
        EXPECT_EQ(bmp.left(2), QByteArray("BM"));
        EXPECT_EQ(le32(bmp, 2), 6202u); // file size
        EXPECT_EQ(le32(bmp, 6), 0u);    // reserved
        // 14 for the file header, 40 for the info header and 64 for the palette.
        EXPECT_EQ(le32(bmp, 10), 118u); // offset of the pixels
        EXPECT_EQ(bmp.mid(14), readFile(resource));
    }
}

TEST(CharsetBmpFile, QtLoadsItWithTheRightColours)
{
    for (const auto& resource : kResources) {
        SCOPED_TRACE(resource.name);
        const QByteArray dib = readFile(resource.name);
        ASSERT_EQ(dib.size(), kDibSize);
        QByteArray bmp("BM");
        // A resource has no file header, so one is put before it for Qt's BMP reader: the letters
        // "BM", then the file size, a reserved zero and the pixel offset, low byte first. 6202 is
        // 0x183A and goes in as 3A 18 00 00, and the three values with "BM" make 14 bytes.
        for (std::uint32_t v : {std::uint32_t{6202}, std::uint32_t{0}, std::uint32_t{118}})
            for (int shift = 0; shift < 32; shift += 8)
                bmp.append(static_cast<char>((v >> shift) & 0xFF));
        bmp.append(dib);

        QImage image;
        ASSERT_TRUE(image.loadFromData(bmp, "BMP"));
        EXPECT_EQ(image.width(), kWidth);
        EXPECT_EQ(image.height(), kHeight);

        // Top row of "A" is .###.: the image must come out the right way up.
        const int a = 6 * ('A' - kFirstCode);
        // Here a = 198 is the gap column of 'A', and a + 1 to a + 5 are its dots. Row 1 should
        // therefore read gap, unlit, lit, and unlit again at the far end.
        EXPECT_EQ(QColor(image.pixel(a, 1)), resource.gap);
        EXPECT_EQ(QColor(image.pixel(a + 1, 1)), resource.unlit);
        EXPECT_EQ(QColor(image.pixel(a + 2, 1)), QColor(0, 0, 0));
        EXPECT_EQ(QColor(image.pixel(a + 5, 1)), resource.unlit);
        // The bottom dot row of 'A' is #...#, the opposite of the top one at these two columns, so
        // a flipped image fails in both places.
        EXPECT_EQ(QColor(image.pixel(a + 1, 7)), QColor(0, 0, 0));
        EXPECT_EQ(QColor(image.pixel(a + 2, 7)), resource.unlit);
        EXPECT_EQ(QColor(image.pixel(a + 3, 0)), resource.gap);
    }
}

// ---------------------------------------------------------------- make_charset

struct RunResult {
    // The program's own code, or -1 when it crashed or did not finish.
    int exitCode;
    QString errors;
};

RunResult runMakeCharset(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(KV5_MAKE_CHARSET), arguments);
    // Also false when the program could not be started, so a wrong path gives the same message as
    // a run longer than 60 seconds.
    if (!process.waitForFinished(60000))
        return {-1, QStringLiteral("make_charset did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// A well-formed glyph file with every glyph blank, one glyph per 9 lines:
// header, 7 rows, blank line.  The header of code k is on line 9(k-32)+1.
std::vector<std::string> blankGlyphLines()
{
    std::vector<std::string> lines;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        // The text after the code is free here; the damaged cases put other words in its place.
        lines.push_back("@ " + std::to_string(code) + " x");
        for (int r = 0; r < 7; ++r)
            lines.push_back(".....");
        lines.push_back("");
    }
    return lines;
}

int headerLine(int code) { return 9 * (code - kFirstCode) + 1; }

QString writeLines(const QTemporaryDir& dir, const std::vector<std::string>& lines)
{
    // The file is closed and flushed when this function returns, so the generator started
    // afterwards finds every line. An empty path means that it could not be opened.
    const QString path = dir.filePath("glyphs.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    for (const auto& line : lines) {
        file.write(line.c_str());
        file.write("\n");
    }
    return path;
}

TEST(MakeCharset, WritesTheFourFilesFromAWellFormedSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = writeLines(dir, blankGlyphLines());
    // The test does not create this directory, so a successful run shows that the generator does.
    const QString out = dir.filePath("out");
    const RunResult result = runMakeCharset({source, out});
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // The size of a file that does not exist is 0, so these checks cover existence as well.
    EXPECT_EQ(QFile(out + "/bitmap_101.dib").size(), kDibSize);
    EXPECT_EQ(QFile(out + "/bitmap_102.dib").size(), kDibSize);
    EXPECT_EQ(QFile(out + "/charset101.bmp").size(), kBmpSize);
    EXPECT_EQ(QFile(out + "/charset102.bmp").size(), kBmpSize);
    // All glyphs blank: the only indices are gap and unlit.
    const QByteArray dib = readFile(out + "/bitmap_101.dib");
    ASSERT_EQ(dib.size(), kDibSize);
    for (int code = kFirstCode; code <= kLastCode; ++code)
        EXPECT_TRUE(isBlank(glyphRows(dib, code))) << "code " << code;
}

// One way to spoil the well-formed source, with the line and reason the generator must report. The
// damage is a plain function pointer, so its lambdas cannot capture anything.
struct MalformedCase {
    const char* what;
    void (*damage)(std::vector<std::string>& lines); // lines are 0-based here
    int line;                                        // 1-based line named in the message
    const char* reason;                              // part of the message
};

const MalformedCase kMalformed[] = {
    {"missing code",
     [](std::vector<std::string>& l) { l.erase(l.begin() + headerLine(100) - 1, l.begin() + headerLine(101) - 1); },
     headerLine(100), "missing code 100"},
    {"duplicate code", [](std::vector<std::string>& l) { l[headerLine(101) - 1] = "@ 100 again"; }, headerLine(101),
     "duplicate code 100"},
    {"code going back", [](std::vector<std::string>& l) { l[headerLine(101) - 1] = "@ 40 again"; }, headerLine(101),
     "duplicate code 40"},
    {"row with another character", [](std::vector<std::string>& l) { l[headerLine(65) + 2] = "#.x.#"; },
     headerLine(65) + 3, "exactly 5 characters"},
    {"row too short", [](std::vector<std::string>& l) { l[headerLine(65) + 2] = "#..#"; }, headerLine(65) + 3,
     "exactly 5 characters"},
    {"row too long", [](std::vector<std::string>& l) { l[headerLine(65) + 2] = "#...##"; }, headerLine(65) + 3,
     "exactly 5 characters"},
    {"six rows", [](std::vector<std::string>& l) { l.erase(l.begin() + headerLine(65) + 6); }, headerLine(65) + 7,
     "has 6 dot rows, expected 7"},
    {"eight rows", [](std::vector<std::string>& l) { l.insert(l.begin() + headerLine(65) + 7, "#####"); },
     headerLine(65) + 8, "more than 7 dot rows"},
    {"file ends early", [](std::vector<std::string>& l) { l.resize(headerLine(201) - 1); }, headerLine(201) - 1,
     "missing code 201"},
    {"code outside the set", [](std::vector<std::string>& l) { l[headerLine(100) - 1] = "@ 300 x"; }, headerLine(100),
     "outside 32..255"},
    {"header without code", [](std::vector<std::string>& l) { l[headerLine(100) - 1] = "@ d"; }, headerLine(100),
     "decimal character code"},
};

TEST(MakeCharset, RejectsMalformedSourcesNamingFileLineAndReason)
{
    for (const auto& c : kMalformed) {
        SCOPED_TRACE(c.what);
        // A new directory for each row, so output from an earlier run cannot influence the check
        // that none was written.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto lines = blankGlyphLines();
        c.damage(lines);
        const QString source = writeLines(dir, lines);
        const QString out = dir.filePath("out");
        const RunResult result = runMakeCharset({source, out});
        // A crash or timeout is non-zero too, so it takes the message checks below to show that
        // the source was actually rejected.
        EXPECT_NE(result.exitCode, 0);
        const QString where = source + ":" + QString::number(c.line) + ":";
        EXPECT_TRUE(result.errors.contains(where)) << result.errors.toStdString() << " lacks " << where.toStdString();
        EXPECT_TRUE(result.errors.contains(QLatin1String(c.reason)))
            << result.errors.toStdString() << " lacks " << c.reason;
        // A source with a fault must be refused before any bitmap is written.
        EXPECT_FALSE(QFile::exists(out + "/bitmap_101.dib"));
    }
}

TEST(MakeCharset, PreviewIsABinaryPpmOfTheWholeSet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ppm = dir.filePath("preview.ppm");
    // Preview mode takes the glyph source, the output file and the scale. It is run on the real
    // source, not on the blank one.
    const RunResult result = runMakeCharset({"--preview", KV5_GLYPH_SOURCE, ppm, "2"});
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(ppm, "PPM"));
    // 224 glyphs of 7 x 9 pixels at scale 2 in 7 rows of 32 need at least this much.
    EXPECT_GE(image.width(), 32 * 7 * 2);
    EXPECT_GE(image.height(), 7 * 9 * 2);
    const QByteArray data = readFile(ppm);
    EXPECT_TRUE(data.startsWith("P6\n"));
    // The header of a binary PPM ends with the maximum value, and the 5 bytes of "\n255\n" are
    // taken off with it. What remains must be exactly 3 bytes a pixel without row padding; an
    // image of 448 x 126 would need 169344.
    EXPECT_EQ(data.size() - data.indexOf("\n255\n") - 5, qsizetype(image.width()) * image.height() * 3);
}

} // namespace
