#pragma once
// kaLCDDisplay: the LCD control that a window shows, a thin widget over the
// LCD's model (lcd/LcdModel.h), which holds the text, the typing, graphic
// mode, the stored settings and the display image. The control forwards
// every property, method and event to the model and shows its display image,
// scaled without smoothing; it takes the size the model's sizing sets.
//
// A control made with a host holds a model of its own; one made over a model
// shows that model (the unit's), which must outlive the control's use.
//
// Sizes in the host's units are pixels here: the widget's size in pixels is
// the control's size, and the device-pixel ratio scales it on dense screens.

#include "lcd/LcdModel.h"
#include "lcd/LcdSnapshot.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace kv5 {

class kaLCDDisplay : public QWidget {
    Q_OBJECT
public:
    // Runs UserControl_Initialize; the control's timers run on `host`, which
    // must outlive it.
    explicit kaLCDDisplay(EventHost& host, QWidget* parent = nullptr);
    // The control over `model`, which is set up already or is set up later.
    explicit kaLCDDisplay(LcdModel& model, QWidget* parent = nullptr);
    ~kaLCDDisplay() override; // runs UserControl_Terminate of a model of its own

    LcdModel& model() { return *m_model; }
    const LcdModel& model() const { return *m_model; }

    // Set-up by the host, once, right after creation: either the values of a
    // new control (16 x 2, built-in character set, ...), then a blank layout;
    // or the stored settings, read straight into the fields (no checks, no
    // queueing, no change reports), then a blank layout.
    void UserControl_InitProperties() { m_model->UserControl_InitProperties(); }
    void UserControl_ReadProperties(const PropertyBag& PropBag) { m_model->UserControl_ReadProperties(PropBag); }
    // Saving the layout: the eight keys with their values and defaults.
    void UserControl_WriteProperties(PropertyBag& PropBag) const { m_model->UserControl_WriteProperties(PropBag); }
    // The designer's attributes of the eight properties.
    static const std::vector<PropertyAttributes>& DesignerAttributes() { return LcdModel::DesignerAttributes(); }

    // The host's designer flag: false (default) = user mode (the running program).
    void setDesignMode(bool designer) { m_model->setDesignMode(designer); }
    bool designMode() const { return m_model->designMode(); }

    // Writes `sText` into a row. Align: 0 left, 1 centre, 2 right, other
    // values leave the row's text as it is. iRow: 1 .. TotalRows, or 0 and
    // less for the row after the cursor row. iCol: left, the start column;
    // right, the text ends iCol - 1 columns before the right edge; centre,
    // only the cut of the text.
    void WriteText(const QString& sText, std::int32_t Align = 0, std::int16_t iRow = 0, std::int16_t iCol = 1)
    {
        m_model->WriteText(sText, Align, iRow, iCol);
    }
    // Blanks the whole display and puts the cursor row back to 0.
    void Clear() { m_model->Clear(); }
    // The text of row `row` (1-based) as the buffer holds it; empty outside 1..TotalRows.
    QString RowText(int row) const { return m_model->RowText(row); }
    // All rows joined with '\n' (handy for test failure messages).
    QString ScreenText() const { return m_model->ScreenText(); }

    // Properties.
    bool AutoSize() const { return m_model->AutoSize(); }
    void setAutoSize(bool New_AutoSize) { m_model->setAutoSize(New_AutoSize); }
    PictureRef Charset() const { return m_model->Charset(); }
    void setCharset(PictureRef New_Charset) { m_model->setCharset(std::move(New_Charset)); }
    PictureRef Drawing() const { return m_model->Drawing(); }
    void setDrawing(PictureRef New_Drawing) { m_model->setDrawing(std::move(New_Drawing)); }
    std::int32_t Mode() const { return m_model->Mode(); }
    void setMode(std::int32_t New_Mode) { m_model->setMode(New_Mode); }
    bool Scrollable() const { return m_model->Scrollable(); }
    void setScrollable(bool New_Scrollable) { m_model->setScrollable(New_Scrollable); }
    // The grid size belongs to the layout: in user mode reading fails with
    // error 393 and writing with error 382; in the designer a value below 1
    // is ignored.
    std::int16_t TotalCols() const { return m_model->TotalCols(); }
    void setTotalCols(std::int16_t New_TotalCols) { m_model->setTotalCols(New_TotalCols); }
    std::int16_t TotalRows() const { return m_model->TotalRows(); }
    void setTotalRows(std::int16_t New_TotalRows) { m_model->setTotalRows(New_TotalRows); }
    std::int16_t WriteSpeed() const { return m_model->WriteSpeed(); }
    void setWriteSpeed(std::int16_t New_WriteSpeed) { m_model->setWriteSpeed(New_WriteSpeed); }

    // The typing and the command queue, as the timers and the queue stand.
    bool IsTyping() const { return m_model->IsTyping(); }
    bool IsProcessingCommands() const { return m_model->IsProcessingCommands(); }
    int TypingInterval() const { return m_model->TypingInterval(); }
    std::int32_t QueuedCommandCount() const { return m_model->QueuedCommandCount(); }
    // The command at a position of the queue (1 = oldest); empty outside it.
    QString QueuedCommand(std::int32_t position) const { return m_model->QueuedCommand(position); }

    // The bitmap record of Drawing as last read (0 x 0 before the first).
    const BitmapRecord& DrawingRecord() const { return m_model->DrawingRecord(); }

    std::int16_t CursorRow() const { return m_model->CursorRow(); }
    std::int16_t MaxChar() const { return m_model->MaxChar(); }
    // The display image's bitmap (Format_RGB32).
    const QImage& DisplayBitmap() const { return m_model->DisplayBitmap(); }
    // A copy of the display image.
    QImage DisplayImage() const { return m_model->DisplayImage(); }
    // The display image without a copy: it shares the control's pixels, so
    // it is read before the control draws again and never kept.
    QImage DisplayView() const { return m_model->DisplayView(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The change report to the host: the key of a property that was stored.
    void PropertyChanged(const QString& key);
    // The display was drawn anew (every refresh): its rows may read differently.
    // Accessibility listens to tell a screen reader of the change.
    void DisplayChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Attach();
    void ShowChange();

    std::unique_ptr<LcdModel> m_ownModel;
    // The model shown; null once a model that is not the control's own is gone.
    QPointer<LcdModel> m_model;
};

// The control's dots as LcdSnapshot draws its model's.
inline QImage LcdSnapshot(const kaLCDDisplay& lcd, int scale) { return LcdSnapshot(lcd.model(), scale); }

} // namespace kv5
