#pragma once
// The LCD's model: the state and the behaviour of the kaLCDDisplay control,
// without a widget. It holds the text of every row, the typing queue with its
// timers on the event host, graphic mode, the stored settings, and the
// display image that a widget shows (frontend/lcdwidget) and the front ends
// read. Its members carry the control's names, as the control only forwards
// to them.
//
// A character LCD of TotalCols x TotalRows cells, each 6 x 9 pixels, drawn
// from a dot-matrix character-set image. The model keeps the text of every
// row in a buffer (m_sLines) and a persistent display image that every cell is
// copied into with one rectangle copy from the character-set bitmap. A write
// merges its text into its row's old text and draws the whole row again,
// unless the display already shows exactly that row; Clear, scrolling and a
// new layout draw every cell. Each drawing ends with a refresh: the signal
// DisplayChanged, with the area drawn since the last one in ChangedArea().
//
// The properties are plain getters and setters, not Qt properties: reading
// the grid size raises a run-time error in user mode, which a generic
// property reader could not expect.
//
// Sizes in the host's units are pixels here: the display's size in pixels is
// the control's size (Size(), announced by SizeChanged).
//
// Typing. With a WriteSpeed above 0 a write is typed: the buffer takes the
// new row at once, and the timer tmrWrite draws one character of it every
// WriteSpeed ms. While a write is typed, every further write, Clear, scroll
// and WriteSpeed change becomes a command string (LcdCommands.h) at the end
// of a first-in, first-out queue; when the typing ends, the timer
// tmrProcessCommands carries out one command per 1 ms tick, and a typed write
// among them stops it again until its own typing ends:
//
//     Idle  --write-->  Typing  --tick after the last character-->  Draining
//     Draining --queued write that is typed--> Typing
//     Draining --queue found empty--> Idle
//
// Graphic mode (Mode 1) shows the picture Drawing instead of the grid, turned
// into the LCD's two colours by FilterPicture; text operations are ignored
// there. Stored settings go through a PropertyBag (UserControl_ReadProperties,
// UserControl_WriteProperties).

#include "base/Bool16.h"
#include "host/EventHost.h"
#include "imaging/Picture.h"
#include "lcd/LcdCommands.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace kv5 {

class CHive;
class PropertyBag;
namespace state {
struct LcdState;
}

// What the layout designer shows for a property.
struct PropertyAttributes {
    const char* name;
    const char* category;
    const char* description; // empty when the property has none
};

// The bitmap record of a picture, 24 bytes as the 32-bit platform lays it
// out; graphic mode reads only its width and height.
struct BitmapRecord {
    std::int32_t bmType;
    std::int32_t bmWidth;
    std::int32_t bmHeight;
    std::int32_t bmWidthBytes;
    std::uint16_t bmPlanes;
    std::uint16_t bmBitsPixel;
    std::uint32_t bmBits; // always 0: the picture's bits are not shown
};
static_assert(sizeof(BitmapRecord) == 24);

class LcdModel : public QObject {
    Q_OBJECT
public:
    // Runs UserControl_Initialize; the timers run on `host`, which must
    // outlive the model.
    explicit LcdModel(EventHost& host, QObject* parent = nullptr);
    ~LcdModel() override; // runs UserControl_Terminate

    // Set-up by the host, once, right after creation (see kaLCDDisplay).
    void UserControl_InitProperties();
    void UserControl_ReadProperties(const PropertyBag& PropBag);
    void UserControl_WriteProperties(PropertyBag& PropBag) const;
    static const std::vector<PropertyAttributes>& DesignerAttributes();

    // The host's designer flag: false (default) = user mode (the running program).
    void setDesignMode(bool designer) { m_bDesignMode = designer; }
    bool designMode() const { return m_bDesignMode; }

    // Sizing: the host calls it whenever it resizes the control.
    void UserControl_Resize();
    // The control's size in pixels, as the last sizing set it.
    QSize Size() const { return m_size; }
    // The grid's size in pixels, the size of the control in text mode.
    QSize GridPixelSize() const;

    void WriteText(const QString& sText, std::int32_t Align = 0, std::int16_t iRow = 0, std::int16_t iCol = 1);
    void Clear();
    QString RowText(int row) const;
    QString ScreenText() const;

    bool AutoSize() const { return IsTrue(m_AutoSize); }
    void setAutoSize(bool New_AutoSize);
    PictureRef Charset() const { return m_imgLetters; }
    void setCharset(PictureRef New_Charset);
    PictureRef Drawing() const { return m_Drawing; }
    void setDrawing(PictureRef New_Drawing);
    std::int32_t Mode() const { return m_Mode; }
    void setMode(std::int32_t New_Mode);
    bool Scrollable() const { return IsTrue(m_Scrollable); }
    void setScrollable(bool New_Scrollable);
    std::int16_t TotalCols() const;
    void setTotalCols(std::int16_t New_TotalCols);
    std::int16_t TotalRows() const;
    void setTotalRows(std::int16_t New_TotalRows);
    std::int16_t WriteSpeed() const { return m_WriteSpeed; }
    void setWriteSpeed(std::int16_t New_WriteSpeed);

    bool IsTyping() const { return m_tmrWrite && m_tmrWrite->isEnabled(); }
    bool IsProcessingCommands() const { return m_tmrProcessCommands && m_tmrProcessCommands->isEnabled(); }
    int TypingInterval() const { return m_tmrWrite ? m_tmrWrite->interval() : 0; }
    std::int32_t QueuedCommandCount() const;
    QString QueuedCommand(std::int32_t position) const;

    const BitmapRecord& DrawingRecord() const { return m_bmDrawing; }
    std::int16_t CursorRow() const { return m_iCurRow; }
    // Counts the writes carried out, the clears and the refreshes: a run of
    // calls that leaves it as it was made only writes that repeat an idle
    // one (RepeatsIdleWrite), which change nothing but the cursor row.
    std::uint64_t WorkCount() const { return m_workCount; }
    std::int16_t MaxChar() const { return m_iMaxChar; }

    // The display image (Format_RGB32), valid until the model draws again.
    const QImage& DisplayBitmap() const { return m_display; }
    // A copy of the display image.
    QImage DisplayImage() const { return m_display.copy(); }
    // The display image without a copy: it shares the model's pixels, so it
    // is read before the model draws again and never kept.
    QImage DisplayView() const;
    // The area of the display image drawn since the refresh before the last
    // one, read when DisplayChanged comes; empty when that refresh drew nothing.
    QRect ChangedArea() const { return m_reported; }
    // Paints the display image over a `size` area: every dot stays a sharp
    // square of one size, at any scale.
    void PaintDisplay(QPainter& painter, const QRect& exposed, QSize size) const;

    // The whole display as a saved unit keeps it (state/UnitState.h): its
    // settings, buffer, typing, queue, timers and picture; and back. A state
    // of another grid size is not restored (false); its timers are due on
    // the host's clock.
    void CaptureState(state::LcdState& out) const;
    bool RestoreState(const state::LcdState& in);

signals:
    // The change report to the host: the key of a property that was stored.
    void PropertyChanged(const QString& key);
    // The display was drawn anew (every refresh): its picture and its rows
    // may read differently.
    void DisplayChanged();
    // The sizing set the control's size (also to the size it had).
    void SizeChanged(QSize size);

private:
    enum class WriteOutcome { Ignored, Drawn, Typed, Queued };

    void UserControl_Initialize();
    void UserControl_Terminate();
    void SetSize(QSize size);
    void ResetDisplay();
    void ResetTextLayout();
    void ResetGraphicLayout();
    void SetBackgroundPicture(PictureRef picture);
    void RebuildDisplayImage(QSize size);
    void ScrollUp();
    WriteOutcome PutText(const QString& sText, std::int32_t Align, std::int16_t iRow, std::int16_t iCol);
    // True when a write repeats the last one into its row, which changed
    // nothing and left the row shown, and would change nothing again.
    bool RepeatsIdleWrite(const QString& sText, std::int32_t Align, std::int16_t iRow, std::int16_t iCol) const;
    void RememberIdleWrite(const QString& sText, std::int32_t Align, int row, std::int16_t iCol);

    void tmrWrite_Timer();
    void tmrProcessCommands_Timer();
    void StartTyping(QString text, std::int16_t startCol);
    void EndTyping();
    void RunCommand(const QString& command);
    void Enqueue(const QString& command);
    bool QueuedDuringTyping(lcd::CommandCode code);
    lcd::CommandSeparators Separators() const;
    bool CommandsWait() const;
    bool TypesWrites() const { return m_WriteSpeed > 0; }
    void ChangeWriteSpeed(std::int16_t New_WriteSpeed);
    void ApplyTypingInterval();
    std::int16_t PlaceText(QString& row, QString& text, std::int32_t Align, std::int16_t iCol);
    bool CreateCharsetDC();
    void DestroyCharsetDC();
    void ComputeMaxChar();

    // Drawing: one rectangle copy per cell from the character-set bitmap.
    void GlyphCopy(std::uint8_t code, int row, int col);
    bool DrawRow(int row);
    void ForgetShownRow(int row);
    void ForgetShownRows();
    void DrawGrid(bool fromBuffer);
    std::uint8_t ShownCode(QChar ch) const;
    std::uint8_t CodeAt(int row, int col) const;
    void BlankBuffer();
    bool IsBufferRow(int row) const;
    std::int16_t GridSize(std::int16_t value) const;
    void setGridSize(std::int16_t& field, std::int16_t value, const char* key);
    void MarkChanged(const QRect& area) { m_changed |= area; }
    void Refresh();
    void Report(const char* key);

    // Properties.
    Bool16 m_AutoSize = False16;
    std::int32_t m_Mode = 0;
    PictureRef m_Drawing;
    Bool16 m_Scrollable = True16;
    std::int16_t m_TotalCols = 16;
    std::int16_t m_TotalRows = 2;
    std::int16_t m_WriteSpeed = 0;

    // Text buffer: element r - 1 holds row r; empty until the first layout.
    std::vector<QString> m_sLines;
    // The text that each display row shows as drawn from the buffer, or a
    // null string when the row shows anything else (blank after a rebuild, a
    // picture, a typing in progress). Only the model draws into its display
    // image, and everything else that draws there forgets the rows it covers,
    // so a write that leaves a row's text as it was would draw the very same
    // pixels: it draws nothing and asks for no repaint. The firmware rewrites
    // its rows on every 1 ms pass, and an idle screen costs next to nothing.
    std::vector<QString> m_sShown;
    // The last write into each row that changed nothing and drew nothing,
    // with the row's text and the settings it met. Its strings are held, so
    // a string at the same address with the same length has the same text.
    struct IdleWrite {
        QString text;
        QString line;
        std::int32_t align = 0;
        std::int16_t col = 0;
        std::int16_t totalCols = 0;
        std::int16_t maxChar = 0;
        std::int16_t writeSpeed = 0;
        bool valid = false;
    };
    std::vector<IdleWrite> m_idleWrites;
    std::int16_t m_iCurRow = 0;
    std::uint64_t m_workCount = 0;
    bool m_bInResize = false;
    bool m_bDesignMode = false;
    QSize m_size;

    // Character set: the picture in imgLetters and the bitmap the cells are
    // copied from (null when there is none to draw with).
    PictureRef m_imgSpace;
    PictureRef m_imgLetters;
    QImage m_charsetBitmap;
    std::int16_t m_iMaxChar = 0;

    // The persistent display image; the background picture shown at its
    // top-left corner over kBackColour whenever the image is rebuilt. The
    // area drawn since the last refresh, and the one that refresh reported.
    QImage m_display;
    PictureRef m_BackPicture;
    QRect m_changed;
    QRect m_reported;

    // Graphic mode: the size of the Drawing bitmap, and the filter's progress.
    BitmapRecord m_bmDrawing{};
    std::int32_t m_lFilterProgress = 0;

    // The command queue and the typing state.
    std::unique_ptr<CHive> m_Commands;
    QString m_sCmdSep;
    QString m_sArgSep;
    QString m_sTypeText;
    std::int16_t m_iTypePos = 0;
    std::int16_t m_iTypeEnd = 0;
    std::int16_t m_iTypeRow = 0; // the row the typing was started in
    EventHost& m_host;
    std::unique_ptr<HostTimer> m_tmrWrite;
    std::unique_ptr<HostTimer> m_tmrProcessCommands;
};

} // namespace kv5
