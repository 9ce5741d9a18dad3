#pragma once
// The editor's "Týden" view: the week chart of the unit's memory, redrawn
// on every change, a slot's start time on hover, a click choosing a cell.

#include "chart/WeekChart.h"

#include <QImage>
#include <QWidget>

namespace kv5 {

class WeekChartView final : public QWidget {
    Q_OBJECT
public:
    // `memory` is the unit's own memory; it must outlive the view.
    explicit WeekChartView(const ProgramMemory& memory, QWidget* parent = nullptr);

    const WeekChart& chart() const { return m_chart; }
    // The area the chart fills: the whole widget.
    QRectF chartArea() const { return QRectF(rect()); }
    // The cell framed as selected (the assignment table's current cell).
    void setSelectedCell(std::optional<ChartCell> cell);
    // The moment the "now" line marks: weekday (1 Monday .. 7) and minute of
    // the day; none draws no line.
    struct Moment {
        int day = 1;
        int minute = 0;
        bool operator==(const Moment&) const = default;
    };
    void setNow(std::optional<Moment> now);
    std::optional<Moment> now() const { return m_now; }
    // The tooltip at a point: the slot whose start lies there, else the rule.
    QString toolTipAt(QPointF point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Reads the steps again from the memory and repaints.
    void refresh();

signals:
    // A day of a room was clicked.
    void cellClicked(int room, int day);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void invalidate();

    const ProgramMemory& m_memory;
    WeekChart m_chart;
    QImage m_image; // the chart as last drawn; null when it must be drawn again
    std::optional<Moment> m_now;
};

} // namespace kv5
