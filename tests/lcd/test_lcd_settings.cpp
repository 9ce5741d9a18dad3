// Stored settings: the property bag, the control's set-up from it and its
// save into it, and the window's stored layout.
#include "LcdTestSupport.h"
#include "lcd/PropertyBag.h"
#include "lcd/StoredLayout.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::CellShowsCode;
using lcdtest::SameColours;
using lcdtest::SyntheticCharset;
using lcdtest::TimeWhen;

const QString kLayout = QStringLiteral(":/layout/frmKv5.layout");
const QString kCharsetGif = QStringLiteral(":/layout/frmKv5.charset.gif");
// A Begin line holds this class, then the control's name; controls() gives the two joined by a
// blank, and settings() looks a control up by both.
const QString kClassId = QStringLiteral("Kv5_emulator.kaLCDDisplay");

// The grid size as the designer reads it (the running program cannot).
QSize Grid(kaLCDDisplay& lcd)
{
    // The control is left in user mode whatever mode it came in, so a caller that was in design
    // mode has to set it again.
    lcd.setDesignMode(true);
    const QSize grid(lcd.TotalCols(), lcd.TotalRows());
    lcd.setDesignMode(false);
    return grid;
}

// The name test.layout passed here stands at the head of the problem texts that the tests below
// compare.
PropertyBag BagOf(const QString& layoutText)
{
    return StoredLayout::parse(layoutText.toUtf8(), QStringLiteral("test.layout"), QString())
        .settings(QStringLiteral("LCD"), kClassId);
}

class LcdSettings : public ::testing::Test {
protected:
    // Declared before lcd, which is built on it: members are made in this order and destroyed in
    // reverse, so the host outlives the control.
    VirtualEventHost host;
    kaLCDDisplay lcd{host};
};

// ---- The emulator window's layout ------------------------------------------------

TEST_F(LcdSettings, TheWindowsLayoutGivesTheEmulatorsDisplay)
{
    const StoredLayout layout = StoredLayout::load(kLayout);
    EXPECT_TRUE(layout.problems().isEmpty()) << layout.problems().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(layout.controls(), QStringList{kClassId + QStringLiteral(" LCD")});
    const PropertyBag bag = layout.settings(QStringLiteral("LCD"), kClassId);
    EXPECT_EQ(bag.keys(), QStringList({"_extentx", "_extenty", "charset", "totalcols", "totalrows"}));
    // A PropertyValue holds a Variant or a PictureRef; std::get throws, and so fails the test, if
    // the key held a picture.
    EXPECT_EQ(std::get<Variant>(bag.readProperty(QStringLiteral("_extentx"), Variant())), Variant::fromLong(7964));
    EXPECT_EQ(std::get<Variant>(bag.readProperty(QStringLiteral("_extenty"), Variant())), Variant::fromLong(1905));

    // The spy has to exist before the reading, as it counts from its creation on.
    QSignalSpy reports(&lcd, &kaLCDDisplay::PropertyChanged);
    lcd.UserControl_ReadProperties(bag);
    EXPECT_EQ(reports.count(), 0) << "reading reports nothing as changed";
    EXPECT_EQ(Grid(lcd), QSize(50, 8));
    // A column takes 6 pixels and a row 9, with one pixel more for the right border: 50 * 6 + 1 =
    // 301 and 8 * 9 = 72.
    EXPECT_EQ(lcd.size(), QSize(301, 72));
    // From here to Drawing the layout has no key, so these are the defaults for missing keys. The
    // typing interval is 1 even though the speed is 0.
    EXPECT_TRUE(lcd.Scrollable());
    EXPECT_EQ(lcd.WriteSpeed(), 0);
    EXPECT_EQ(lcd.TypingInterval(), 1);
    EXPECT_EQ(lcd.Mode(), 0);
    EXPECT_FALSE(lcd.AutoSize());
    EXPECT_EQ(lcd.Drawing(), nullptr);
    // This follows from the width of the character set: glyphs start at code 32 and take 6 pixels,
    // so 1345 pixels hold 224 of them and the last code is 32 + 224 - 1 = 255.
    EXPECT_EQ(lcd.MaxChar(), 255);
    const QImage letters = Picture::fromResource(101)->toImage();
    ASSERT_TRUE(lcd.Charset());
    EXPECT_TRUE(SameColours(lcd.Charset()->toImage(), letters));
    // It shows the glyphs at once, as with resource 101.
    lcd.WriteText(QStringLiteral("A"), 0, 1, 1);
    // At speed 0 the write is drawn inside the call, so the cell can be checked without running
    // the host's clock.
    EXPECT_FALSE(lcd.IsTyping());
    EXPECT_TRUE(CellShowsCode(lcd, 1, 1, letters, 'A'));
}

TEST(LcdLayoutPicture, TheCharsetIsAGifOfResource101WithAFourEntryPalette)
{
    QFile file(kCharsetGif);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray gif = file.readAll();
    // The GIF signature and screen descriptor take 13 bytes and a four-entry colour table 12,
    // which makes 25; with fewer, the indexed reads below would leave the array.
    ASSERT_GE(gif.size(), 25);
    EXPECT_EQ(gif.left(6), QByteArray("GIF89a"));
    // The cast matters because char may be signed: 0x91 would then come out as -111 and spoil both
    // the comparison and the joining of two bytes.
    const auto byte = [&gif](int i) { return static_cast<std::uint8_t>(gif[i]); };
    // GIF stores its sizes low byte first: 1345 is 65 + 5 * 256, so byte 6 is 65 and byte 7 is 5.
    EXPECT_EQ(byte(6) | byte(7) << 8, 1345);
    EXPECT_EQ(byte(8) | byte(9) << 8, 9);
    // The top bit says that a global table follows, and the low three bits give its size as 2 to
    // the power of n + 1: here n is 1, so four entries of three bytes.
    EXPECT_EQ(byte(10), 0x91) << "a global colour table of four entries";
    const QByteArray palette = gif.mid(13, 12);
    EXPECT_EQ(palette, QByteArray::fromHex("a0c0ff"
                                           "aaccee"
                                           "000000"
                                           "000000"))
        << "unlit dot, gap, black, black";

    // The bytes above cover only the header and the palette; decoding the file also checks which
    // palette entry the pixels use.
    QImageReader reader(kCharsetGif);
    EXPECT_EQ(reader.format(), QByteArray("gif"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_TRUE(SameColours(image, Picture::fromResource(101)->toImage()));
}

// ---- Reading ------------------------------------------------------------------------

TEST_F(LcdSettings, AStoredWriteSpeedTypesFromTheStart)
{
    const QImage charset = SyntheticCharset(224);
    PropertyBag bag;
    // Both values are written against a default they differ from; a value equal to its default
    // would leave no key in the bag.
    bag.writeProperty(QStringLiteral("Charset"), Picture::fromImage(charset), PictureRef());
    bag.writeProperty(QStringLiteral("WriteSpeed"), Variant::fromInteger(200), Variant::fromInteger(0));
    lcd.UserControl_ReadProperties(bag);
    EXPECT_EQ(lcd.WriteSpeed(), 200);
    EXPECT_EQ(lcd.TypingInterval(), 200);
    lcd.WriteText(QStringLiteral("ab"));
    EXPECT_TRUE(lcd.IsTyping());
    // TimeWhen runs the virtual clock until the condition holds and gives the time reached. The
    // first character comes one interval after the write, and the typing ends one tick after the
    // last character, so two characters at 200 ms end at 600.
    EXPECT_EQ(TimeWhen(host, [&] { return CellShowsCode(lcd, 1, 1, charset, 'a'); }), 200);
    EXPECT_EQ(TimeWhen(host, [&] { return CellShowsCode(lcd, 1, 2, charset, 'b'); }), 400);
    EXPECT_EQ(TimeWhen(host, [&] { return !lcd.IsTyping(); }), 600);
}

TEST_F(LcdSettings, StoredValuesAreTakenWithoutTheSettersChecks)
{
    // In user mode, where the setter would raise 382, and below 1, which the
    // designer's setter would ignore.
    lcd.UserControl_ReadProperties(BagOf(QStringLiteral("Begin Kv5_emulator.kaLCDDisplay LCD\n"
                                                        "  TotalCols = integer 0\n"
                                                        "  TOTALROWS = integer 3\n"
                                                        "End\n")));
    // The keys are found although the layout spells one of them in capitals, and the zero is kept
    // instead of becoming the default 16.
    EXPECT_EQ(Grid(lcd), QSize(0, 3));
    // 0 * 6 + 1 = 1 pixel wide and 3 * 9 = 27 high.
    EXPECT_EQ(lcd.size(), QSize(1, 27)) << "no columns: only the right border";
    EXPECT_EQ(lcd.Charset(), nullptr) << "no Charset stored: no picture, no fallback";
}

TEST_F(LcdSettings, AValueThatCannotBeConvertedGivesTheDefaultAndIsReportedOnce)
{
    // Three of these five values cannot be used: a word is no number, 100000 is above 32767, and
    // an integer is no picture. The last two are texts that do convert.
    const PropertyBag bag = BagOf(QStringLiteral("Begin Kv5_emulator.kaLCDDisplay LCD\n"
                                                 "  totalcols = text \"fifty\"\n"
                                                 "  totalrows = long 100000\n"
                                                 "  charset = integer 5\n"
                                                 "  writespeed = text \" 75 \"\n"
                                                 "  autosize = text \"true\"\n"
                                                 "End\n"));
    ::testing::internal::CaptureStderr();
    lcd.UserControl_ReadProperties(bag);
    kaLCDDisplay again{host};
    again.UserControl_ReadProperties(bag); // the same settings: no second report
    // The capture is ended before the checks, since an ASSERT that returned early would leave it
    // open and the next test to capture stderr would fail.
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(Grid(lcd), QSize(16, 2)) << "the defaults";
    EXPECT_EQ(lcd.Charset(), nullptr);
    EXPECT_EQ(lcd.WriteSpeed(), 75) << "a text that reads as a number converts";
    EXPECT_TRUE(lcd.AutoSize());
    // Two controls read the bag, so a report for each reading would make six. The bag gathers
    // these while it is read, although it is const.
    ASSERT_EQ(bag.problems().size(), 3);
    // The order is not that of the layout, where charset stands after both grid sizes.
    EXPECT_EQ(bag.problems()[0], QStringLiteral("test.layout, control LCD: the stored value \"charset\" = integer 5 is "
                                                "not a picture; the default nothing is used"));
    EXPECT_EQ(bag.problems()[1],
              QStringLiteral("test.layout, control LCD: the stored value \"totalcols\" = text \"fifty\" "
                             "is not a 16-bit integer; the default 16 is used"));
    EXPECT_TRUE(bag.problems()[2].contains(QStringLiteral("\"totalrows\" = long 100000")));
    // The same problems go to stderr, one line each behind the program's name, and nothing else
    // may be printed.
    std::string expected;
    for (const QString& line : bag.problems())
        expected += "Kv5_emulator: " + line.toStdString() + "\n";
    EXPECT_EQ(printed, expected);
}

TEST(PropertyBagConversion, NumbersBooleansAndTexts)
{
    // What the three conversions must give for one value; nullopt means that the value cannot be
    // converted.
    struct Case {
        Variant value;
        std::optional<std::int16_t> integer;
        std::optional<std::int32_t> whole;
        std::optional<Bool16> boolean;
    };
    // 40000 fits 32 bits but not 16. A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. The Boolean looks at the value before rounding, so -0.4 is True though its integer is 0,
    // and 1e10 is True though it fits neither integer. True as a number is -1.
    const Case cases[] = {
        {Variant::fromInteger(50), 50, 50, True16},
        {Variant::fromLong(40000), std::nullopt, 40000, True16},
        {Variant::fromDouble(2.5), 2, 2, True16},
        {Variant::fromDouble(3.5), 4, 4, True16},
        {Variant::fromDouble(-0.4), 0, 0, True16},
        {Variant::fromDouble(1e10), std::nullopt, std::nullopt, True16},
        {Variant::fromBoolean(true), -1, -1, True16},
        {Variant::fromBoolean(false), 0, 0, False16},
        {Variant::fromByte(0), 0, 0, False16},
        {Variant::fromText(QStringLiteral("12")), 12, 12, True16},
        {Variant::fromText(QStringLiteral("False")), std::nullopt, std::nullopt, False16},
        {Variant::fromText(QStringLiteral("x")), std::nullopt, std::nullopt, std::nullopt},
        {Variant::null(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToInteger(c.value), c.integer) << c.value.toString().toStdString();
        EXPECT_EQ(ToLong(c.value), c.whole) << c.value.toString().toStdString();
        // A text can convert to a Boolean and still be no number, as "False" shows; null converts
        // to none of the three.
        EXPECT_EQ(ToBoolean(c.value), c.boolean) << c.value.toString().toStdString();
    }
}

TEST(PropertyBag, KeysCompareWithoutCaseAndDefaultsAreNotStored)
{
    PropertyBag bag;
    bag.writeProperty(QStringLiteral("TotalCols"), Variant::fromInteger(50), Variant::fromInteger(16));
    EXPECT_EQ(bag.readInteger(QStringLiteral("totalCOLS"), 16), 50);
    bag.writeProperty(QStringLiteral("totalcols"), Variant::fromInteger(20), Variant::fromInteger(16));
    EXPECT_EQ(bag.keys(), QStringList{"TotalCols"}) << "one key, in the case first written";
    EXPECT_EQ(bag.readInteger(QStringLiteral("TotalCols"), 16), 20);
    // A value equal to its default drops the key; a missing key reads as its default.
    bag.writeProperty(QStringLiteral("TOTALCOLS"), Variant::fromLong(16), Variant::fromInteger(16));
    // The Long 16 counts as equal to the Integer 16, so the type does not matter here, and
    // TOTALCOLS removes the key stored as TotalCols.
    EXPECT_TRUE(bag.keys().isEmpty());
    // The default comes from the reader: 7 is given here, not the 16 named at writing.
    EXPECT_EQ(bag.readInteger(QStringLiteral("TotalCols"), 7), 7);
    // Numbers and Booleans compare by value: False is 0, True is -1, not 1.
    bag.writeProperty(QStringLiteral("AutoSize"), Variant::fromBoolean(false), Variant::fromInteger(0));
    bag.writeProperty(QStringLiteral("Scrollable"), Variant::fromBoolean(true), Variant::fromInteger(1));
    bag.writeProperty(QStringLiteral("Drawing"), PictureRef(), PictureRef());
    // AutoSize is missing because False equals 0, and Drawing because two null pictures are equal;
    // True is -1 and differs from 1, so Scrollable stays.
    EXPECT_EQ(bag.keys(), QStringList{"Scrollable"});
}

// ---- Writing ------------------------------------------------------------------------

TEST_F(LcdSettings, ANewControlWritesOnlyWhatDiffersFromTheDefaults)
{
    lcd.setDesignMode(true);
    // This sets up a control that has no stored settings. The grid it gives equals the defaults,
    // so neither TotalCols nor TotalRows is written below.
    lcd.UserControl_InitProperties();
    PropertyBag bag;
    lcd.UserControl_WriteProperties(bag);
    // The built-in character set and the empty picture are pictures, and a
    // Scrollable of True is not the integer 1 of its default.
    EXPECT_EQ(bag.keys(), QStringList({"Charset", "Drawing", "Scrollable"}));
    EXPECT_EQ(std::get<Variant>(bag.readProperty(QStringLiteral("Scrollable"), Variant())), Variant::fromBoolean(true));
    // The drawing is a picture object of type None, not a null reference. That is why it differs
    // from its null default and gets a key.
    ASSERT_TRUE(bag.readPicture(QStringLiteral("Drawing"), nullptr));
    EXPECT_EQ(bag.readPicture(QStringLiteral("Drawing"), nullptr)->type(), Picture::Type::None);
}

TEST_F(LcdSettings, AllEightKeysGoThroughARoundTrip)
{
    const PictureRef charset = Picture::fromImage(SyntheticCharset(20));
    const PictureRef drawing = Picture::fromImage(SyntheticCharset(3));
    // The grid setters raise error 382 in user mode, so design mode has to be on before
    // setTotalCols.
    lcd.setDesignMode(true);
    lcd.UserControl_InitProperties();
    lcd.setTotalCols(12);
    lcd.setTotalRows(3);
    lcd.setCharset(charset);
    lcd.setDrawing(drawing);
    lcd.setScrollable(false);
    lcd.setWriteSpeed(40);
    lcd.setAutoSize(true);
    lcd.setMode(1);
    PropertyBag bag;
    lcd.UserControl_WriteProperties(bag);
    // A key is written only for a value that differs from its default, so each value set above was
    // chosen to differ: 12 columns against 16, 3 rows against 2, Scrollable off, and so on.
    EXPECT_EQ(bag.keys(), QStringList({"AutoSize", "Charset", "Drawing", "Mode", "Scrollable", "TotalCols", "TotalRows",
                                       "WriteSpeed"}));

    kaLCDDisplay copy{host};
    copy.UserControl_ReadProperties(bag);
    EXPECT_TRUE(copy.AutoSize());
    EXPECT_EQ(copy.Charset(), charset);
    // Twenty glyphs from code 32 on end at 32 + 20 - 1 = 51.
    EXPECT_EQ(copy.MaxChar(), 51);
    EXPECT_EQ(copy.Drawing(), drawing);
    EXPECT_EQ(copy.Mode(), 1);
    EXPECT_FALSE(copy.Scrollable());
    EXPECT_EQ(Grid(copy), QSize(12, 3));
    EXPECT_EQ(copy.WriteSpeed(), 40);
    EXPECT_EQ(copy.TypingInterval(), 40);
    // The text grid of 12 by 3 would give 73 x 27; with Mode 1 and AutoSize on, the size comes
    // from the drawing.
    EXPECT_EQ(copy.size(), drawing->toImage().size()) << "graphic mode, sized to the picture";

    // Saving the copy again shows that the reading lost nothing, including what the getters above
    // do not tell.
    PropertyBag again;
    copy.UserControl_WriteProperties(again);
    ASSERT_EQ(again.keys(), bag.keys());
    for (const QString& key : bag.keys()) {
        const PropertyValue a = bag.readProperty(key, Variant());
        const PropertyValue b = again.readProperty(key, Variant());
        EXPECT_EQ(DescribePropertyValue(a), DescribePropertyValue(b)) << key.toStdString();
        // Two different pictures may have the same description, so the references are compared as
        // well.
        if (std::holds_alternative<PictureRef>(a)) {
            EXPECT_EQ(std::get<PictureRef>(a), std::get<PictureRef>(b)) << key.toStdString();
        }
    }
}

TEST(LcdDesigner, AllPropertiesAreUnderAppearanceAndOnlyAutoSizeIsDescribed)
{
    const auto& attributes = kaLCDDisplay::DesignerAttributes();
    ASSERT_EQ(attributes.size(), 8u);
    for (const PropertyAttributes& a : attributes) {
        // These are C strings: EXPECT_STREQ compares their characters, where EXPECT_EQ would
        // compare addresses.
        EXPECT_STREQ(a.category, "Appearance") << a.name;
        if (std::string(a.name) == "AutoSize")
            EXPECT_STREQ(a.description, "Determines whether a control is automatically resized to "
                                        "display its entire contents when in Graphic Mode.");
        else
            EXPECT_STREQ(a.description, "") << a.name;
    }
}

// ---- Broken layouts -------------------------------------------------------------------

TEST(StoredLayout, ABrokenLineIsReportedAndSkippedAndTheRestIsRead)
{
    struct Case {
        const char* text;
        // 30 where the key was read; 16, the default asked for below, where it was not.
        int totalCols;        // as read afterwards
        const char* reported; // part of the one report expected
    };
    // Each text has one fault, and the number behind the file name is its line, counted from 1. A
    // key stored twice keeps its first value, 30. A Begin inside a control is skipped and the
    // outer control stays open, so the totalcols after it still belongs to LCD and the one End
    // closes LCD.
    const Case cases[] = {
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n totalcols = integr 30\nEnd\n", 16,
         "test.layout:2: totalcols: unknown type integr"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n totalcols = integer 40000\nEnd\n", 16,
         "test.layout:2: totalcols: 40000 is not a value of type integer (-32768 to 32767)"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n totalcols = integer 30\n", 30, "test.layout: control LCD has no End"},
        {"totalcols = integer 30\nBegin Kv5_emulator.kaLCDDisplay LCD\nEnd\n", 16,
         "test.layout:1: the key totalcols stands outside a control"},
        {"End\nBegin Kv5_emulator.kaLCDDisplay LCD\n totalcols = integer 30\nEnd\n", 30,
         "test.layout:1: End without Begin"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n totalcols = integer 30\n TotalCols = integer 9\nEnd\n", 30,
         "test.layout:3: the key TotalCols is stored twice"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n Begin X Y\n totalcols = integer 30\nEnd\n", 30,
         "test.layout:2: a control begins inside control LCD"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n charset = picture \"missing.gif\"\n totalcols = integer 30\nEnd\n", 30,
         "test.layout:2: charset: the picture \"missing.gif\" cannot be read"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n mode = text \"open\nEnd\n", 16,
         "test.layout:2: mode: a text is written in double quotes"},
        {"Begin Kv5_emulator.kaLCDDisplay LCD\n\x01\xff\xfe garbage\nEnd\n", 16,
         "test.layout:2: expected \"<key> = <type> <value>\", Begin or End"},
        {"Begin Kv5_emulator.kaLCDDisplay Other\nEnd\n", 16,
         "test.layout: no stored settings for control LCD of class Kv5_emulator.kaLCDDisplay"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // The text goes in as raw bytes, because one case holds bytes that are not valid UTF-8.
        const StoredLayout layout = StoredLayout::parse(QByteArray(c.text), QStringLiteral("test.layout"), QString());
        // This has to come before the problems are counted: parse() is not told which control is
        // wanted, so the last case can be reported only by this call.
        const PropertyBag bag = layout.settings(QStringLiteral("LCD"), kClassId);
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(layout.problems().size(), 1) << c.text << "\n" << layout.problems().join('\n').toStdString();
        // The table holds just the beginning of a message, so a report may say more after it.
        EXPECT_TRUE(layout.problems()[0].startsWith(QString::fromUtf8(c.reported)))
            << layout.problems()[0].toStdString();
        EXPECT_EQ(bag.readInteger(QStringLiteral("TotalCols"), 16), c.totalCols) << c.text;
    }
}

TEST_F(LcdSettings, AMissingLayoutGivesTheDefaultsWithoutAFailure)
{
    ::testing::internal::CaptureStderr();
    const StoredLayout layout = StoredLayout::load(QStringLiteral(":/layout/none.layout"));
    const PropertyBag bag = layout.settings(QStringLiteral("LCD"), kClassId);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(layout.controls().isEmpty());
    // One problem comes from load(), which cannot read the file, and one from settings(), which
    // then finds no control LCD.
    EXPECT_EQ(layout.problems().size(), 2);
    EXPECT_NE(printed.find(":/layout/none.layout: the stored layout cannot be read"), std::string::npos);
    lcd.UserControl_ReadProperties(bag);
    EXPECT_EQ(Grid(lcd), QSize(16, 2));
    // The default grid of 16 by 2 gives 16 * 6 + 1 = 97 and 2 * 9 = 18.
    EXPECT_EQ(lcd.size(), QSize(97, 18));
}

} // namespace
} // namespace kv5
