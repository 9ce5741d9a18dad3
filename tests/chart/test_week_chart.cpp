// The week chart read back from its drawing: the steps from the SVG's
// polylines, the fills from the PNG's pixel columns at known times, and
// the places the chart reports for clicks and hovers.
#include "chart/WeekChart.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace kv5::testing {
namespace {

// (start minute, temperature) of each step of a day.
using Steps = std::vector<std::pair<int, int>>;
using ChartSteps = std::map<std::pair<int, int>, Steps>; // (room, day) -> steps

// Room 1: program 1 all week, 06:00 21 °C and 22:00 17 °C. Room 2: program 2
// on Monday only, 08:00 19 °C. The other rooms and days: no program.
ProgramMemory SampleWeek()
{
    ProgramMemory memory;
    for (int day = 1; day <= kDays; ++day)
        memory.lAssignment(1, day) = 1;
    memory.lAssignment(2, 1) = 2;
    memory.tSlots(1, 1) = {6, 0, 21, True16};
    memory.tSlots(1, 2) = {22, 0, 17, True16};
    memory.tSlots(2, 3) = {8, 0, 19, True16};
    return memory;
}

ChartSteps SampleSteps()
{
    ChartSteps steps;
    for (int day = 1; day <= kDays; ++day)
        steps[{1, day}] = {{0, 17}, {6 * 60, 21}, {22 * 60, 17}};
    steps[{2, 1}] = {{8 * 60, 19}};
    return steps;
}

// The polylines of the SVG drawn with the steps' pen (the grid and the day
// lines are thinner), their points mapped through the transforms of the
// groups around them.
std::vector<QPolygonF> Polylines(const QByteArray& svg)
{
    std::vector<QPolygonF> lines;
    std::vector<QTransform> transforms{QTransform()};
    std::vector<QString> widths{QString()};
    QXmlStreamReader xml(svg);
    const QRegularExpression matrix(QStringLiteral("matrix\\(([^)]*)\\)"));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            QTransform t = transforms.back();
            const QRegularExpressionMatch m =
                matrix.match(xml.attributes().value(QStringLiteral("transform")).toString());
            if (m.hasMatch()) {
                const QStringList v = m.captured(1).split(QLatin1Char(','));
                t = QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(),
                               v[5].toDouble())
                    * t;
            }
            transforms.push_back(t);
            const QString width = xml.attributes().value(QStringLiteral("stroke-width")).toString();
            widths.push_back(width.isEmpty() ? widths.back() : width);
            if (xml.name() == QLatin1String("polyline") && widths.back() == QLatin1String("1.5")) {
                QPolygonF line;
                const QStringList points = xml.attributes()
                                               .value(QStringLiteral("points"))
                                               .toString()
                                               .split(QLatin1Char(' '), Qt::SkipEmptyParts);
                for (const QString& p : points)
                    line << t.map(QPointF(p.section(QLatin1Char(','), 0, 0).toDouble(),
                                          p.section(QLatin1Char(','), 1, 1).toDouble()));
                lines.push_back(line);
            }
        } else if (xml.isEndElement()) {
            transforms.pop_back();
            widths.pop_back();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return lines;
}

// The steps the chart's outlines draw: each polyline is one day of a room,
// two points a step at the step's height; the chart's own axes turn the
// points back into times and temperatures.
ChartSteps ReadSteps(const WeekChart& chart, const QRectF& area, const std::vector<QPolygonF>& lines)
{
    ChartSteps read;
    for (const QPolygonF& line : lines) {
        EXPECT_EQ(line.size() % 2, 0);
        // Just above the first point: a step at the scale's low end lies on the band's bottom edge.
        const std::optional<ChartCell> cell = chart.cellAt(area, line.first() + QPointF(0.5, -0.5));
        if (!cell) {
            ADD_FAILURE() << "a polyline outside every band at " << line.first().x() << "," << line.first().y();
            continue;
        }
        const double dayStart = chart.xAt(area, cell->day, 0);
        const double dayWidth = chart.xAt(area, cell->day, kMinutesPerDay) - dayStart;
        Steps& steps = read[{cell->room, cell->day}];
        for (qsizetype i = 0; i + 1 < line.size(); i += 2) {
            EXPECT_NEAR(line[i].y(), line[i + 1].y(), 0.05) << "a step is level";
            const int minute = int(std::lround((line[i].x() - dayStart) / dayWidth * kMinutesPerDay));
            int temperature = -1;
            for (int t = chart.scaleLow(); t <= chart.scaleHigh(); ++t)
                if (std::abs(chart.yAt(area, cell->room, t) - line[i].y()) < 0.05)
                    temperature = t;
            steps.emplace_back(minute, temperature);
        }
    }
    return read;
}

// How many of the SVG's text elements hold `what`.
int CountTexts(const QByteArray& svg, const QString& what)
{
    int count = 0;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            count += int(xml.readElementText(QXmlStreamReader::IncludeChildElements).count(what));
    return count;
}

TEST(WeekChart, TheSvgOutlinesAreTheStepsOfTheRule)
{
    const WeekChart chart(SampleWeek());
    const QSize size = chart.preferredSize();
    const QByteArray svg = WeekChartSvg(chart, size);
    ASSERT_TRUE(svg.contains("<svg")) << svg.left(200).toStdString();
    EXPECT_EQ(ReadSteps(chart, QRectF(QPointF(0, 0), size), Polylines(svg)), SampleSteps());
    // 48 days without a program, and the legend's entry.
    EXPECT_EQ(CountTexts(svg, QStringLiteral("bez programu")), 48 + 1);
    EXPECT_TRUE(svg.contains("<title>Týden – teploty místností</title>"));
    EXPECT_EQ(CountTexts(svg, QStringLiteral("⚠")), 0) << "a sound memory has no warning";
}

TEST(WeekChart, OnlyTheRoomsAskedForAreDrawn)
{
    const WeekChart chart(SampleWeek(), {2});
    const QSize size = chart.preferredSize();
    ChartSteps expected;
    expected[{2, 1}] = {{8 * 60, 19}};
    EXPECT_EQ(ReadSteps(chart, QRectF(QPointF(0, 0), size), Polylines(WeekChartSvg(chart, size))), expected);
    EXPECT_LT(size.height(), WeekChart(SampleWeek()).preferredSize().height());
}

// The topmost row of a column inside the band of `room` that has exactly the
// colour `colour`; -1 when there is none.
int TopOfColour(const QImage& image, const WeekChart& chart, const QRectF& area, int room, int day, int minute,
                const QColor& colour)
{
    const int x = int(std::lround(chart.xAt(area, day, minute)));
    const QRectF cell = chart.cellRect(area, {room, day});
    for (int y = int(cell.top()); y < int(cell.bottom()); ++y)
        if (image.pixelColor(x, y) == colour)
            return y;
    return -1;
}

TEST(WeekChart, ThePngColumnsAreFilledUpToEachStepsTemperatureInItsColour)
{
    const WeekChart chart(SampleWeek());
    const QSize size(1120, 900);
    const QRectF area(QPointF(0, 0), size);
    const QImage image = WeekChartImage(chart, size);
    ASSERT_EQ(image.size(), size);
    struct Column {
        int room, day, minute, temperature;
    };
    // Away from the labels inside the steps and the marks of their starts.
    for (const Column& c : {Column{1, 1, 7 * 60, 21}, Column{1, 3, 20 * 60, 21}, Column{1, 7, 23 * 60, 17},
                            Column{1, 2, 60, 17}, Column{2, 1, 10 * 60, 19}}) {
        SCOPED_TRACE(::testing::Message() << "room " << c.room << ", day " << c.day << ", minute " << c.minute);
        const QColor fill = WeekChart::temperatureColor(c.temperature);
        const int top = TopOfColour(image, chart, area, c.room, c.day, c.minute, fill);
        EXPECT_NEAR(top, chart.yAt(area, c.room, c.temperature), 2);
        // The fill's height is the temperature's place on the band's scale
        // (a degree is 9 pixels here; the outline covers the fill's top pixels).
        const QRectF cell = chart.cellRect(area, {c.room, c.day});
        EXPECT_NEAR(cell.bottom() - top,
                    cell.height() * (c.temperature - chart.scaleLow()) / (chart.scaleHigh() - chart.scaleLow()), 3);
        const int x = int(std::lround(chart.xAt(area, c.day, c.minute)));
        EXPECT_EQ(image.pixelColor(x, int(chart.cellRect(area, {c.room, c.day}).bottom()) - 2), fill)
            << "filled down to the band's bottom";
    }
    // The rise at 06:00 on Monday, read along a row between 17 and 21 °C.
    const int row = int(std::lround((chart.yAt(area, 1, 17) + chart.yAt(area, 1, 21)) / 2));
    int rise = -1;
    for (int x = int(chart.xAt(area, 1, 0)) + 2; x < int(chart.xAt(area, 1, 12 * 60)); ++x)
        if (image.pixelColor(x, row) == WeekChart::temperatureColor(21)) {
            rise = x;
            break;
        }
    EXPECT_NEAR(rise, chart.xAt(area, 1, 6 * 60), 2);

    // Without a program nothing is filled in any colour of the scale: not 0 °C.
    for (const Column& c : {Column{2, 2, 12 * 60, 0}, Column{2, 1, 3 * 60, 0}, Column{5, 4, 9 * 60, 0}}) {
        SCOPED_TRACE(::testing::Message() << "room " << c.room << ", day " << c.day << ", minute " << c.minute);
        for (int t = 0; t <= kMaxTemperature; ++t)
            EXPECT_EQ(TopOfColour(image, chart, area, c.room, c.day, c.minute, WeekChart::temperatureColor(t)), -1)
                << t << " °C";
    }
}

TEST(WeekChart, DamagedValuesAreDrawnAtTheScalesEdgesAndMarked)
{
    ProgramMemory memory;
    for (int day = 1; day <= kDays; ++day)
        memory.lAssignment(3, day) = 4;
    memory.tSlots(4, 1) = {6, 0, 60, True16};
    memory.tSlots(4, 2) = {12, 0, -300, True16};
    const WeekChart chart(memory, {3});
    EXPECT_EQ(chart.scaleLow(), 0);
    EXPECT_EQ(chart.scaleHigh(), kMaxTemperature);
    const QSize size = chart.preferredSize();
    const QByteArray svg = WeekChartSvg(chart, size);
    const ChartSteps read = ReadSteps(chart, QRectF(QPointF(0, 0), size), Polylines(svg));
    EXPECT_EQ(read.at({3, 5}), (Steps{{0, 0}, {6 * 60, kMaxTemperature}, {12 * 60, 0}}));
    // Every day: its two slots and the one carried over, and the legend's entry.
    EXPECT_EQ(CountTexts(svg, QStringLiteral("⚠")), 7 * 3 + 1);
}

// The legend warns only of values that are there, and names them.
TEST(WeekChart, TheLegendNamesTheValuesOutOfRangeAndOnlyThose)
{
    struct Case {
        const char* name;
        std::function<void(ProgramMemory&)> damage;
        QString named; // empty: no warning
    };
    const Case cases[] = {
        {"sound", [](ProgramMemory&) {}, QString()},
        {"temperatures",
         [](ProgramMemory& m) {
             m.tSlots(1, 1).Temperature = 60;
             m.tSlots(1, 2).Temperature = -300;
         },
         QStringLiteral("60 °C, -300 °C")},
        {"a start", [](ProgramMemory& m) { m.tSlots(1, 1).Hour = 25; }, QStringLiteral("začátek 25:00")},
        {"an assignment", [](ProgramMemory& m) { m.lAssignment(1, 2) = 120; }, QStringLiteral("program 120")},
        {"in a room not drawn", [](ProgramMemory& m) { m.lAssignment(5, 1) = 120; }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramMemory memory = SampleWeek();
        c.damage(memory);
        const WeekChart chart(memory, {1, 2});
        const QByteArray svg = WeekChartSvg(chart, chart.preferredSize());
        int legend = 0;
        QXmlStreamReader xml(svg);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text")) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (text.contains(QLatin1String("mimo rozsah"))) {
                    ++legend;
                    EXPECT_EQ(text, QStringLiteral("⚠ mimo rozsah: %1 (na okraji stupnice)").arg(c.named));
                }
            }
        EXPECT_EQ(legend, c.named.isEmpty() ? 0 : 1);
        EXPECT_EQ(chart.damagedValues(), c.named);
    }
}

// A program of one slot fills its band well above the band's foot, wherever
// on the scale its temperature lies.
TEST(WeekChart, ASingleSlotStandsWellInsideItsBand)
{
    for (const int temperature : {5, 19, 21, 24, 25, 26, 44}) {
        SCOPED_TRACE(temperature);
        ProgramMemory memory;
        for (int day = 1; day <= kDays; ++day)
            memory.lAssignment(1, day) = 1;
        memory.tSlots(1, 1) = {6, 30, static_cast<std::int16_t>(temperature), True16};
        const WeekChart chart(memory, {1});
        const QRectF area(0, 0, 1120, 300);
        const QRectF cell = chart.cellRect(area, {1, 3});
        const double height = (cell.bottom() - chart.yAt(area, 1, temperature)) / cell.height();
        EXPECT_EQ(chart.scaleHigh() - chart.scaleLow(), 10);
        EXPECT_LE(chart.scaleLow(), std::max(0, temperature - 1));
        EXPECT_GE(chart.scaleHigh(), std::min(kMaxTemperature, temperature + 1));
        EXPECT_GE(height, 0.25) << "the fill's share of the band";
        EXPECT_LE(height, 0.95) << "below the band's top";
    }
}

// Every text names a family a browser knows: the face it was measured with,
// then the generic one.
TEST(WeekChart, TheSvgAsksForItsMeasuredFaceThenSansSerif)
{
    ProgramMemory memory = SampleWeek();
    memory.tSlots(1, 1).Temperature = 60;
    const QByteArray svg = WeekChartSvg(WeekChart(memory), WeekChart(memory).preferredSize());
    const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
    QStringList families;
    for (auto it = family.globalMatch(QString::fromUtf8(svg)); it.hasNext();)
        if (const QString f = it.next().captured(1); !families.contains(f))
            families << f;
    EXPECT_EQ(families, QStringList{QStringLiteral("DejaVu Sans, sans-serif")});
}

// `svg` drawn by rsvg-convert on white; a null image, with `error` set, when it cannot be.
QImage RenderWithRsvg(const QByteArray& svg, QSize size, std::string& error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (program.isEmpty()) {
        error = "rsvg-convert is not installed (Debian package librsvg2-bin; ./test.sh installs it)";
        return {};
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("chart.svg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size()) {
        error = "cannot write the SVG";
        return {};
    }
    file.close();
    QProcess rsvg;
    rsvg.start(program, {QStringLiteral("--background-color=white"), QStringLiteral("-w"),
                         QString::number(size.width()), QStringLiteral("-h"), QString::number(size.height()),
                         QStringLiteral("-o"), dir.filePath(QStringLiteral("chart.png")), file.fileName()});
    if (!rsvg.waitForFinished(60000) || rsvg.exitCode() != 0) {
        error = "rsvg-convert failed: " + rsvg.readAllStandardError().toStdString();
        return {};
    }
    return QImage(dir.filePath(QStringLiteral("chart.png"))).convertToFormat(QImage::Format_RGB32);
}

// The legend as rsvg draws it: no text lies on the colour bar, the
// hatching or the marks, and none runs past the picture's edge; with a
// warning that names its values too.
TEST(WeekChart, TheLegendHoldsInRsvg)
{
    ProgramMemory damaged = SampleWeek();
    damaged.tSlots(1, 1).Temperature = 60;
    damaged.lAssignment(2, 3) = 120;
    for (const ProgramMemory& memory : {SampleWeek(), damaged}) {
        const WeekChart chart(memory);
        const QSize size = chart.preferredSize();
        const QByteArray svg = WeekChartSvg(chart, size);
        QString withoutText = QString::fromUtf8(svg);
        withoutText.remove(QRegularExpression(QStringLiteral("<text[^>]*>[^<]*</text>")));
        std::string error;
        const QImage all = RenderWithRsvg(svg, size, error);
        ASSERT_FALSE(all.isNull()) << error;
        const QImage drawn = RenderWithRsvg(withoutText.toUtf8(), size, error);
        ASSERT_FALSE(drawn.isNull()) << error;
        ASSERT_EQ(all.size(), size);
        const int legendTop = int(chart.cellRect(QRectF(QPointF(0, 0), size), {8, 1}).bottom()) + 2;
        int overlaps = 0, textRows = 0, lastTextRow = 0, rightmostText = 0;
        for (int y = legendTop; y < size.height(); ++y) {
            bool text = false;
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = all.pixel(x, y), d = drawn.pixel(x, y);
                const int ink = std::max(
                    {std::abs(qRed(a) - qRed(d)), std::abs(qGreen(a) - qGreen(d)), std::abs(qBlue(a) - qBlue(d))});
                const bool graphic = std::min({qRed(d), qGreen(d), qBlue(d)}) < 160;
                if (ink > 120) {
                    text = true;
                    rightmostText = std::max(rightmostText, x);
                    if (graphic)
                        ++overlaps;
                }
            }
            if (text) {
                ++textRows;
                lastTextRow = y;
            }
        }
        EXPECT_GT(textRows, 5) << "the legend's text is drawn";
        EXPECT_EQ(overlaps, 0) << "pixels where the legend's text lies on its graphics";
        EXPECT_LT(lastTextRow, size.height() - 1) << "cut at the bottom";
        EXPECT_LT(rightmostText, size.width() - 1) << "cut at the right";
    }
}

TEST(WeekChart, TheScaleSpansTheStepsInWholeFivesWithADegreeToSpare)
{
    const WeekChart sample(SampleWeek());
    EXPECT_EQ(sample.scaleLow(), 15);
    EXPECT_EQ(sample.scaleHigh(), 25);
    ProgramMemory memory;
    memory.lAssignment(1, 1) = 1;
    memory.tSlots(1, 1) = {0, 0, 20, True16};
    const WeekChart one(memory);
    EXPECT_EQ(one.scaleHigh() - one.scaleLow(), 10) << "at least 10 °C";
    EXPECT_LE(one.scaleLow(), 19);
    EXPECT_GE(one.scaleHigh(), 21);
    const WeekChart empty((ProgramMemory()));
    EXPECT_LT(empty.scaleLow(), empty.scaleHigh());
}

TEST(WeekChart, ClicksAndHoversFindTheirCellAndSlot)
{
    const WeekChart chart(SampleWeek());
    const QRectF area(0, 0, 900, 500);
    const QRectF wednesday = chart.cellRect(area, {2, 3});
    EXPECT_EQ(chart.cellAt(area, wednesday.center()), (ChartCell{2, 3}));
    EXPECT_EQ(chart.cellAt(area, wednesday.topLeft() + QPointF(1, 1)), (ChartCell{2, 3}));
    EXPECT_EQ(chart.cellAt(area, wednesday.center() - QPointF(0, wednesday.height() / 2 + 2)), std::nullopt)
        << "between two bands";
    EXPECT_EQ(chart.cellAt(area, QPointF(2, wednesday.center().y())), std::nullopt) << "on the room's label";

    const double y = chart.yAt(area, 1, 21);
    const std::optional<ChartMark> mark = chart.markAt(area, QPointF(chart.xAt(area, 4, 6 * 60) + 3, y));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->cell, (ChartCell{1, 4}));
    EXPECT_EQ(mark->step.slot, 1);
    EXPECT_EQ(WeekChart::markText(*mark), QStringLiteral("Místnost 1, Ctvrtek 06:00 – 21 °C (program 1, úsek 1)"));
    // A day's 00:00 carries the day before on; no slot starts there.
    EXPECT_FALSE(chart.markAt(area, QPointF(chart.xAt(area, 4, 0) + 1, y)));
    EXPECT_FALSE(chart.markAt(area, QPointF(chart.xAt(area, 4, 12 * 60), y)));
}

} // namespace
} // namespace kv5::testing
