// The display as a saved unit keeps it, and back (LcdModel::CaptureState,
// RestoreState).

#include "lcd/LcdModel.h"

#include "collection/CHive.h"
#include "state/UnitState.h"

#include <array>

namespace kv5 {

namespace {

// Packs the rows without gaps, so pixel (x, y) lands at y * width + x: in an image 96 wide, pixel
// (2, 1) is element 98. A null image gives 0 x 0 and no pixels.
state::Pixels PixelsOf(const QImage& image)
{
    state::Pixels p;
    // The cast to QRgb below holds only for 32-bit pixels, so any other format is converted first.
    const QImage argb = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    p.width = argb.width();
    p.height = argb.height();
    p.argb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::copy_n(line, p.width, p.argb.begin() + static_cast<std::ptrdiff_t>(y) * p.width);
    }
    return p;
}

// The inverse of PixelsOf, with the same packed layout; it goes row by row because the image sets
// its own line stride.
QImage ImageOf(const state::Pixels& p)
{
    QImage image(p.width, p.height, QImage::Format_ARGB32);
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.argb.begin() + static_cast<std::ptrdiff_t>(y) * p.width, p.width,
                    reinterpret_cast<QRgb*>(image.scanLine(y)));
    return image;
}

// The program's two character-set bitmaps, to tell a picture that is one of
// them from a picture of its own.
const QImage& ResourceImage(int id)
{
    // Both bitmaps are loaded at the first call and kept, so the reference returned stays valid
    // and later comparisons load nothing.
    static const std::array<QImage, 2> images = {Picture::fromResource(101)->toImage(),
                                                 Picture::fromResource(102)->toImage()};
    return images[id == 101 ? 0 : 1];
}

// Goes from the cheapest description to the dearest: only a picture that matches neither resource
// is stored with its pixels.
state::PictureState PictureStateOf(const PictureRef& picture)
{
    using Kind = state::PictureState::Kind;
    if (!picture)
        return {Kind::Nothing, 0, {}};
    if (picture->type() == Picture::Type::None)
        return {Kind::Empty, 0, {}};
    // The character set is the same picture at every save: its answer is
    // kept while the picture lives.
    static std::weak_ptr<Picture> lastPicture;
    static int lastResource = 0;
    // The weak pointer does not keep the picture alive. Once it is gone, lock() gives null, which
    // cannot equal the non-null picture here, so a new picture is compared afresh.
    if (lastPicture.lock() == picture && lastResource != 0)
        return {Kind::Resource, lastResource, {}};
    const QImage& image = picture->bitmap();
    // The comparison is by content, so a picture loaded elsewhere with identical pixels is also
    // stored as the resource number.
    for (const int id : {101, 102})
        if (image == ResourceImage(id)) {
            lastPicture = picture;
            lastResource = id;
            return {Kind::Resource, id, {}};
        }
    return {Kind::Image, 0, PixelsOf(image)};
}

PictureRef PictureOf(const state::PictureState& p)
{
    using Kind = state::PictureState::Kind;
    switch (p.kind) {
    case Kind::Nothing: return nullptr;
    case Kind::Empty: return Picture::empty();
    case Kind::Resource: return Picture::fromResource(p.resource);
    case Kind::Image: return Picture::fromImage(ImageOf(p.image));
    }
    return nullptr;
}

// Due time and start order are read only while the timer runs; a stopped one stores 0 for both.
state::TimerState TimerStateOf(const HostTimer& t)
{
    return {t.isEnabled(), t.interval(), t.isEnabled() ? t.dueMs() : 0, t.isEnabled() ? t.startOrder() : 0};
}

void Resume(HostTimer& t, const state::TimerState& s) { t.resume(s.enabled, s.intervalMs, s.dueMs, s.order); }

} // namespace

// Leaves out m_sShown and m_idleWrites: they only spare repeated drawing, and RestoreState resets
// them.
void LcdModel::CaptureState(state::LcdState& out) const
{
    out.autoSize = m_AutoSize;
    out.mode = m_Mode;
    out.scrollable = m_Scrollable;
    out.totalCols = m_TotalCols;
    out.totalRows = m_TotalRows;
    out.writeSpeed = m_WriteSpeed;
    out.designMode = m_bDesignMode;
    out.charset = PictureStateOf(m_imgLetters);
    out.drawing = PictureStateOf(m_Drawing);
    out.drawingWidth = m_bmDrawing.bmWidth;
    out.drawingHeight = m_bmDrawing.bmHeight;
    out.lines = QStringList(m_sLines.begin(), m_sLines.end());
    out.cursorRow = m_iCurRow;
    out.typeText = m_sTypeText;
    out.typePos = m_iTypePos;
    out.typeEnd = m_iTypeEnd;
    out.typeRow = m_iTypeRow;
    out.commands.clear();
    for (std::int32_t i = 1; i <= QueuedCommandCount(); ++i)
        out.commands << QueuedCommand(i);
    out.writeTimer = TimerStateOf(*m_tmrWrite);
    out.commandTimer = TimerStateOf(*m_tmrProcessCommands);
    // The display's own 32 bits per pixel, as they are.
    out.display.width = m_display.width();
    out.display.height = m_display.height();
    out.display.argb.clear();
    out.display.argb.reserve(static_cast<std::size_t>(m_display.width())
                             * static_cast<std::size_t>(m_display.height()));
    for (int y = 0; y < m_display.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(m_display.constScanLine(y));
        out.display.argb.insert(out.display.argb.end(), line, line + m_display.width());
    }
}

// The grid is checked before anything is touched, so a refused state, say 20 x 4 into a 16 x 2
// display, leaves the model as it was.
bool LcdModel::RestoreState(const state::LcdState& in)
{
    if (in.totalCols != m_TotalCols || in.totalRows != m_TotalRows)
        return false;
    // The character set through its property, which makes its drawing
    // surface and lays the display out blank; everything else is then put
    // back as it was, the picture last.
    if (PictureStateOf(m_imgLetters) != in.charset)
        setCharset(PictureOf(in.charset));
    // The fields are set directly, since setters act on the running state: a WriteSpeed change
    // during typing, for one, would join the queue.
    m_AutoSize = static_cast<Bool16>(in.autoSize);
    m_Mode = in.mode;
    m_Drawing = PictureOf(in.drawing);
    m_Scrollable = static_cast<Bool16>(in.scrollable);
    m_WriteSpeed = in.writeSpeed;
    m_bDesignMode = in.designMode;
    m_bmDrawing.bmWidth = in.drawingWidth;
    m_bmDrawing.bmHeight = in.drawingHeight;
    m_sLines.assign(in.lines.begin(), in.lines.end());
    m_iCurRow = in.cursorRow;
    m_sTypeText = in.typeText;
    m_iTypePos = in.typePos;
    m_iTypeEnd = in.typeEnd;
    m_iTypeRow = in.typeRow;
    // A fresh queue drops the commands waiting before the restore, which would otherwise run ahead
    // of the saved ones.
    m_Commands = std::make_unique<CHive>();
    for (const QString& command : in.commands)
        m_Commands->Add(Variant::fromText(command));
    // IsTyping and IsProcessingCommands read these timers, so resuming them also restores whether
    // the display is typing, draining or idle.
    Resume(*m_tmrWrite, in.writeTimer);
    Resume(*m_tmrProcessCommands, in.commandTimer);
    // A remembered idle write describes the rows just replaced; kept, it could make a needed write
    // look like a repeat.
    m_idleWrites.clear();
    // Sizing comes after the settings it may depend on and before the saved image, which replaces
    // whatever the layout draws.
    UserControl_Resize();
    // The saved pixels may show a half-typed row or a picture. Were a row still noted as shown, a
    // write of that same text would draw nothing.
    ForgetShownRows();
    m_display = in.display.width > 0 && in.display.height > 0
                    ? QImage(in.display.width, in.display.height, QImage::Format_RGB32)
                    : QImage();
    for (int y = 0; y < m_display.height(); ++y)
        std::copy_n(in.display.argb.begin() + static_cast<std::ptrdiff_t>(y) * in.display.width, in.display.width,
                    reinterpret_cast<std::uint32_t*>(m_display.scanLine(y)));
    // Every pixel was replaced, so the whole image is reported as changed.
    MarkChanged(m_display.rect());
    Refresh();
    return true;
}

} // namespace kv5
