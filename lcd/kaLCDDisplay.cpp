#include "kaLCDDisplay.h"

#include "LcdCharset.h"
#include "LcdText.h"
#include "RuntimeError.h"
#include "Win1252.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>
#include <algorithm>
#include <exception>

namespace kv5 {

using namespace lcd;

namespace {

const QString kErrorSource = QStringLiteral("Kv5_emulator.kaLCDDisplay");

// The colour a display image takes where nothing has been drawn yet: the gap
// colour, so that a control without a character set looks like an empty panel.
constexpr QRgb kBackColour = kGapColour;

// Runs one step of a re-layout; a failure ends that step only.
template <typename Step>
void IgnoringFailure(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

// ---- Creation and end ------------------------------------------------------

kaLCDDisplay::kaLCDDisplay(QWidget* parent) : QWidget(parent) { UserControl_Initialize(); }

kaLCDDisplay::~kaLCDDisplay() { UserControl_Terminate(); }

void kaLCDDisplay::UserControl_Initialize()
{
    // Seam (typing queue): the separators, m_bFromQueue and the empty command
    // queue are made here once timed writing exists.
    m_iCurRow = 0;
    m_imgSpace = Picture::FromImage(SpaceCellImage());
    m_imgLetters = m_imgSpace;
    ComputeMaxChar();
    CreateCharsetDC();

    // The persistent display image; UserControl_Resize gives it the control's size.
    m_hDisplayDC = gdi::CreateCompatibleDC(0);
    m_hDisplayBmp = gdi::CreateBitmap32(0, 0, kBackColour);
    gdi::SelectObject(m_hDisplayDC, m_hDisplayBmp);
}

void kaLCDDisplay::UserControl_Terminate()
{
    DestroyCharsetDC();
    // Seam (typing queue): the command queue is released here.
    gdi::DeleteDC(m_hDisplayDC);
    gdi::DeleteObject(m_hDisplayBmp);
    m_hDisplayDC = 0;
    m_hDisplayBmp = 0;
}

void kaLCDDisplay::UserControl_InitProperties()
{
    m_AutoSize = False16;
    m_Mode = 0;
    m_Drawing = Picture::Empty();
    m_Scrollable = True16;
    m_TotalCols = 16;
    m_TotalRows = 2;
    m_WriteSpeed = 0;
    ResetDisplay();
}

void kaLCDDisplay::setDesignMode(bool designer) { m_bDesignMode = designer; }

// ---- Layout ----------------------------------------------------------------

void kaLCDDisplay::UserControl_Resize()
{
    if (m_bInResize)
        return;
    m_bInResize = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{m_bInResize};

    // The host's units are pixels, so the grid's pixel size is the control's.
    const QSize size(DisplayWidth(m_TotalCols), DisplayHeight(m_TotalRows));
    // Seam (graphic mode): with Mode 1, a Drawing and AutoSize on, the
    // picture's size replaces the grid size here.
    // A fixed size: the host cannot give the control another one, and a
    // resize that reaches the control anyway comes back here and is undone.
    setFixedSize(size);
    gdi::ResizeBitmap(m_hDisplayBmp, size.width(), size.height(), kBackColour);
    Refresh();
}

void kaLCDDisplay::ResetDisplay()
{
    if (m_Mode == 0)
        ResetTextLayout();
    // Seam (graphic mode): Mode 1 lays out the background picture, the size
    // and the filtered Drawing here.
    // Any other Mode only refreshes: the grid and the buffer stay as they
    // were, and text operations go on working on them as in text mode.
    IgnoringFailure([this] { Refresh(); });
    // Seam (typing queue): the typing timer's interval follows WriteSpeed here.
}

void kaLCDDisplay::ResetTextLayout()
{
    IgnoringFailure([this] { UserControl_Resize(); });
    IgnoringFailure([this] { DrawGrid(false); });
    IgnoringFailure([this] { BlankBuffer(); });
}

void kaLCDDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UserControl_Resize();
}

QSize kaLCDDisplay::sizeHint() const
{
    return QSize(DisplayWidth(m_TotalCols), DisplayHeight(m_TotalRows));
}

// ---- Text ------------------------------------------------------------------

void kaLCDDisplay::WriteText(const QString& sText, std::int32_t Align, std::int16_t iRow,
                             std::int16_t iCol)
{
    if (m_Mode == 1)
        return;
    int next = m_iCurRow + 1;
    if (next < 1)
        return;
    const bool scrollable = IsTrue(m_Scrollable);
    if (!scrollable && next > m_TotalRows)
        return; // the display is full until Clear
    if (scrollable && next > m_TotalRows && iRow <= 0) {
        ScrollUp();
        next = m_iCurRow + 1;
        // When the scroll made no room (a display of fewer than two rows does
        // not scroll, or the cursor row lies below a grid made smaller in the
        // designer), the write goes into the last row over its old text.
        next = std::min<int>(next, m_TotalRows);
    }
    // Seam (typing queue): a write with WriteSpeed != 0 is typed, or queued
    // while another one is typed. Until timed writing exists it is carried
    // out at once, as with WriteSpeed 0.
    const int target = iRow > 0 ? iRow : next;
    // A row outside the grid (iRow > TotalRows, or a grid without rows) is
    // not written: the write is ignored and the cursor row stays.
    if (!IsBufferRow(target))
        return;
    m_iCurRow = static_cast<std::int16_t>(target);
    QString text = sText;
    PlaceText(m_sLines[target - 1], text, Align, iCol);
    DrawRow(target);
    Refresh();
    // Seam (typing queue): a non-empty command queue starts its processor here.
}

void kaLCDDisplay::Clear()
{
    if (m_Mode == 1)
        return;
    // Seam (typing queue): during a typed write the clear is queued instead.
    BlankBuffer();
    DrawGrid(false);
    Refresh();
    m_iCurRow = 0;
}

void kaLCDDisplay::ScrollUp()
{
    // Seam (typing queue): during a typed write the scroll is queued instead.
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

std::int16_t kaLCDDisplay::PlaceText(QString& row, QString& text, std::int32_t Align,
                                     std::int16_t iCol)
{
    return lcd::PlaceText(row, text, Align, iCol, m_TotalCols, m_iMaxChar);
}

void kaLCDDisplay::BlankBuffer()
{
    // Every row shares one string of spaces until it is written.
    const QString blank(std::max<int>(m_TotalCols, 0), QLatin1Char(' '));
    std::vector<QString> lines(static_cast<std::size_t>(std::max<int>(m_TotalRows, 0)), blank);
    m_sLines.swap(lines);
}

bool kaLCDDisplay::IsBufferRow(int row) const
{
    return row >= 1 && row <= m_TotalRows && row <= static_cast<int>(m_sLines.size());
}

QString kaLCDDisplay::RowText(int row) const { return IsBufferRow(row) ? m_sLines[row - 1] : QString(); }

QString kaLCDDisplay::ScreenText() const
{
    QStringList rows;
    for (int r = 1; r <= m_TotalRows; ++r)
        if (IsBufferRow(r))
            rows << m_sLines[r - 1];
    return rows.join(QLatin1Char('\n'));
}

// ---- Drawing ---------------------------------------------------------------

inline std::uint8_t kaLCDDisplay::ShownCode(QChar ch) const
{
    const std::uint8_t code = AnsiCode(ch);
    // The buffer holds only shown codes; this keeps a row that was written
    // under another character set (in a Mode that keeps the buffer) in range.
    return code < kFirstCode || code > m_iMaxChar ? kSpaceCode : code;
}

std::uint8_t kaLCDDisplay::CodeAt(int row, int col) const
{
    if (!IsBufferRow(row))
        return kSpaceCode;
    const QString& line = m_sLines[row - 1];
    return col >= 1 && col <= line.size() ? ShownCode(line[col - 1]) : kSpaceCode;
}

inline void kaLCDDisplay::GlyphCopy(std::uint8_t code, int row, int col)
{
    gdi::BitBlt(m_hDisplayDC, CellX(col), CellY(row), kGlyphCopyWidth, kCellHeight, m_hCharsetDC,
                GlyphX(code), 0, gdi::SRCCOPY);
}

inline void kaLCDDisplay::CellCopy(std::uint8_t code, int row, int col)
{
    gdi::BitBlt(m_hDisplayDC, CellX(col), CellY(row), kCellCopyWidth, kCellHeight, m_hCharsetDC,
                GlyphX(code), 0, gdi::SRCCOPY);
}

void kaLCDDisplay::DrawRow(int row)
{
    if (!m_hCharsetDC || !IsBufferRow(row))
        return;
    const QString& line = m_sLines[row - 1];
    const QChar* chars = line.constData();
    const int stored = std::min<int>(m_TotalCols, static_cast<int>(line.size()));
    for (int c = 1; c <= m_TotalCols; ++c)
        GlyphCopy(c <= stored ? ShownCode(chars[c - 1]) : kSpaceCode, row, c);
}

void kaLCDDisplay::DrawGrid(bool fromBuffer)
{
    if (!m_hCharsetDC)
        return;
    // Left to right, so that each cell's seventh column is covered by the
    // next cell and only the last one draws the right border.
    for (int r = 1; r <= m_TotalRows; ++r)
        for (int c = 1; c <= m_TotalCols; ++c)
            CellCopy(fromBuffer ? CodeAt(r, c) : kSpaceCode, r, c);
}

QImage kaLCDDisplay::DisplayImage() const { return gdi::BitmapView(m_hDisplayBmp).copy(); }

void kaLCDDisplay::paintEvent(QPaintEvent* event)
{
    const QImage image = gdi::BitmapView(m_hDisplayBmp);
    if (image.isNull())
        return;
    QPainter painter(this);
    // Nearest-neighbour scaling: at a device-pixel ratio of 2 or 3 every dot
    // stays a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect area = event->rect() & image.rect();
    painter.drawImage(area, image, area);
}

// ---- Character set ---------------------------------------------------------

bool kaLCDDisplay::CreateCharsetDC()
{
    DestroyCharsetDC();
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    if (!dc)
        return false;
    m_hCharsetBmp = m_imgLetters ? m_imgLetters->handle() : 0;
    if (!m_hCharsetBmp || !gdi::SelectObject(dc, m_hCharsetBmp)) {
        gdi::DeleteDC(dc);
        m_hCharsetBmp = 0;
        return false;
    }
    m_hCharsetDC = dc;
    return true;
}

void kaLCDDisplay::DestroyCharsetDC()
{
    if (m_hCharsetDC)
        gdi::DeleteDC(m_hCharsetDC);
    m_hCharsetDC = 0;
    m_hCharsetBmp = 0;
}

void kaLCDDisplay::ComputeMaxChar()
{
    // Images that are not 6N + 1 x 9 are taken as they come: the formula
    // decides the highest code, and every copy is clipped to the image, so a
    // glyph that the image holds only in part is drawn in part and the rest
    // of its cell keeps what it showed.
    m_iMaxChar = MaxCharForWidth(m_imgLetters ? m_imgLetters->widthPixels() : 0);
}

// ---- Properties ------------------------------------------------------------

void kaLCDDisplay::Report(const char* key) { emit PropertyChanged(QString::fromLatin1(key)); }

void kaLCDDisplay::setAutoSize(bool New_AutoSize)
{
    m_AutoSize = ToBool16(New_AutoSize);
    ResetDisplay();
    Report("AutoSize");
}

void kaLCDDisplay::setCharset(PictureRef New_Charset)
{
    m_imgLetters = New_Charset ? std::move(New_Charset) : m_imgSpace;
    CreateCharsetDC();
    ComputeMaxChar();
    ResetDisplay();
    Report("Charset");
}

void kaLCDDisplay::setDrawing(PictureRef New_Drawing)
{
    m_Drawing = std::move(New_Drawing);
    ResetDisplay();
    Report("Drawing");
}

void kaLCDDisplay::setMode(std::int32_t New_Mode)
{
    m_Mode = New_Mode;
    ResetDisplay();
    Report("Mode");
}

void kaLCDDisplay::setScrollable(bool New_Scrollable)
{
    m_Scrollable = ToBool16(New_Scrollable);
    Report("Scrollable");
}

// The grid size belongs to the layout: only the designer reads and sets it.
std::int16_t kaLCDDisplay::GridSize(std::int16_t value) const
{
    if (!m_bDesignMode)
        RaiseError(err::GetNotSupportedAtRuntime, kErrorSource);
    return value;
}

void kaLCDDisplay::setGridSize(std::int16_t& field, std::int16_t value, const char* key)
{
    if (!m_bDesignMode)
        RaiseError(err::SetNotSupportedAtRuntime, kErrorSource);
    if (value < 1)
        return;
    field = value;
    ResetDisplay();
    Report(key);
}

std::int16_t kaLCDDisplay::TotalCols() const { return GridSize(m_TotalCols); }
void kaLCDDisplay::setTotalCols(std::int16_t New_TotalCols) { setGridSize(m_TotalCols, New_TotalCols, "TotalCols"); }
std::int16_t kaLCDDisplay::TotalRows() const { return GridSize(m_TotalRows); }
void kaLCDDisplay::setTotalRows(std::int16_t New_TotalRows) { setGridSize(m_TotalRows, New_TotalRows, "TotalRows"); }

void kaLCDDisplay::setWriteSpeed(std::int16_t New_WriteSpeed)
{
    // Seam (typing queue): while a write is typed or commands wait, the new
    // speed is queued instead (and applied from the queue with m_bFromQueue);
    // applying it also sets the typing timer's interval. Until then nothing
    // is ever typed or queued, so the speed is always applied at once.
    m_WriteSpeed = New_WriteSpeed;
    Report("WriteSpeed");
}

} // namespace kv5
