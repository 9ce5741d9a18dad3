#pragma once
// ValuesTextBox: the read-only multi-line text box of the variables panel.
//
// The box keeps the exact text it was given as its text of record (Text()),
// line ends CR LF included, because the Qt editor below stores paragraphs and
// would hand back other line ends. Comparing with Text() therefore compares
// with what was set, character for character.

#include <QPlainTextEdit>
#include <QString>

namespace kv5 {

class ValuesTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ValuesTextBox(QWidget* parent = nullptr);

    QString text() const { return m_sText; }
    // Replaces the text; the editor shows each CR LF as a line break.
    void setText(const QString& sText);
    // Makes the font smaller, in half points down to 6 points, until
    // `widestLine` fits on one line of the box as it is now sized.
    void fitFontTo(const QString& widestLine);

private:
    QString m_sText;
};

} // namespace kv5
