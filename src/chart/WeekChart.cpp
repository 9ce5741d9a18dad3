#include "chart/WeekChart.h"

#include "memory/DayNames.h"

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <QSvgGenerator>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace kv5 {

namespace {

const QColor kInk(0x33, 0x33, 0x33);
const QColor kFaint(0x99, 0x99, 0x99);
const QColor kGrid(0xe6, 0xe6, 0xe6);
const QColor kNoProgram(0xf2, 0xf2, 0xf2);
const QColor kHatch(0xcc, 0xcc, 0xcc);
const QColor kSelection(0x1f, 0x6f, 0xd1);
const QColor kDamaged(0xc0, 0x00, 0x00);
const QString kWarning = QStringLiteral("⚠");
const QString kNoProgramText = QStringLiteral("bez programu");
constexpr const char* kSvgFontFamily = "DejaVu Sans";

// The colour scale: cold blues up to about 17 °C, greens and yellows for
// the usual room temperatures, reds above; between two stops the colour is
// mixed in proportion.
struct ColourStop {
    int temperature;
    QRgb rgb;
};
// Temperatures must ascend, and the last stop must reach the highest value ScaleTemperature
// returns: temperatureColor takes the first stop at or above its value and reads it without
// checking for the end.
constexpr ColourStop kStops[] = {{0, 0x2c3e91},  {12, 0x3b7fc4}, {17, 0x56b4c9}, {20, 0x8cc56a},
                                 {22, 0xf2c14e}, {25, 0xef8a3c}, {30, 0xd7301f}, {50, 0x7f0000}};

constexpr int kScaleStep = 5;       // the bands' scale runs between multiples of 5 °C
constexpr int kScaleSpan = 10;      // and spans at least 10 °C
constexpr double kLegendDegree = 3; // pixels a degree in the legend's colour bar
constexpr double kMarkRadius = 2.5;
// The legend's first line holds the colour bar and its numbers; the lines
// it wraps into are text (in lines of text).
constexpr double kLegendFirstLine = 1.8;
constexpr double kLegendLine = 1.3;
// The bar's last number ("50") reaches past its end by half its width; the
// unit after the bar leaves it this much room (in lines of text).
constexpr double kLegendOverhang = 0.5;

QString DayLabel(int day, bool shortForm)
{
    const QString& name = dayNames().at(day - 1);
    return shortForm ? name.left(2) : name;
}

QString RoomLabel(int room) { return QStringLiteral("Místnost %1").arg(room); }

// The minute must lie within the day: 390 gives "06:30", while 1440 makes an invalid time and an
// empty text.
QString TimeText(int minute) { return QTime(minute / 60, minute % 60).toString(QStringLiteral("HH:mm")); }

QString DegreesText(int temperature) { return QStringLiteral("%1 °C").arg(temperature); }

// Text that stays readable on a fill of `background`.
QColor TextOn(const QColor& background) { return background.lightnessF() < 0.55 ? Qt::white : kInk; }

// Works from the pixel size, 12 giving 10, so the font must have one set; WeekChart::setFont sees
// to that.
QFont SmallFont(const QFont& font)
{
    QFont small = font;
    small.setPixelSize(std::max(8, font.pixelSize() * 5 / 6));
    return small;
}

// Diagonal lines every `spacing` pixels across `r`, cut at its edges: the
// mark of a stretch without a program. One path of lines rather than a
// pattern brush, so that every paint device (an SVG too) draws it alike.
QPainterPath HatchLines(const QRectF& r, double spacing)
{
    QPainterPath lines;
    // The lines x - y = c, from the bottom left corner to the top right one.
    for (double c = r.left() - r.bottom() + spacing; c < r.right() - r.top(); c += spacing) {
        // On the line y = x - c, the top edge demands x >= c + top and the bottom edge x <= c +
        // bottom. In a 20 by 10 rectangle at the origin with spacing 8, c is -2, 6 and 14, and the
        // first line runs from (0, 2) to (8, 10).
        const double x0 = std::max(r.left(), c + r.top());
        const double x1 = std::min(r.right(), c + r.bottom());
        if (x1 > x0) {
            lines.moveTo(x0, x0 - c);
            lines.lineTo(x1, x1 - c);
        }
    }
    return lines;
}

void PaintHatched(QPainter& painter, const QRectF& r, double spacing)
{
    painter.fillRect(r, kNoProgram);
    painter.strokePath(HatchLines(r, spacing), QPen(kHatch, 1));
}

// The legend's entries, each as wide as it needs, flowed into lines.
enum LegendItem { ScaleItem, BandItem, NoProgramItem, StartItem, DamagedItem, LegendItemCount };

// The bands' own scale goes into the legend too: beside the bands it shows
// only where they are wide enough.
// `damaged` names the values outside their ranges; without any the legend
// has no warning.
QString LegendText(LegendItem item, int low, int high, const QString& damaged)
{
    switch (item) {
    case ScaleItem: return QStringLiteral("Teplota:");
    case BandItem: return QStringLiteral("výška pásu: %1–%2 °C").arg(low).arg(high);
    case NoProgramItem: return kNoProgramText;
    case StartItem: return QStringLiteral("začátek úseku");
    default:
        return damaged.isEmpty() ? QString()
                                 : QStringLiteral("%1 mimo rozsah: %2 (na okraji stupnice)").arg(kWarning, damaged);
    }
}

// Where each entry of the legend lies when it is at most `width` wide, and
// how many lines it takes.
struct LegendFlow {
    std::array<QPointF, LegendItemCount> at;
    int lines = 1;
};

LegendFlow FlowLegend(const QFontMetricsF& fm, double width, int low, int high, const QString& damaged)
{
    const double line = fm.height();
    LegendFlow flow;
    double x = 0;
    for (int i = 0; i < LegendItemCount; ++i) {
        const auto item = LegendItem(i);
        if (item == DamagedItem && damaged.isEmpty())
            continue;
        double w = fm.horizontalAdvance(LegendText(item, low, high, damaged));
        if (item == ScaleItem)
            w += 0.5 * line + (kMaxTemperature + 1) * kLegendDegree + kLegendOverhang * line
                 + fm.horizontalAdvance(QStringLiteral(" °C"));
        else if (item == NoProgramItem)
            w += 2.4 * line;
        else if (item == StartItem)
            w += 3 * kMarkRadius + 4;
        if (x > 0 && x + w > width) {
            x = 0;
            ++flow.lines;
        }
        flow.at[i] = QPointF(x, flow.lines == 1 ? 0 : kLegendFirstLine * line + (flow.lines - 2) * kLegendLine * line);
        x += w + 1.5 * line;
    }
    return flow;
}

double LegendHeight(const QFontMetricsF& fm, double width, int low, int high, const QString& damaged)
{
    return (kLegendFirstLine + (FlowLegend(fm, width, low, high, damaged).lines - 1) * kLegendLine) * fm.height();
}

// The room labels, and the scale's ends, left of the bands.
double LabelWidth(const QFontMetricsF& fm, bool scale)
{
    return fm.horizontalAdvance(RoomLabel(8)) + (scale ? fm.horizontalAdvance(DegreesText(50)) : 0) + fm.height();
}

// Days narrower than this leave the scale's ends to the legend.
double ScaleLabelsDayWidth(const QFontMetricsF& fm) { return 4.5 * fm.height(); }

// The values outside their ranges that the chart of `rooms` draws at an
// edge, each once, in the order met: "60 °C, začátek 25:00, program 120".
QString DamagedValuesText(const ProgramMemory& memory, const QList<int>& rooms)
{
    constexpr int kShown = 6; // more end in "…"
    QStringList values;
    const auto add = [&values](const QString& value) {
        if (!values.contains(value))
            values << value;
    };
    for (const int room : rooms)
        for (int day = 1; day <= kDays; ++day) {
            const std::int32_t program = memory.lAssignment(room, day);
            if (program < 0 || program > kPrograms) {
                add(QStringLiteral("program %1").arg(program));
                continue;
            }
            if (program == 0)
                continue;
            for (int slot = 1; slot <= kSlotsPerProgram; ++slot) {
                const TimeSlot& s = memory.tSlots(program, slot);
                if (!IsTrue(s.Used))
                    continue;
                if (s.Temperature < 0 || s.Temperature > kMaxTemperature)
                    add(DegreesText(s.Temperature));
                if (s.Hour > kMaxHour || s.Minute > kMaxMinute)
                    add(QStringLiteral("začátek %1:%2").arg(s.Hour).arg(s.Minute, 2, 10, QLatin1Char('0')));
                if (s.Used != True16)
                    add(QStringLiteral("příznak použití %1").arg(s.Used));
            }
        }
    if (values.size() > kShown) {
        values.resize(kShown);
        values.last() = QStringLiteral("…");
    }
    return values.join(QStringLiteral(", "));
}

} // namespace

struct WeekChart::Frame {
    QRectF area;
    QRectF bands;  // every band, from the first one's top to the last one's bottom
    double header; // top of the day names
    double bandHeight;
    double gap;
    double dayWidth;
    double line; // the height of a line of text
    double margin;
    QRectF legend;
    bool shortDays;
    bool scaleLabels; // the scale's ends beside each band
    int low, high;

    double bandTop(int index) const { return bands.top() + index * (bandHeight + gap); }
    double x(int day, int minute) const
    {
        return bands.left() + (day - 1 + double(minute) / kMinutesPerDay) * dayWidth;
    }
    // The scale's low end on the band's bottom edge, its high end on the
    // band's top row of pixels; a value outside at the nearer edge.
    double y(int index, int temperature) const
    {
        const int t = std::clamp(temperature, low, high);
        return bandTop(index) + bandHeight - (bandHeight - 1) * (t - low) / (high - low);
    }
    QRectF cell(int index, int day) const { return QRectF(x(day, 0), bandTop(index), dayWidth, bandHeight); }
};

// The rooms must be in place before setMemory runs, since the scale is taken from the rooms drawn.
WeekChart::WeekChart(const ProgramMemory& memory, QList<int> rooms) : m_rooms(std::move(rooms))
{
    m_font.setPixelSize(12);
    setMemory(memory);
}

void WeekChart::setFont(const QFont& font)
{
    m_font = font;
    // A font set in points reports -1 as its pixel size. The resolved size is filled in, because
    // SmallFont calculates with it.
    if (m_font.pixelSize() <= 0)
        m_font.setPixelSize(QFontInfo(font).pixelSize());
}

QList<int> WeekChart::allRooms()
{
    QList<int> rooms;
    for (int r = 1; r <= kRooms; ++r)
        rooms << r;
    return rooms;
}

void WeekChart::setMemory(const ProgramMemory& memory)
{
    for (int r = 1; r <= kRooms; ++r)
        m_weeks[r - 1] = WeekProfileOf(memory, r);
    // A damaged value is at the edge of 0..50 and so widens the scale to that edge.
    int low = kMaxTemperature, high = 0;
    for (const int room : m_rooms)
        for (const DayProfile& day : week(room))
            for (const TemperatureStep& s : day.steps) {
                low = std::min(low, ScaleTemperature(s.temperature));
                high = std::max(high, ScaleTemperature(s.temperature));
            }
    if (low > high) { // nothing drawn: the usual room temperatures
        low = 15;
        high = 25;
    }
    m_low = std::max(0, (low - 1) / kScaleStep * kScaleStep);
    m_high = std::min(kMaxTemperature, (high + kScaleStep) / kScaleStep * kScaleStep);
    if (m_high - m_low < kScaleSpan) {
        // Widened on the side the steps are nearer to, so that a single
        // temperature stands well inside its band rather than at its foot.
        const bool below = (low - m_low < m_high - high && m_low > 0) || m_high == kMaxTemperature;
        if (below)
            m_low = std::max(0, m_high - kScaleSpan);
        m_high = m_low + kScaleSpan;
    }
    m_damagedText = DamagedValuesText(memory, m_rooms);
}

QColor WeekChart::temperatureColor(int temperature)
{
    const int t = ScaleTemperature(temperature);
    const ColourStop* hi =
        std::find_if(std::begin(kStops), std::end(kStops), [t](const ColourStop& s) { return s.temperature >= t; });
    if (hi == std::begin(kStops))
        return QColor(hi->rgb);
    const ColourStop* lo = hi - 1;
    // Whole 8-bit channels, so a picture of the chart holds exactly these colours.
    const auto mix = [&](int a, int b) {
        return int(std::lround(a + double(b - a) * (t - lo->temperature) / (hi->temperature - lo->temperature)));
    };
    return QColor(mix(qRed(lo->rgb), qRed(hi->rgb)), mix(qGreen(lo->rgb), qGreen(hi->rgb)),
                  mix(qBlue(lo->rgb), qBlue(hi->rgb)));
}

QString WeekChart::ruleText()
{
    return QStringLiteral("Teplota dne: použitý úsek platí od svého začátku do začátku dalšího použitého úseku "
                          "programu toho dne. Před prvním použitým úsekem dne trvá poslední použitý úsek "
                          "předchozího dne (po neděli následuje pondělí); když předchozí den nemá program, "
                          "není před prvním úsekem nic. Úseky se berou podle času začátku; ze dvou se stejným "
                          "začátkem platí ten s vyšším číslem. Nepoužité úseky se nekreslí. Den bez programu "
                          "(0, nebo program bez použitého úseku) je „bez programu“. Hodnota mimo rozsah "
                          "z poškozeného souboru se kreslí na okraji stupnice a je označena ⚠.");
}

QString WeekChart::markText(const ChartMark& mark)
{
    const TemperatureStep& s = mark.step;
    QString text = QStringLiteral("%1, %2 %3 – %4 (program %5, úsek %6)")
                       .arg(RoomLabel(mark.cell.room), dayNames().at(mark.cell.day - 1), TimeText(s.start),
                            DegreesText(s.temperature))
                       .arg(s.program)
                       .arg(s.slot);
    if (s.damaged)
        text += QStringLiteral(" ⚠ hodnota mimo rozsah");
    return text;
}

WeekChart::Frame WeekChart::frame(const QRectF& area) const
{
    const QFontMetricsF fm(m_font);
    Frame f;
    f.area = area;
    f.low = m_low;
    f.high = m_high;
    f.line = fm.height();
    f.margin = std::round(f.line * 0.5);
    f.gap = std::round(f.line * 0.4);
    const double right = area.right() - f.margin;
    f.scaleLabels = (right - area.left() - f.margin - LabelWidth(fm, true)) / kDays >= ScaleLabelsDayWidth(fm);
    const double left = std::min(area.left() + f.margin + LabelWidth(fm, f.scaleLabels), right - kDays);
    f.header = area.top() + f.margin;
    const double top = f.header + 2 * f.line;
    const double legendHeight = LegendHeight(fm, area.width() - 2 * f.margin, m_low, m_high, m_damagedText);
    const double bottom = area.bottom() - f.margin - legendHeight - f.gap;
    const int n = std::max<int>(1, int(m_rooms.size()));
    f.bandHeight = std::max(2.0, (bottom - top - (n - 1) * f.gap) / n);
    f.bands = QRectF(QPointF(left, top), QPointF(right, top + n * f.bandHeight + (n - 1) * f.gap));
    f.dayWidth = f.bands.width() / kDays;
    f.legend = QRectF(area.left() + f.margin, f.bands.bottom() + f.gap + 0.2 * f.line, area.width() - 2 * f.margin,
                      legendHeight);
    f.shortDays = fm.horizontalAdvance(DayLabel(4, false)) + f.line > f.dayWidth;
    return f;
}

QSize WeekChart::preferredSize(int width) const
{
    const QFontMetricsF fm(m_font);
    const double line = fm.height();
    const int n = std::max<int>(1, int(m_rooms.size()));
    const double band = std::max(64.0, 4 * line);
    const double margin = std::round(line * 0.5), gap = std::round(line * 0.4);
    const double height =
        2 * margin + 2 * line + n * band + n * gap + LegendHeight(fm, width - 2 * margin, m_low, m_high, m_damagedText);
    return QSize(width, int(std::ceil(height)));
}

QSize WeekChart::minimumSize() const
{
    const QFontMetricsF fm(m_font);
    const double line = fm.height();
    const double margin = std::round(line * 0.5), gap = std::round(line * 0.4);
    const double width = 2 * margin + LabelWidth(fm, false) + kDays * fm.horizontalAdvance(QStringLiteral("Čt000"));
    const int n = std::max<int>(1, int(m_rooms.size()));
    const double height = 2 * margin + 2 * line + n * 1.5 * line + n * gap
                          + LegendHeight(fm, width - 2 * margin, m_low, m_high, m_damagedText);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

double WeekChart::xAt(const QRectF& area, int day, int minute) const { return frame(area).x(day, minute); }

// A room that is not shown gives a height in the first band, whereas cellRect returns an empty
// rectangle for it.
double WeekChart::yAt(const QRectF& area, int room, int temperature) const
{
    return frame(area).y(std::max(0, int(m_rooms.indexOf(room))), temperature);
}

QRectF WeekChart::cellRect(const QRectF& area, ChartCell cell) const
{
    const int index = int(m_rooms.indexOf(cell.room));
    if (index < 0 || cell.day < 1 || cell.day > kDays)
        return {};
    return frame(area).cell(index, cell.day);
}

std::optional<ChartCell> WeekChart::cellAt(const QRectF& area, QPointF point) const
{
    const Frame f = frame(area);
    if (!f.bands.contains(point))
        return std::nullopt;
    // Divides by the distance from one band's top to the next. With bands of 100 and gaps of 6, an
    // offset of 110 gives index 1; an offset of 103 gives index 0 but lies past that band's end.
    const int index = int((point.y() - f.bands.top()) / (f.bandHeight + f.gap));
    // With no rooms the frame's one band still contains points, so the index is checked before
    // m_rooms is read.
    if (index >= m_rooms.size() || point.y() > f.bandTop(index) + f.bandHeight)
        return std::nullopt; // in the gap between two bands
    // QRectF::contains accepts the right edge itself, which would otherwise count as day 8.
    const int day = std::clamp(int((point.x() - f.bands.left()) / f.dayWidth) + 1, 1, kDays);
    return ChartCell{m_rooms[index], day};
}

std::optional<ChartMark> WeekChart::markAt(const QRectF& area, QPointF point, double tolerance) const
{
    const Frame f = frame(area);
    std::optional<ChartMark> nearest;
    // Shrinks to the best distance so far, so the closest start wins, and on a tie the one looked
    // at later. The distance is horizontal; the point's height merely picks the band.
    double distance = tolerance;
    // A start at a day's edge lies within tolerance of the day before too.
    for (const double dx : {-tolerance, tolerance}) {
        // With tolerance 5 and a point 2 pixels left of day 3, the first probe lands in day 2 and
        // the second in day 3, where a start at midnight is found at distance 2.
        const std::optional<ChartCell> c = cellAt(area, point + QPointF(dx, 0));
        if (!c)
            continue;
        for (const TemperatureStep& s : week(c->room)[c->day - 1].steps) {
            const double d = std::abs(f.x(c->day, s.start) - point.x());
            // A carried step gets no dot in paintDay, so there is nothing to hit.
            if (!s.carried && d <= distance) {
                distance = d;
                nearest = ChartMark{*c, s};
            }
        }
    }
    return nearest;
}

// The white ground goes first and covers the area. save() and restore() hand the painter back with
// the caller's settings, since the parts change pen, brush, font and render hints.
void WeekChart::paint(QPainter& painter, const QRectF& area) const
{
    const Frame f = frame(area);
    painter.save();
    painter.setFont(m_font);
    painter.fillRect(area, Qt::white);
    paintHeader(painter, f);
    for (int i = 0; i < m_rooms.size(); ++i)
        paintBand(painter, f, i);
    paintLegend(painter, f);
    painter.restore();
}

void WeekChart::paintHeader(QPainter& painter, const Frame& f) const
{
    const QFont small = SmallFont(m_font);
    const bool hours = QFontMetricsF(small).horizontalAdvance(QStringLiteral("18")) * 5 < f.dayWidth;
    for (int day = 1; day <= kDays; ++day) {
        painter.setPen(kInk);
        painter.setFont(m_font);
        painter.drawText(QRectF(f.x(day, 0), f.header, f.dayWidth, f.line), Qt::AlignCenter,
                         DayLabel(day, f.shortDays));
        if (!hours)
            continue;
        painter.setFont(small);
        painter.setPen(kFaint);
        for (int hour = 6; hour < 24; hour += 6) {
            const double x = f.x(day, hour * 60);
            painter.drawText(QRectF(x - f.line, f.header + f.line, 2 * f.line, f.line), Qt::AlignCenter,
                             QString::number(hour));
        }
    }
    painter.setFont(m_font);
}

void WeekChart::paintBand(QPainter& painter, const Frame& f, int index) const
{
    const int room = m_rooms[index];
    const double top = f.bandTop(index);
    const QRectF band(f.bands.left(), top, f.bands.width(), f.bandHeight);
    const double labelRight = band.left() - f.line * 0.3;

    painter.setPen(kInk);
    painter.drawText(QRectF(f.area.left() + f.margin, top, labelRight - f.area.left(), f.bandHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, RoomLabel(room));
    // The ends of the scale beside the band.
    const QFont small = SmallFont(m_font);
    const double smallLine = QFontMetricsF(small).height();
    // Needs two small lines of height, as the high end is written at the top and the low end at
    // the bottom.
    if (f.scaleLabels && f.bandHeight >= 2 * smallLine) {
        painter.setFont(small);
        painter.setPen(kFaint);
        const QRectF labels(labelRight - 4 * f.line, top - 1, 4 * f.line, f.bandHeight + 2);
        painter.drawText(labels, Qt::AlignRight | Qt::AlignTop, DegreesText(f.high));
        painter.drawText(labels, Qt::AlignRight | Qt::AlignBottom, DegreesText(f.low));
        painter.setFont(m_font);
    }

    painter.fillRect(band, Qt::white);
    painter.setPen(QPen(kGrid, 0));
    for (int t = f.low + kScaleStep; t < f.high; t += kScaleStep)
        painter.drawLine(QPointF(band.left(), f.y(index, t)), QPointF(band.right(), f.y(index, t)));
    for (int day = 1; day <= kDays; ++day)
        for (int hour = 6; hour < 24; hour += 6)
            painter.drawLine(QPointF(f.x(day, hour * 60), top), QPointF(f.x(day, hour * 60), band.bottom()));

    for (int day = 1; day <= kDays; ++day)
        paintDay(painter, f, index, day);

    // paintDay may leave antialiasing on and a white brush set. Without these resets the borders
    // would blur and drawRect would fill the band over the temperatures.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kFaint, 1));
    painter.setBrush(Qt::NoBrush);
    for (int day = 2; day <= kDays; ++day)
        painter.drawLine(QPointF(f.x(day, 0), top), QPointF(f.x(day, 0), band.bottom()));
    painter.drawRect(band);
    if (m_selected && m_selected->room == room) {
        painter.setPen(QPen(kSelection, 2));
        // Moved in by one pixel, so the 2-pixel pen stays inside the cell.
        painter.drawRect(f.cell(index, m_selected->day).adjusted(1, 1, -1, -1));
    }
}

// Hatches the stretch before the first step, then either handles a day without a program and
// stops, or draws the steps in three passes: fills with their labels, the outline, the dots. Each
// pass lies over the one before, so no fill cuts into the line.
void WeekChart::paintDay(QPainter& painter, const Frame& f, int index, int day) const
{
    const DayProfile& profile = week(m_rooms[index])[day - 1];
    const QRectF cell = f.cell(index, day);
    const QFontMetricsF fm(m_font);
    // Nothing is known before the first step (no program, or none the day before).
    const double firstStart = profile.steps.empty() ? cell.right() : f.x(day, profile.steps.front().start);
    // In a day 96 pixels wide whose first step starts at 06:00, the first 24 pixels are hatched. A
    // first step at midnight leaves nothing to hatch.
    if (firstStart > cell.left())
        PaintHatched(painter, QRectF(cell.left(), cell.top(), firstStart - cell.left(), cell.height()), 8);
    if (!profile.hasProgram()) {
        QString text = kNoProgramText;
        if (profile.damagedAssignment)
            text = QStringLiteral("%1 %2\n%3").arg(kWarning).arg(profile.program).arg(text);
        // On one line, else wrapped; where neither fits, the hatching and the legend tell.
        const QRectF room = cell.adjusted(2, 2, -2, -2);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        // Wrapping at words cannot shorten a long word, so the measured rectangle may still be
        // wider than the cell; both sides are checked.
        const QRectF label = fm.boundingRect(room, flags, text);
        if (label.width() <= room.width() && label.height() <= room.height()) {
            painter.fillRect(label.adjusted(-2, 0, 2, 0), kNoProgram);
            painter.setPen(profile.damagedAssignment ? kDamaged : kInk);
            painter.drawText(room, flags, text);
        }
        return;
    }

    QPolygonF outline;
    for (std::size_t i = 0; i < profile.steps.size(); ++i) {
        const TemperatureStep& s = profile.steps[i];
        const int end = i + 1 < profile.steps.size() ? profile.steps[i + 1].start : kMinutesPerDay;
        const double x0 = f.x(day, s.start), x1 = f.x(day, end);
        const double y = f.y(index, s.temperature);
        const QColor fill = temperatureColor(s.temperature);
        // Antialiased edges could leave pale seams between neighbouring fills, and the day painted
        // before may have left the hint on.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(QPointF(x0, y), QPointF(x1, cell.bottom())), fill);
        // Two points a step: joined in order, they give the level line and the vertical jump to
        // the next level.
        outline << QPointF(x0, y) << QPointF(x1, y);
        // The temperature inside its step where it fits (else above it), a
        // damaged one with its warning; where neither fits, the warning alone.
        const QString value = (s.damaged ? kWarning : QString()) + QString::number(s.temperature) + QStringLiteral("°");
        // With less than a line of text between the level and the band's bottom, the label goes
        // above the level, onto the white ground. Its colour is then chosen for white and not for
        // the fill.
        const bool below = cell.bottom() - y >= f.line;
        const QRectF label(x0, below ? y : y - f.line, x1 - x0, f.line);
        const bool fits = x1 - x0 >= fm.horizontalAdvance(value) + 4 && label.top() >= cell.top();
        if (fits || s.damaged) {
            painter.setPen(below ? TextOn(fill) : s.damaged ? kDamaged : kInk);
            // Where the value does not fit, the warning sign starts at the right edge of the
            // start's dot and may run past the step's end.
            painter.drawText(fits ? label : QRectF(x0 + kMarkRadius, label.top(), f.line * 1.5, f.line),
                             fits ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter, fits ? value : kWarning);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kInk, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(outline);

    // The start of each used slot.
    painter.setPen(QPen(kInk, 1));
    painter.setBrush(Qt::white);
    for (const TemperatureStep& s : profile.steps)
        if (!s.carried)
            painter.drawEllipse(QPointF(f.x(day, s.start), f.y(index, s.temperature)), kMarkRadius, kMarkRadius);
}

void WeekChart::paintLegend(QPainter& painter, const Frame& f) const
{
    const QFontMetricsF fm(m_font);
    const LegendFlow flow = FlowLegend(fm, f.legend.width(), f.low, f.high, m_damagedText);
    const double barHeight = 0.6 * f.line;
    for (int i = 0; i < LegendItemCount; ++i) {
        const auto item = LegendItem(i);
        if (item == DamagedItem && m_damagedText.isEmpty())
            continue;
        const QString text = LegendText(item, f.low, f.high, m_damagedText);
        double x = f.legend.left() + flow.at[i].x();
        const double top = f.legend.top() + flow.at[i].y();
        const double barTop = top + 0.2 * f.line;
        const auto write = [&](const QString& words, const QColor& colour) {
            painter.setPen(colour);
            painter.drawText(QRectF(x, top, fm.horizontalAdvance(words) + 2, f.line), Qt::AlignLeft | Qt::AlignTop,
                             words);
            x += fm.horizontalAdvance(words);
        };
        painter.setRenderHint(QPainter::Antialiasing, false);
        switch (item) {
        case ScaleItem: {
            write(text, kInk);
            x += 0.5 * f.line;
            // One block a degree, so the bar shows exactly the colours drawn.
            for (int t = 0; t <= kMaxTemperature; ++t)
                painter.fillRect(QRectF(x + t * kLegendDegree, barTop, kLegendDegree, barHeight), temperatureColor(t));
            const QFont small = SmallFont(m_font);
            painter.setFont(small);
            painter.setPen(kInk);
            for (int t = 0; t <= kMaxTemperature; t += 10) {
                const double cx = x + (t + 0.5) * kLegendDegree;
                painter.drawLine(QPointF(cx, barTop + barHeight), QPointF(cx, barTop + barHeight + 2));
                painter.drawText(QRectF(cx - f.line, barTop + barHeight + 1, 2 * f.line, f.line),
                                 Qt::AlignHCenter | Qt::AlignTop, QString::number(t));
            }
            painter.setFont(m_font);
            x += (kMaxTemperature + 1) * kLegendDegree + kLegendOverhang * f.line;
            write(QStringLiteral(" °C"), kInk);
            break;
        }
        case BandItem: write(text, kInk); break;
        case NoProgramItem:
            painter.setRenderHint(QPainter::Antialiasing, true);
            PaintHatched(painter, QRectF(x, barTop, 2 * f.line, barHeight + 2), 6);
            x += 2.4 * f.line;
            write(text, kInk);
            break;
        case StartItem:
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(kInk, 1));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(x + kMarkRadius + 1, top + f.line / 2), kMarkRadius, kMarkRadius);
            x += 3 * kMarkRadius + 4;
            write(text, kInk);
            break;
        default: write(text, kDamaged); break;
        }
    }
}

QByteArray WeekChartSvg(const WeekChart& chart, QSize size)
{
    // Laid out with the metrics of the face the file asks for first, which
    // every reader (a browser, rsvg) then finds, or else a sans-serif one.
    WeekChart drawn = chart;
    QFont font(QString::fromLatin1(kSvgFontFamily));
    font.setPixelSize(chart.font().pixelSize());
    drawn.setFont(font);
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QStringLiteral("Týden – teploty místností"));
    svg.setDescription(WeekChart::ruleText());
    QPainter painter(&svg);
    painter.setFont(font);
    drawn.paint(painter, QRectF(QPointF(0, 0), size));
    painter.end();
    // A CSS list of families: the face the layout was measured with, then
    // the generic family, as SVG readers understand it.
    const QByteArray family = QByteArrayLiteral("font-family=\"") + QByteArray(kSvgFontFamily) + '"';
    QByteArray out = buffer.data();
    return out.replace(family, QByteArrayLiteral("font-family=\"") + kSvgFontFamily + ", sans-serif\"");
}

QImage WeekChartImage(const WeekChart& chart, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.paint(painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image;
}

// Goes by the ending of the path alone, in either case of letters, so "week.SVG" is an SVG.
std::optional<ChartFormat> ChartFormatFor(const QString& path)
{
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return ChartFormat::Svg;
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return ChartFormat::Png;
    return std::nullopt;
}

QByteArray WeekChartFile(const WeekChart& chart, ChartFormat format)
{
    const QSize size = chart.preferredSize();
    if (format == ChartFormat::Svg)
        return WeekChartSvg(chart, size);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which therefore has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WeekChartImage(chart, size).save(&buffer, "PNG");
    return bytes;
}

} // namespace kv5
