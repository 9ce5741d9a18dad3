/*
 * Keeps window and icon handles in one process-wide registry and answers the user32-style calls
 * from it. Setting an icon takes two steps: LoadImageA reads a group directory, picks an entry,
 * decodes and scales its image and stores it under a handle; SendMessageA then puts that handle
 * into a window's big or small role and rebuilds the widget's icon. Windows enter the registry
 * through WindowHandle and leave when their widget is destroyed, while icons stay. The registry
 * takes no lock, so calls must not overlap between threads.
 */
#include "winapi/User32.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <QtEndian>

#include <cstdlib>
#include <map>
#include <tuple>
#include <unordered_map>

namespace kv5::user32 {

namespace {

constexpr std::uint32_t kWindowTag = 0x10000000;
constexpr std::uint32_t kIconTag = 0x20000000;
// Where a module is loaded when nothing moves it; the program's only module.
constexpr HINSTANCE kProgramInstance = 0x00400000;

struct Window {
    QPointer<QWidget> widget;
    HWND explicitOwner = 0;
    WindowIcons icons;
};

struct Registry {
    // Elements of this map keep their address when others are inserted, so a Window* stays usable
    // while WindowHandle registers another widget.
    std::unordered_map<HWND, Window> windows;
    std::uint32_t nextWindow = 1;
    std::unordered_map<HICON, IconInfo> icons;
    std::uint32_t nextIcon = 1;
    // Shared icons by (group as looked up, cx, cy).
    std::map<std::tuple<QByteArray, int, int>, HICON> shared;
    std::map<int, int> metricOverrides;
    std::vector<SentMessage> sent;

    Window* window(HWND h)
    {
        // An entry whose widget is already gone counts as no window, so callers may use the widget
        // without a null check.
        const auto it = windows.find(h);
        return it == windows.end() || !it->second.widget ? nullptr : &it->second;
    }
};

// Never destroyed: widgets may go after static destruction has begun.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

std::uint32_t readU16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
std::uint32_t readU32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
std::int32_t readI32(const uchar* p) { return qFromLittleEndian<qint32>(p); }

// The resource key of a group name: upper case, "#<n>" as the number n.
QByteArray groupKey(const char* name)
{
    QByteArray key(name);
    if (key.startsWith('#')) {
        bool ok = false;
        // "#0012" gives the key "12"; "#abc" gives an empty key, which LoadImageA refuses.
        const uint number = key.mid(1).toUInt(&ok);
        return ok ? QByteArray::number(number) : QByteArray();
    }
    return key.toUpper();
}

QByteArray resourceData(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void applyIcons(QWidget* widget, const WindowIcons& icons)
{
    // Rebuilt from both roles, so that changing one keeps the other's image. A handle that
    // FindIcon does not know adds nothing.
    QIcon icon;
    for (HICON h : {icons.big, icons.small})
        if (const IconInfo* info = FindIcon(h))
            icon.addPixmap(QPixmap::fromImage(info->image));
    widget->setWindowIcon(icon);
}

} // namespace

// ------------------------------------------------------------- windows --

HWND WindowHandle(QWidget* widget)
{
    if (!widget)
        return 0;
    Registry& r = registry();
    for (const auto& [h, w] : r.windows)
        if (w.widget == widget)
            return h;
    const HWND h = kWindowTag | r.nextWindow++;
    r.windows[h].widget = widget;
    QObject::connect(widget, &QObject::destroyed, [h] { registry().windows.erase(h); });
    return h;
}

QWidget* WindowFromHandle(HWND window)
{
    Window* w = registry().window(window);
    return w ? w->widget.data() : nullptr;
}

bool SetWindowOwner(HWND window, HWND owner)
{
    Window* w = registry().window(window);
    if (!w || (owner != 0 && !registry().window(owner)))
        return false;
    // Walks up from the proposed owner; meeting the window itself would close a ring. If B is
    // owned by A, making B the owner of A visits B, then A, and is refused. Owners that come from
    // a parent widget count too, since the walk uses GetWindow.
    for (HWND h = owner; h != 0; h = GetWindow(h, GW_OWNER))
        if (h == window)
            return false;
    w->explicitOwner = owner;
    return true;
}

HWND GetWindow(HWND window, std::uint32_t command)
{
    Window* w = registry().window(window);
    if (!w || command != GW_OWNER)
        return 0;
    // An explicit owner counts only while its widget lives; after that the parent widget decides
    // again.
    if (w->explicitOwner != 0 && registry().window(w->explicitOwner))
        return w->explicitOwner;
    QWidget* widget = w->widget;
    if (!widget->isWindow() || !widget->parentWidget())
        return 0;
    return WindowHandle(widget->parentWidget()->window());
}

// ------------------------------------------------------ system metrics --

int GetSystemMetrics(int index)
{
    const Registry& r = registry();
    if (const auto it = r.metricOverrides.find(index); it != r.metricOverrides.end())
        return it->second;
    const bool large = index == SM_CXICON || index == SM_CYICON;
    const bool small = index == SM_CXSMICON || index == SM_CYSMICON;
    if (!large && !small)
        return 0;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::style()->pixelMetric(large ? QStyle::PM_LargeIconSize
                                                        : QStyle::PM_SmallIconSize);
    return large ? 32 : 16;
}

void SetSystemMetricForTest(int index, int value) { registry().metricOverrides[index] = value; }
void ClearSystemMetricsForTest() { registry().metricOverrides.clear(); }

// --------------------------------------------------------------- icons --

HINSTANCE ProgramInstance() { return kProgramInstance; }

std::vector<IconGroupEntry> ParseIconGroup(const QByteArray& data)
{
    constexpr int kDirSize = 6;
    constexpr int kEntrySize = 14;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() < kDirSize || readU16(p) != 0 || readU16(p + 2) != 1)
        return {};
    const int count = static_cast<int>(readU16(p + 4));
    // Two entries need 6 + 2 * 14 = 34 bytes. Longer data is accepted; shorter data rejects the
    // whole group, which keeps the loop below within the data.
    if (data.size() < kDirSize + count * kEntrySize)
        return {};
    std::vector<IconGroupEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uchar* e = p + kDirSize + i * kEntrySize;
        IconGroupEntry entry;
        entry.width = e[0] ? e[0] : 256; // 0 stands for 256
        entry.height = e[1] ? e[1] : 256;
        entry.colourCount = e[2];
        entry.bitCount = static_cast<int>(readU16(e + 6));
        entry.bytes = readU32(e + 8);
        entry.id = static_cast<std::uint16_t>(readU16(e + 12));
        entries.push_back(entry);
    }
    return entries;
}

int BestIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy)
{
    int best = -1;
    // Tuples compare from left to right, and negating area and depth makes the larger one rank
    // first. For 32 x 32, entries of 16 x 16 and 48 x 48 both differ by 32; -2304 is below -256,
    // so 48 x 48 wins.
    auto rank = [cx, cy](const IconGroupEntry& e) {
        // Smaller is better in every position.
        return std::tuple(std::abs(e.width - cx) + std::abs(e.height - cy), -(e.width * e.height),
                          -e.bitCount);
    };
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (best < 0 || rank(entries[i]) < rank(entries[best]))
            best = i;
    return best;
}

QImage DecodeIconImage(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 size = data.size();
    if (size < 40)
        return {};
    const qint64 headerSize = readU32(p);
    const std::int32_t width = readI32(p + 4);
    const std::int32_t doubledHeight = readI32(p + 8);
    const std::uint32_t planes = readU16(p + 12);
    const std::uint32_t bitCount = readU16(p + 14);
    const std::uint32_t compression = readU32(p + 16);
    const std::uint32_t coloursUsed = readU32(p + 32);
    if (headerSize < 40 || headerSize > size || width <= 0 || width > 256 || doubledHeight <= 0 ||
        doubledHeight > 512 || doubledHeight % 2 != 0 || planes != 1 || compression != 0)
        return {};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 32)
        return {};
    const int height = doubledHeight / 2;
    const qint64 tableMax = bitCount <= 8 ? (qint64(1) << bitCount) : 0;
    // A count of 0 means the full table. With 32 bits tableMax is 0, so a header that names any
    // colours is rejected.
    const qint64 tableEntries = coloursUsed ? coloursUsed : tableMax;
    if (tableEntries > tableMax)
        return {};
    // Rows are padded to whole 4-byte words: 48 pixels at 4 bits are 192 bits or 24 bytes, and
    // their mask row is 48 bits, padded to 8 bytes.
    const qint64 colourRow = (qint64(width) * bitCount + 31) / 32 * 4;
    const qint64 maskRow = (qint64(width) + 31) / 32 * 4;
    const qint64 tableAt = headerSize;
    const qint64 pixelsAt = tableAt + 4 * tableEntries;
    const qint64 maskAt = pixelsAt + colourRow * height;
    // This one check covers the pixel and mask reads below. A 32 x 32 image at 4 bits with a
    // 40-byte header and a full table needs 40 + 64 + 512 + 128 = 744 bytes. The mask must be
    // present even when alpha bytes leave it unused.
    if (maskAt + maskRow * height > size)
        return {};

    // The table may hold fewer entries than the pixel bits can address; such indexes come out
    // black instead of reading pixel data as colours.
    auto tableColour = [&](qint64 index) -> QRgb {
        if (index >= tableEntries)
            return qRgb(0, 0, 0);
        const uchar* c = p + tableAt + 4 * index;
        return qRgb(c[2], c[1], c[0]);
    };
    // Rows are stored bottom-up.
    auto colourLine = [&](int y) { return p + pixelsAt + colourRow * (height - 1 - y); };
    auto masked = [&](int x, int y) {
        return (p[maskAt + maskRow * (height - 1 - y) + x / 8] & (0x80 >> (x % 8))) != 0;
    };

    // A single non-zero alpha byte decides for the whole image, so the scan stops at the first
    // one.
    bool alphaInPixels = false;
    if (bitCount == 32)
        for (int y = 0; y < height && !alphaInPixels; ++y)
            for (int x = 0; x < width && !alphaInPixels; ++x)
                alphaInPixels = colourLine(y)[4 * x + 3] != 0;

    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const uchar* line = colourLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb colour;
            if (bitCount == 32) {
                const uchar* c = line + 4 * x;
                colour = qRgba(c[2], c[1], c[0], alphaInPixels ? c[3] : 0xFF);
            } else {
                const int perByte = 8 / static_cast<int>(bitCount);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and
                // x = 1 gives shift 0; at 1 bit, x = 0 gives shift 7.
                const int shift = 8 - static_cast<int>(bitCount) * (x % perByte + 1);
                colour = tableColour((line[x / perByte] >> shift) & ((1 << bitCount) - 1));
            }
            // A set mask bit over a colour other than black would invert the
            // screen beneath; a widget icon cannot, so it counts as transparent.
            if (!alphaInPixels && masked(x, y))
                colour = qRgba(0, 0, 0, 0);
            out[x] = colour;
        }
    }
    return image;
}

// The pointer stays valid for good: icons are never erased, and inserting others does not move
// them.
const IconInfo* FindIcon(HICON icon)
{
    const auto it = registry().icons.find(icon);
    return it == registry().icons.end() ? nullptr : &it->second;
}

HANDLE LoadImageA(HINSTANCE instance, const char* name, std::uint32_t type, int cx, int cy,
                  std::uint32_t flags)
{
    if (instance != kProgramInstance || !name || type != IMAGE_ICON || !(flags & LR_SHARED))
        return 0;
    // Defaults are filled in before the lookup, so a load with 0 x 0 shares its handle with one
    // that names the metric size.
    if (cx <= 0)
        cx = GetSystemMetrics(SM_CXICON);
    if (cy <= 0)
        cy = GetSystemMetrics(SM_CYICON);
    const QByteArray key = groupKey(name);
    if (key.isEmpty())
        return 0;
    Registry& r = registry();
    if (const auto it = r.shared.find({key, cx, cy}); it != r.shared.end())
        return it->second;

    const auto entries =
        ParseIconGroup(resourceData(QStringLiteral(":/icongroup/%1").arg(QString::fromLatin1(key))));
    // A missing or malformed group parses to no entries and gives -1 here. Failures are not
    // stored, so the next call reads the resource again.
    const int best = BestIconEntry(entries, cx, cy);
    if (best < 0)
        return 0;
    QImage image = DecodeIconImage(resourceData(QStringLiteral(":/icon/%1").arg(entries[best].id)));
    if (image.isNull())
        return 0;
    if (image.size() != QSize(cx, cy))
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const HICON h = kIconTag | r.nextIcon++;
    r.icons[h] = IconInfo{image, key, entries[best].id};
    // Keyed by the requested size, not the entry's: two sizes made from the same image are
    // separate icons.
    r.shared[{key, cx, cy}] = h;
    return h;
}

// ------------------------------------------------------------ messages --

LRESULT SendMessageA(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Registry& r = registry();
    r.sent.push_back({window, message, wParam, lParam});
    Window* w = r.window(window);
    if (!w || message != WM_SETICON || (wParam != ICON_BIG && wParam != ICON_SMALL))
        return 0;
    HICON& role = wParam == ICON_BIG ? w->icons.big : w->icons.small;
    const HICON previous = role;
    role = static_cast<HICON>(lParam);
    applyIcons(w->widget, w->icons);
    return static_cast<LRESULT>(previous);
}

// This is the live record, not a copy: a later send grows it and may invalidate references to its
// elements.
const std::vector<SentMessage>& SentMessages() { return registry().sent; }
void ClearSentMessages() { registry().sent.clear(); }

WindowIcons IconsOf(HWND window)
{
    const Window* w = registry().window(window);
    return w ? w->icons : WindowIcons{};
}

} // namespace kv5::user32
