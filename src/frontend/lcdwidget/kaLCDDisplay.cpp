#include "frontend/lcdwidget/kaLCDDisplay.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace kv5 {

kaLCDDisplay::kaLCDDisplay(EventHost& host, QWidget* parent)
    : QWidget(parent), m_ownModel(std::make_unique<LcdModel>(host)), m_model(m_ownModel.get())
{
    Attach();
}

kaLCDDisplay::kaLCDDisplay(LcdModel& model, QWidget* parent) : QWidget(parent), m_model(&model)
{
    Attach();
    // A model that is set up already has its size.
    if (model.Size().isValid())
        setFixedSize(model.Size());
}

kaLCDDisplay::~kaLCDDisplay() = default;

void kaLCDDisplay::Attach()
{
    connect(m_model, &LcdModel::PropertyChanged, this, &kaLCDDisplay::PropertyChanged);
    connect(m_model, &LcdModel::DisplayChanged, this, &kaLCDDisplay::ShowChange);
    // The sizing sets the control's size; a resize that reaches the control
    // anyway comes back to the sizing and is undone.
    connect(m_model, &LcdModel::SizeChanged, this, [this](QSize size) { setFixedSize(size); });
}

void kaLCDDisplay::ShowChange()
{
    // Only the area drawn is painted again, where the widget shows the image
    // at its own size; the pixels are those of a whole repaint.
    const QRect area = m_model->ChangedArea();
    if (size() != m_model->DisplayBitmap().size())
        update();
    else if (!area.isEmpty())
        update(area);
    emit DisplayChanged();
}

void kaLCDDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_model)
        m_model->UserControl_Resize();
}

QSize kaLCDDisplay::sizeHint() const { return m_model ? m_model->GridPixelSize() : QSize(); }

void kaLCDDisplay::paintEvent(QPaintEvent* event)
{
    if (!m_model)
        return;
    QPainter painter(this);
    m_model->PaintDisplay(painter, event->rect(), size());
}

} // namespace kv5
