/*
 * Shows the week chart as a picture kept in m_image, drawn again only when that is null or has the
 * wrong size. A refresh, a new selected cell or a new font nulls it through invalidate(), and the
 * next paint fills it. The "now" line goes over the picture, so moving it costs no chart drawing.
 * Tooltips and clicks ask the chart with the same chartArea() it is painted with, which keeps hits
 * in step with the drawing.
 */
#include "frontend/editor/WeekChartView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>

namespace kv5 {

WeekChartView::WeekChartView(const ProgramMemory& memory, QWidget* parent)
    : QWidget(parent), m_memory(memory), m_chart(memory)
{
    setAccessibleName(tr("Graf týdne"));
    setAccessibleDescription(WeekChart::ruleText());
    setMouseTracking(true);
    m_chart.setFont(font());
}

// Nothing here watches the memory, so this must be called after a change to it.
void WeekChartView::refresh()
{
    m_chart.setMemory(m_memory);
    invalidate();
}

void WeekChartView::setSelectedCell(std::optional<ChartCell> cell)
{
    if (m_chart.selectedCell() == cell)
        return;
    m_chart.setSelectedCell(cell);
    invalidate();
}

void WeekChartView::invalidate()
{
    m_image = QImage();
    update();
}

QString WeekChartView::toolTipAt(QPointF point) const
{
    const std::optional<ChartMark> mark = m_chart.markAt(chartArea(), point);
    return mark ? WeekChart::markText(*mark) : WeekChart::ruleText();
}

// No more than it needs, so that the tab asks the editor for no more room
// than the table does; the chart fills whatever room the tab has.
QSize WeekChartView::sizeHint() const { return minimumSizeHint(); }

QSize WeekChartView::minimumSizeHint() const { return m_chart.minimumSize(); }

bool WeekChartView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        // The rule is long: shown as a paragraph that wraps.
        QToolTip::showText(help->globalPos(),
                           text == WeekChart::ruleText() ? QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()) : text,
                           this);
        return true;
    }
    return QWidget::event(event);
}

void WeekChartView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_chart.setFont(font());
        invalidate();
        // The size hints come from the chart, which has just taken the new font, so the layout
        // must ask again.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void WeekChartView::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // Compared in device pixels, so another screen density redraws too. Both sides round alike:
    // 401 wide at ratio 1.5 gives 602 each time, not a mismatch at every paint.
    if (m_image.isNull() || m_image.size() != size() * ratio) {
        m_image = QImage(size() * ratio, QImage::Format_RGB32);
        // Set before the painter opens, so the chart is drawn in widget coordinates.
        m_image.setDevicePixelRatio(ratio);
        QPainter painter(&m_image);
        m_chart.paint(painter, chartArea());
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
    if (m_now) {
        // Over the picture of the chart, which stays as it is drawn for
        // export and print.
        const QRectF area = chartArea();
        const double x = m_chart.xAt(area, m_now->day, m_now->minute);
        painter.setPen(QPen(QColor(200, 0, 0), 2));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

void WeekChartView::setNow(std::optional<Moment> now)
{
    if (now == m_now)
        return;
    m_now = now;
    // The picture stays valid, as the line is not part of it.
    update();
}

void WeekChartView::mousePressEvent(QMouseEvent* event)
{
    if (const std::optional<ChartCell> cell = m_chart.cellAt(chartArea(), event->position())) {
        // The frame does not move by this; it waits for a setSelectedCell() call.
        emit cellClicked(cell->room, cell->day);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace kv5
