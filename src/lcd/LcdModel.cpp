#include "lcd/LcdModel.h"

#include "base/RuntimeError.h"
#include "base/Win1252.h"
#include "collection/CHive.h"
#include "imaging/mFilterG.h"
#include "internal/LcdBlit.h"
#include "internal/LcdCharset.h"
#include "internal/LcdPaint.h"
#include "internal/LcdText.h"
#include "lcd/LcdCommands.h"
#include "lcd/PropertyBag.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QStringList>
#include <algorithm>
#include <exception>

namespace kv5 {

using namespace lcd;

namespace {

const QString kErrorSource = QStringLiteral("Kv5_emulator.kaLCDDisplay");

// The control's background colour: what the display image shows where
// nothing has been drawn, and in graphic mode where the control is larger
// than its picture. The gap colour, so that a control without a character set
// looks like an empty panel, and the filter turns the margin of a picture
// into the colour of unlit dots.
constexpr QRgb kBackColour = kGapColour;

// The typing timer's interval at design time; every layout replaces it.
constexpr int kDesignWriteInterval = 500;
constexpr int kCommandInterval = 1;
// The filter's damping in graphic mode.
constexpr std::int32_t kFilterDivisor = 15;

// Runs one step of a re-layout; a failure ends that step only. The end of the
// program on a host that hands control back is no failure and goes on up.
template <typename Step>
void IgnoringFailure(Step step)
{
    try {
        step();
    } catch (const ProgramEnded&) {
        throw;
    } catch (const std::exception&) {}
}

const Variant kPosition1 = Variant::fromInteger(1);

} // namespace

// ---- Creation and end ------------------------------------------------------

LcdModel::LcdModel(EventHost& host, QObject* parent) : QObject(parent), m_host(host) { UserControl_Initialize(); }

LcdModel::~LcdModel() { UserControl_Terminate(); }

void LcdModel::UserControl_Initialize()
{
    m_sCmdSep = QString(CharFromAnsi(255));
    m_sArgSep = QString(CharFromAnsi(254));
    m_iCurRow = 0;
    m_Commands = std::make_unique<CHive>();

    m_tmrWrite = m_host.createTimer();
    m_tmrWrite->setInterval(kDesignWriteInterval);
    m_tmrWrite->setHandler([this] { tmrWrite_Timer(); });
    m_tmrProcessCommands = m_host.createTimer();
    m_tmrProcessCommands->setInterval(kCommandInterval);
    m_tmrProcessCommands->setHandler([this] { tmrProcessCommands_Timer(); });

    m_imgSpace = Picture::fromImage(SpaceCellImage());
    m_imgLetters = m_imgSpace;
    ComputeMaxChar();
    CreateCharsetDC();

    // The persistent display image stays empty until UserControl_Resize
    // gives it the control's size.
}

void LcdModel::UserControl_Terminate()
{
    DestroyCharsetDC();
    // Commands still queued are dropped, and no tick reaches the control any more.
    m_tmrWrite->setEnabled(false);
    m_tmrProcessCommands->setEnabled(false);
    m_Commands.reset();
    m_display = QImage();
}

void LcdModel::UserControl_InitProperties()
{
    m_AutoSize = False16;
    m_Mode = 0;
    m_Drawing = Picture::empty();
    m_Scrollable = True16;
    m_TotalCols = 16;
    m_TotalRows = 2;
    m_WriteSpeed = 0;
    ResetDisplay();
}

void LcdModel::UserControl_ReadProperties(const PropertyBag& PropBag)
{
    m_AutoSize = PropBag.readBoolean(QStringLiteral("AutoSize"), False16);
    // No fallback to the built-in image: without a stored Charset the control
    // has no character-set picture and no bitmap to draw with.
    m_imgLetters = PropBag.readPicture(QStringLiteral("Charset"), nullptr);
    m_Drawing = PropBag.readPicture(QStringLiteral("Drawing"), nullptr);
    m_Mode = PropBag.readLong(QStringLiteral("Mode"), 0);
    m_Scrollable = PropBag.readBoolean(QStringLiteral("Scrollable"), True16);
    m_TotalCols = PropBag.readInteger(QStringLiteral("TotalCols"), 16);
    m_TotalRows = PropBag.readInteger(QStringLiteral("TotalRows"), 2);
    m_WriteSpeed = PropBag.readInteger(QStringLiteral("WriteSpeed"), 0);
    CreateCharsetDC();
    ComputeMaxChar();
    ResetDisplay();
}

void LcdModel::UserControl_WriteProperties(PropertyBag& PropBag) const
{
    const Variant zero = Variant::fromInteger(0);
    PropBag.writeProperty(QStringLiteral("AutoSize"), Variant::fromBoolean(IsTrue(m_AutoSize)), zero);
    PropBag.writeProperty(QStringLiteral("Charset"), m_imgLetters, PictureRef());
    PropBag.writeProperty(QStringLiteral("Drawing"), m_Drawing, PictureRef());
    PropBag.writeProperty(QStringLiteral("Mode"), Variant::fromLong(m_Mode), zero);
    // The default is the integer 1, which the Boolean True (-1) does not
    // equal: a Scrollable of True is stored too.
    PropBag.writeProperty(QStringLiteral("Scrollable"), Variant::fromBoolean(IsTrue(m_Scrollable)),
                          Variant::fromInteger(1));
    PropBag.writeProperty(QStringLiteral("TotalCols"), Variant::fromInteger(m_TotalCols), Variant::fromInteger(16));
    PropBag.writeProperty(QStringLiteral("TotalRows"), Variant::fromInteger(m_TotalRows), Variant::fromInteger(2));
    PropBag.writeProperty(QStringLiteral("WriteSpeed"), Variant::fromInteger(m_WriteSpeed), zero);
}

const std::vector<PropertyAttributes>& LcdModel::DesignerAttributes()
{
    static const std::vector<PropertyAttributes> attributes = {
        {"AutoSize", "Appearance",
         "Determines whether a control is automatically resized to display its entire contents when in Graphic Mode."},
        {"Charset", "Appearance", ""},
        {"Drawing", "Appearance", ""},
        {"Mode", "Appearance", ""},
        {"Scrollable", "Appearance", ""},
        {"TotalCols", "Appearance", ""},
        {"TotalRows", "Appearance", ""},
        {"WriteSpeed", "Appearance", ""},
    };
    return attributes;
}

// ---- Layout ----------------------------------------------------------------

void LcdModel::UserControl_Resize()
{
    if (m_bInResize)
        return;
    const QScopedValueRollback<bool> inResize(m_bInResize, true);

    // The host's units are pixels, so the grid's pixel size is the control's.
    // A fixed size: the host cannot give the control another one, and a
    // resize that reaches the control anyway comes back here and is undone.
    QSize size(DisplayWidth(m_TotalCols), DisplayHeight(m_TotalRows));
    SetSize(size);
    // Graphic mode with a Drawing and AutoSize on takes the picture's size.
    // A Drawing whose bitmap record cannot be read (the empty picture) leaves
    // m_bmDrawing with its last reading, 0 x 0 before the first; such a
    // picture has no contents to show, so the control keeps the grid size
    // rather than taking the size of an earlier picture, or 0 x 0.
    if (m_Mode == 1 && m_Drawing && IsTrue(m_AutoSize) && !m_Drawing->bitmap().isNull()) {
        const QImage& bitmap = m_Drawing->bitmap();
        m_bmDrawing = BitmapRecord{0, bitmap.width(), bitmap.height(), bitmap.width() * 4, 1, 32, 0};
        size = QSize(m_bmDrawing.bmWidth, m_bmDrawing.bmHeight);
        SetSize(size);
    }
    if (m_display.size() != size)
        RebuildDisplayImage(size);
    Refresh();
}

QSize LcdModel::GridPixelSize() const { return QSize(DisplayWidth(m_TotalCols), DisplayHeight(m_TotalRows)); }

void LcdModel::SetSize(QSize size)
{
    m_size = size;
    emit SizeChanged(size);
}

void LcdModel::RebuildDisplayImage(QSize size)
{
    ForgetShownRows();
    if (m_display.size() != size)
        m_display = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
    m_display.fill(kBackColour | 0xFF000000u);
    MarkChanged(m_display.rect());
    if (!m_BackPicture || m_BackPicture->bitmap().isNull())
        return;
    const QImage& picture = m_BackPicture->bitmap();
    CopyRect(WritableSurface(m_display), 0, 0, picture.width(), picture.height(), ReadableSurface(picture), 0, 0);
}

void LcdModel::SetBackgroundPicture(PictureRef picture)
{
    m_BackPicture = std::move(picture);
    RebuildDisplayImage(m_display.size());
}

void LcdModel::ResetDisplay()
{
    if (m_Mode == 0 || m_Mode == 1) {
        // A new layout blanks the display and makes the buffer anew (text
        // mode) or shows the picture (graphic mode), so a write being typed
        // has nothing left to type onto: the typing ends here, and the
        // commands that wait are carried out as after any typing.
        IgnoringFailure([this] { EndTyping(); });
        if (m_Mode == 0)
            ResetTextLayout();
        else
            ResetGraphicLayout();
    }
    // Any other Mode only refreshes: the grid and the buffer stay as they
    // were, and text operations go on working on them as in text mode.
    IgnoringFailure([this] { Refresh(); });
    IgnoringFailure([this] { ApplyTypingInterval(); });
}

void LcdModel::ResetTextLayout()
{
    IgnoringFailure([this] { UserControl_Resize(); });
    IgnoringFailure([this] { DrawGrid(false); });
    IgnoringFailure([this] { BlankBuffer(); });
}

void LcdModel::ResetGraphicLayout()
{
    IgnoringFailure([this] { SetBackgroundPicture(m_Drawing); });
    IgnoringFailure([this] { UserControl_Resize(); });
    // The whole display image is filtered, the margin beyond the picture too.
    // The filter pumps events; a ResetDisplay that arrives meanwhile finds it
    // busy and filters nothing.
    IgnoringFailure([this] {
        if (m_Drawing) {
            FilterPicture(m_display, kFilterDivisor, m_lFilterProgress);
            MarkChanged(m_display.rect());
        }
    });
    // The filter writes its picture back at the end, also over rows that a
    // handler drew in text mode during its pumps.
    ForgetShownRows();
}

// ---- Text ------------------------------------------------------------------

// The screens write their rows on every 1 ms pass, mostly the very text that
// the row already holds, from the very same string. A write's effect is a
// function of the cursor row, the row's text, the written text, its
// arguments, the settings, the typing and the queue: when the last write
// into a row changed nothing, drew nothing and left the row shown, and all of
// these are as they were again, this one too changes nothing but the cursor
// row, and the placing and comparing are skipped. A row that anything else
// changed or drew since no longer holds the same string, or no longer shows
// it (every drawing forgets the rows it covers).
inline bool LcdModel::RepeatsIdleWrite(const QString& sText, std::int32_t Align, std::int16_t iRow,
                                       std::int16_t iCol) const
{
    // As PutText: text mode, a write with a free row, no typing to queue
    // behind, a row of the buffer; and no command waiting for this write to
    // start the processor.
    const int next = m_iCurRow + 1;
    if (iRow < 1 || static_cast<std::size_t>(iRow) > m_idleWrites.size() || m_Mode == 1 || next < 1
        || (!IsTrue(m_Scrollable) && next > m_TotalRows) || (TypesWrites() && IsTyping()) || !IsBufferRow(iRow)
        || static_cast<std::size_t>(iRow) > m_sShown.size() || CommandsWait())
        return false;
    const IdleWrite& last = m_idleWrites[iRow - 1];
    const QString& line = m_sLines[iRow - 1];
    const QString& shown = m_sShown[iRow - 1];
    // The strings are held by the record: the same address and length is the same text.
    return last.valid && sText.constData() == last.text.constData() && sText.size() == last.text.size()
           && Align == last.align && iCol == last.col && line.constData() == last.line.constData()
           && line.size() == last.line.size() && !shown.isNull() && shown.constData() == line.constData()
           && shown.size() == line.size() && m_TotalCols == last.totalCols && m_iMaxChar == last.maxChar
           && m_WriteSpeed == last.writeSpeed;
}

void LcdModel::WriteText(const QString& sText, std::int32_t Align, std::int16_t iRow, std::int16_t iCol)
{
    if (RepeatsIdleWrite(sText, Align, iRow, iCol))
        m_iCurRow = iRow;
    else {
        ++m_workCount;
        PutText(sText, Align, iRow, iCol);
    }
}

LcdModel::WriteOutcome LcdModel::PutText(const QString& sText, std::int32_t Align, std::int16_t iRow, std::int16_t iCol)
{
    if (m_Mode == 1)
        return WriteOutcome::Ignored;
    int next = m_iCurRow + 1;
    if (next < 1)
        return WriteOutcome::Ignored;
    const bool scrollable = IsTrue(m_Scrollable);
    if (!scrollable && next > m_TotalRows)
        return WriteOutcome::Ignored; // the display is full until Clear
    if (scrollable && next > m_TotalRows && iRow <= 0) {
        ScrollUp();
        next = m_iCurRow + 1;
        // When the scroll made no room (a display of fewer than two rows does
        // not scroll, or the cursor row lies below a grid made smaller in the
        // designer), the write goes into the last row over its old text.
        next = std::min<int>(next, m_TotalRows);
    }
    // A negative WriteSpeed types nothing, as 0 does (the stored value stays).
    if (TypesWrites() && IsTyping()) {
        // The caller's arguments as they came: the row is chosen and the
        // text placed when the command is carried out.
        Enqueue(lcd::WriteCommand(Separators(), sText, Align, iRow, iCol));
        return WriteOutcome::Queued;
    }
    const int target = iRow > 0 ? iRow : next;
    // A row outside the grid (iRow > TotalRows, or a grid without rows) is
    // not written: the write is ignored and the cursor row stays.
    if (!IsBufferRow(target))
        return WriteOutcome::Ignored;
    m_iCurRow = static_cast<std::int16_t>(target);
    // Held so that the row's string keeps its address: the same address
    // after the placing means the row is unchanged.
    const QString before = m_sLines[target - 1];
    QString text = sText;
    const std::int16_t startCol = PlaceText(m_sLines[target - 1], text, Align, iCol);
    // An Align other than 0 to 2 places nothing to type: such a write is
    // carried out at once, as with WriteSpeed 0 (the row drawn unchanged).
    if (TypesWrites() && startCol > 0) {
        StartTyping(std::move(text), startCol);
        return WriteOutcome::Typed;
    }
    const bool drawn = DrawRow(target);
    if (drawn)
        Refresh();
    if (CommandsWait())
        m_tmrProcessCommands->setEnabled(true);
    else if (iRow > 0 && !drawn && m_sLines[target - 1].constData() == before.constData())
        RememberIdleWrite(sText, Align, target, iCol);
    return WriteOutcome::Drawn;
}

// Records a write that changed nothing and drew nothing (RepeatsIdleWrite).
void LcdModel::RememberIdleWrite(const QString& sText, std::int32_t Align, int row, std::int16_t iCol)
{
    if (static_cast<std::size_t>(row) > m_idleWrites.size())
        m_idleWrites.resize(static_cast<std::size_t>(row));
    IdleWrite& last = m_idleWrites[row - 1];
    last.text = sText;
    last.line = m_sLines[row - 1];
    last.align = Align;
    last.col = iCol;
    last.totalCols = m_TotalCols;
    last.maxChar = m_iMaxChar;
    last.writeSpeed = m_WriteSpeed;
    last.valid = true;
}

void LcdModel::Clear()
{
    ++m_workCount;
    if (m_Mode == 1)
        return;
    if (QueuedDuringTyping(lcd::CommandCode::Clear))
        return;
    BlankBuffer();
    DrawGrid(false);
    Refresh();
    m_iCurRow = 0;
}

void LcdModel::ScrollUp()
{
    // A scroll queued in text mode and carried out in graphic mode is
    // dropped: it would draw the character grid over the picture. (A write
    // scrolls only in text mode, so this meets queued scrolls alone.)
    if (m_Mode == 1)
        return;
    if (QueuedDuringTyping(lcd::CommandCode::Scroll))
        return;
    if (m_TotalRows < 2)
        return;
    if (!m_sLines.empty()) {
        std::rotate(m_sLines.begin(), m_sLines.begin() + 1, m_sLines.end());
        m_sLines.back() = QString(std::max<int>(m_TotalCols, 0), QLatin1Char(' '));
    }
    DrawGrid(true);
    Refresh();
    --m_iCurRow;
}

std::int16_t LcdModel::PlaceText(QString& row, QString& text, std::int32_t Align, std::int16_t iCol)
{
    return lcd::PlaceText(row, text, Align, iCol, m_TotalCols, m_iMaxChar);
}

void LcdModel::BlankBuffer()
{
    // Every row shares one string of spaces until it is written.
    const QString blank(std::max<int>(m_TotalCols, 0), QLatin1Char(' '));
    std::vector<QString> lines(static_cast<std::size_t>(std::max<int>(m_TotalRows, 0)), blank);
    m_sLines.swap(lines);
}

bool LcdModel::IsBufferRow(int row) const
{
    return row >= 1 && row <= m_TotalRows && row <= static_cast<int>(m_sLines.size());
}

QString LcdModel::RowText(int row) const { return IsBufferRow(row) ? m_sLines[row - 1] : QString(); }

QString LcdModel::ScreenText() const
{
    QStringList rows;
    for (int r = 1; r <= m_TotalRows; ++r)
        if (IsBufferRow(r))
            rows << m_sLines[r - 1];
    return rows.join(QLatin1Char('\n'));
}

// ---- Drawing ---------------------------------------------------------------

inline std::uint8_t LcdModel::ShownCode(QChar ch) const
{
    const std::uint8_t code = AnsiCode(ch);
    // The buffer holds only shown codes; this keeps a row that was written
    // under another character set (in a Mode that keeps the buffer) in range.
    return code < kFirstCode || code > m_iMaxChar ? kSpaceCode : code;
}

std::uint8_t LcdModel::CodeAt(int row, int col) const
{
    if (!IsBufferRow(row))
        return kSpaceCode;
    const QString& line = m_sLines[row - 1];
    return col >= 1 && col <= line.size() ? ShownCode(line[col - 1]) : kSpaceCode;
}

inline void LcdModel::GlyphCopy(std::uint8_t code, int row, int col)
{
    CopyRect(WritableSurface(m_display), CellX(col), CellY(row), kGlyphCopyWidth, kCellHeight,
             ReadableSurface(m_charsetBitmap), GlyphX(code), 0);
}

bool LcdModel::DrawRow(int row)
{
    if (m_charsetBitmap.isNull() || !IsBufferRow(row))
        return false;
    const QString& line = m_sLines[row - 1];
    QString* shown = static_cast<std::size_t>(row) <= m_sShown.size() ? &m_sShown[row - 1] : nullptr;
    if (shown && !shown->isNull() && *shown == line) {
        // The display already shows exactly these cells. The record takes
        // the buffer's string, so that a repeated write finds them the same.
        *shown = line;
        return false;
    }
    const QChar* chars = line.constData();
    const int stored = std::min<int>(m_TotalCols, static_cast<int>(line.size()));
    const Surface to = WritableSurface(m_display);
    const Surface from = ReadableSurface(m_charsetBitmap);
    for (int c = 1; c <= m_TotalCols; ++c)
        CopyRect(to, CellX(c), CellY(row), kGlyphCopyWidth, kCellHeight, from,
                 GlyphX(c <= stored ? ShownCode(chars[c - 1]) : kSpaceCode), 0);
    MarkChanged(QRect(0, CellY(row), CellX(m_TotalCols + 1), kCellHeight));
    if (shown)
        *shown = line;
    return true;
}

void LcdModel::ForgetShownRow(int row)
{
    if (row >= 1 && static_cast<std::size_t>(row) <= m_sShown.size())
        m_sShown[row - 1] = QString();
}

void LcdModel::ForgetShownRows()
{
    m_sShown.assign(static_cast<std::size_t>(std::max<int>(m_TotalRows, 0)), QString());
}

void LcdModel::DrawGrid(bool fromBuffer)
{
    ForgetShownRows();
    if (m_charsetBitmap.isNull())
        return;
    // Left to right, so that each cell's seventh column is covered by the
    // next cell and only the last one draws the right border.
    const Surface to = WritableSurface(m_display);
    const Surface from = ReadableSurface(m_charsetBitmap);
    for (int r = 1; r <= m_TotalRows; ++r)
        for (int c = 1; c <= m_TotalCols; ++c)
            CopyRect(to, CellX(c), CellY(r), kCellCopyWidth, kCellHeight, from,
                     GlyphX(fromBuffer ? CodeAt(r, c) : kSpaceCode), 0);
    MarkChanged(QRect(0, 0, CellX(m_TotalCols + 1) + 1, CellY(m_TotalRows + 1)));
    const QString blank(std::max<int>(m_TotalCols, 0), QLatin1Char(' '));
    for (int r = 1; r <= static_cast<int>(m_sShown.size()); ++r)
        m_sShown[r - 1] = fromBuffer ? RowText(r) : blank;
}

QImage LcdModel::DisplayView() const
{
    if (m_display.isNull())
        return {};
    return QImage(m_display.constBits(), m_display.width(), m_display.height(), m_display.bytesPerLine(),
                  m_display.format());
}

void LcdModel::PaintDisplay(QPainter& painter, const QRect& exposed, QSize size) const
{
    if (m_display.isNull())
        return;
    // Every dot stays a sharp square of one size, at any scale (LcdPaint.h).
    lcd::PaintDisplayImage(painter, m_display, exposed, size);
}

void LcdModel::Refresh()
{
    // The area drawn since the last refresh goes with this one; a refresh
    // that drew nothing reports an empty area.
    m_reported = m_changed & m_display.rect();
    m_changed = QRect();
    ++m_workCount;
    emit DisplayChanged();
}

// ---- Character set ---------------------------------------------------------

bool LcdModel::CreateCharsetDC()
{
    // Rows drawn with the old character set must be drawn again.
    ForgetShownRows();
    DestroyCharsetDC();
    if (!m_imgLetters || m_imgLetters->bitmap().isNull())
        return false;
    m_charsetBitmap = m_imgLetters->bitmap();
    return true;
}

void LcdModel::DestroyCharsetDC() { m_charsetBitmap = QImage(); }

void LcdModel::ComputeMaxChar()
{
    // Images that are not 6N + 1 x 9 are taken as they come: the formula
    // decides the highest code, and every copy is clipped to the image, so a
    // glyph that the image holds only in part is drawn in part and the rest
    // of its cell keeps what it showed.
    m_iMaxChar = MaxCharForWidth(m_imgLetters ? m_imgLetters->widthPixels() : 0);
}

// ---- Properties ------------------------------------------------------------

void LcdModel::Report(const char* key)
{
    ++m_workCount;
    emit PropertyChanged(QString::fromLatin1(key));
}

void LcdModel::setAutoSize(bool New_AutoSize)
{
    m_AutoSize = ToBool16(New_AutoSize);
    ResetDisplay();
    Report("AutoSize");
}

void LcdModel::setCharset(PictureRef New_Charset)
{
    m_imgLetters = New_Charset ? std::move(New_Charset) : m_imgSpace;
    CreateCharsetDC();
    ComputeMaxChar();
    ResetDisplay();
    Report("Charset");
}

void LcdModel::setDrawing(PictureRef New_Drawing)
{
    m_Drawing = std::move(New_Drawing);
    ResetDisplay();
    Report("Drawing");
}

void LcdModel::setMode(std::int32_t New_Mode)
{
    m_Mode = New_Mode;
    ResetDisplay();
    Report("Mode");
}

void LcdModel::setScrollable(bool New_Scrollable)
{
    m_Scrollable = ToBool16(New_Scrollable);
    Report("Scrollable");
}

// The grid size belongs to the layout: only the designer reads and sets it.
std::int16_t LcdModel::GridSize(std::int16_t value) const
{
    if (!m_bDesignMode)
        RaiseError(err::GetNotSupportedAtRuntime, kErrorSource);
    return value;
}

void LcdModel::setGridSize(std::int16_t& field, std::int16_t value, const char* key)
{
    if (!m_bDesignMode)
        RaiseError(err::SetNotSupportedAtRuntime, kErrorSource);
    if (value < 1)
        return;
    field = value;
    ResetDisplay();
    Report(key);
}

std::int16_t LcdModel::TotalCols() const { return GridSize(m_TotalCols); }
void LcdModel::setTotalCols(std::int16_t New_TotalCols) { setGridSize(m_TotalCols, New_TotalCols, "TotalCols"); }
std::int16_t LcdModel::TotalRows() const { return GridSize(m_TotalRows); }
void LcdModel::setTotalRows(std::int16_t New_TotalRows) { setGridSize(m_TotalRows, New_TotalRows, "TotalRows"); }

void LcdModel::setWriteSpeed(std::int16_t New_WriteSpeed)
{
    // A change waits behind every command queued before it, also between the
    // end of a typing and the moment the queue is empty.
    if (!CommandsWait() && !IsTyping())
        ChangeWriteSpeed(New_WriteSpeed);
    else
        Enqueue(lcd::SpeedCommand(Separators(), New_WriteSpeed));
}

// The speed change itself, from the setter when nothing waits and from the
// queue when a queued change comes up in its turn.
void LcdModel::ChangeWriteSpeed(std::int16_t New_WriteSpeed)
{
    m_WriteSpeed = New_WriteSpeed;
    ApplyTypingInterval();
    Report("WriteSpeed");
}

// ---- Typing and the command queue --------------------------------------------

void LcdModel::ApplyTypingInterval()
{
    // The timer takes no interval below 1 ms: 0 and negative speeds give 1.
    m_tmrWrite->setInterval(m_WriteSpeed > 0 ? m_WriteSpeed : 1);
}

bool LcdModel::CommandsWait() const { return m_Commands && m_Commands->Count() > 0; }

std::int32_t LcdModel::QueuedCommandCount() const { return m_Commands ? m_Commands->Count() : 0; }

QString LcdModel::QueuedCommand(std::int32_t position) const
{
    if (position < 1 || position > QueuedCommandCount())
        return {};
    return m_Commands->Item(Variant::fromLong(position)).toString();
}

void LcdModel::Enqueue(const QString& command)
{
    if (m_Commands)
        m_Commands->Add(Variant::fromText(command));
}

bool LcdModel::QueuedDuringTyping(lcd::CommandCode code)
{
    if (!IsTyping())
        return false;
    Enqueue(lcd::PlainCommand(Separators(), code));
    return true;
}

lcd::CommandSeparators LcdModel::Separators() const { return {m_sCmdSep, m_sArgSep}; }

void LcdModel::StartTyping(QString text, std::int16_t startCol)
{
    // The row's new text shows only as it is typed.
    ForgetShownRow(m_iCurRow);
    m_iTypeRow = m_iCurRow;
    m_sTypeText = std::move(text);
    m_iTypePos = startCol;
    m_iTypeEnd = static_cast<std::int16_t>(startCol + m_sTypeText.size());
    m_tmrWrite->setEnabled(true);
}

void LcdModel::EndTyping()
{
    if (!IsTyping())
        return;
    m_tmrWrite->setEnabled(false);
    m_tmrProcessCommands->setEnabled(true);
}

void LcdModel::tmrWrite_Timer()
{
    if (m_iTypePos >= m_iTypeEnd) {
        EndTyping();
        return;
    }
    // The text begins at column m_iTypeEnd - its length.
    const qsizetype index = m_iTypePos - (m_iTypeEnd - m_sTypeText.size());
    if (!m_charsetBitmap.isNull() && index >= 0 && index < m_sTypeText.size()) {
        // The typed row's own character at that column, which is the typed
        // text's as long as the row is not written again. A speed change to
        // 0 can take effect during a typing and let writes act at once; the
        // typing then neither draws its old text over a row written since
        // nor follows the cursor into another row, and the display ends up
        // showing the buffer. Until then the row is not known to show it.
        ForgetShownRow(m_iTypeRow);
        GlyphCopy(CodeAt(m_iTypeRow, m_iTypePos), m_iTypeRow, m_iTypePos);
        MarkChanged(QRect(CellX(m_iTypePos), CellY(m_iTypeRow), kGlyphCopyWidth, kCellHeight));
    }
    ++m_iTypePos;
    Refresh();
}

void LcdModel::tmrProcessCommands_Timer()
{
    if (!CommandsWait()) {
        m_tmrProcessCommands->setEnabled(false);
        return;
    }
    const QString command = m_Commands->Item(kPosition1).toString();
    m_Commands->Remove(kPosition1);
    RunCommand(command);
}

void LcdModel::RunCommand(const QString& command)
{
    const lcd::CommandSeparators sep = Separators();
    const lcd::Command c = lcd::SplitCommand(sep, command);
    switch (static_cast<lcd::CommandCode>(c.code)) {
    case lcd::CommandCode::Write: {
        m_tmrProcessCommands->setEnabled(false);
        const auto args = lcd::SplitWriteArguments(sep, c.argument);
        // A write that is ignored (graphic mode, a full display, ...) is
        // dropped, and the processor goes on with the next command. So does
        // a write whose arguments cannot be read, which only a text of the
        // queue's own making could hold.
        if (!args || PutText(args->text, args->align, args->row, args->col) == WriteOutcome::Ignored)
            m_tmrProcessCommands->setEnabled(true);
        break;
    }
    case lcd::CommandCode::WriteSpeed:
        if (const auto speed = lcd::ReadSpeedArgument(c.argument))
            ChangeWriteSpeed(*speed);
        break;
    case lcd::CommandCode::Clear: Clear(); break;
    case lcd::CommandCode::Scroll: ScrollUp(); break;
    default: break; // any other code: nothing
    }
}

} // namespace kv5
