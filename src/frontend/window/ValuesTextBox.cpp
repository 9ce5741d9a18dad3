#include "frontend/window/ValuesTextBox.h"

#include <QFontMetricsF>
#include <QPalette>
#include <QTextDocument>

namespace kv5 {

namespace {
constexpr int kMargin = 2; // pixels between the box's edge and its text
constexpr qreal kSmallestPoints = 6;
} // namespace

ValuesTextBox::ValuesTextBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    // The box is made for its ten lines: nothing to scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(kMargin);
    // The background takes the colour of button faces.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    setPalette(pal);
}

void ValuesTextBox::setText(const QString& sText)
{
    m_sText = sText;
    QString shown = sText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
}

void ValuesTextBox::fitFontTo(const QString& widestLine)
{
    // The text must leave room for the margins and the one-pixel cursor.
    const qreal room = width() - 2 * kMargin - 1;
    QFont f = font();
    while (f.pointSizeF() - 0.5 >= kSmallestPoints && QFontMetricsF(f).horizontalAdvance(widestLine) > room)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    setFont(f);
}

} // namespace kv5
