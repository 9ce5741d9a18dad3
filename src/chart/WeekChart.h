#pragma once
// The week as a chart: one band per room, Monday to Sunday left to right, the
// temperature of each day drawn as steps coloured by temperature, with the
// scale below. Drawn with QPainter onto any paint device, so the editor's
// view, printing and `kv5 memory chart` share one drawing.

#include "memory/WeekProfile.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace kv5 {

// A day of a room: room 1..8, day 1..7 (Monday first).
struct ChartCell {
    int room = 0;
    int day = 0;
    bool operator==(const ChartCell&) const = default;
};

// The start of a step that a slot sets on one day of a room.
struct ChartMark {
    ChartCell cell;
    TemperatureStep step;
};

class WeekChart {
public:
    // The chart of `rooms` (all eight by default) in `memory` as it is now.
    explicit WeekChart(const ProgramMemory& memory, QList<int> rooms = allRooms());
    static QList<int> allRooms();

    // Reads the steps again from `memory` (after an edit).
    void setMemory(const ProgramMemory& memory);
    const QList<int>& rooms() const { return m_rooms; }
    const WeekProfile& week(int room) const { return m_weeks[room - 1]; }
    // The temperatures the bands' height spans, the same for every band: the
    // steps drawn, with a degree to spare, in whole 5 °C, at least 10 °C.
    int scaleLow() const { return m_low; }
    int scaleHigh() const { return m_high; }
    // The values outside their ranges among the rooms drawn, as the legend
    // names them ("60 °C, program 120"); empty for a sound memory.
    const QString& damagedValues() const { return m_damagedText; }

    // The cell drawn framed as selected, none by default.
    void setSelectedCell(std::optional<ChartCell> cell) { m_selected = cell; }
    std::optional<ChartCell> selectedCell() const { return m_selected; }
    // The font of the labels; the chart sizes it in pixels, so a font
    // given in points is taken at its pixel size on the screen.
    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }

    // The size it is drawn at by default (export, printing): `width` pixels
    // wide, bands of a readable height.
    QSize preferredSize(int width = 1120) const;
    // The smallest area in which every label still has room.
    QSize minimumSize() const;

    // Draws the chart filling `area`.
    void paint(QPainter& painter, const QRectF& area) const;

    // Where things lie in a chart drawn into `area`: a time of a day on the
    // horizontal axis, a temperature in a room's band on the vertical axis
    // (at the scale's edge when outside it), the cell at a point, and the
    // start of a used slot within `tolerance` pixels of a point.
    double xAt(const QRectF& area, int day, int minute) const;
    double yAt(const QRectF& area, int room, int temperature) const;
    QRectF cellRect(const QRectF& area, ChartCell cell) const;
    std::optional<ChartCell> cellAt(const QRectF& area, QPointF point) const;
    std::optional<ChartMark> markAt(const QRectF& area, QPointF point, double tolerance = 5) const;

    // "Místnost 1, Pondeli 06:00 – 21 °C (program 1, úsek 1)".
    static QString markText(const ChartMark& mark);
    // The rule by which the steps are drawn, as the tooltip and the README give it.
    static QString ruleText();
    // The colour of a temperature on the scale (0..50 °C, outside at the edge).
    static QColor temperatureColor(int temperature);

private:
    struct Frame;
    Frame frame(const QRectF& area) const;
    void paintHeader(QPainter& painter, const Frame& f) const;
    void paintBand(QPainter& painter, const Frame& f, int index) const;
    void paintDay(QPainter& painter, const Frame& f, int index, int day) const;
    void paintLegend(QPainter& painter, const Frame& f) const;

    QList<int> m_rooms;
    int m_low = 0;
    int m_high = kMaxTemperature;
    std::array<WeekProfile, kRooms> m_weeks;
    std::optional<ChartCell> m_selected;
    QFont m_font;
    QString m_damagedText; // the values out of range, for the legend
};

// The chart as an SVG document of `size` (one user unit to a pixel), titled
// and described with the rule.
QByteArray WeekChartSvg(const WeekChart& chart, QSize size);
// The chart as a picture of `size` pixels on white.
QImage WeekChartImage(const WeekChart& chart, QSize size);

enum class ChartFormat { Svg, Png };
// The format a file name asks for by its ending (.svg or .png, in any case).
std::optional<ChartFormat> ChartFormatFor(const QString& path);
// The chart at its preferred size as the bytes of an SVG or PNG file.
QByteArray WeekChartFile(const WeekChart& chart, ChartFormat format);

} // namespace kv5
