#pragma once
// Windowing: a small stand-in for the handful of user32 calls that set a
// window's icons (GetWindow, GetSystemMetrics, LoadImageA, SendMessageA with
// WM_SETICON), over Qt widgets and the program's Qt resources.
//
// Handles are 32-bit numbers; 0 means none. Window handles (0x1000xxxx) and
// icon handles (0x2000xxxx) are drawn from separate ranges, so one is never
// mistaken for the other, and are not reused while the program runs.
//
// A widget gets its window handle on first use of WindowHandle() and loses it
// when it is destroyed. A window's owner is the one set with SetWindowOwner(),
// otherwise the window its parent widget belongs to when the widget is a
// window of its own (a dialog over its main window); a child widget has no
// owner.
//
// Icon resources live under ":/icongroup/<name>" (the group directory) and
// ":/icon/<n>" (its images), in the formats an icon resource stores.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

class QWidget;

namespace kv5::user32 {

using HWND = std::uint32_t;
using HICON = std::uint32_t;
using HANDLE = std::uint32_t;
using HINSTANCE = std::uint32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

inline constexpr std::uint32_t GW_OWNER = 4;

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

inline constexpr std::uint32_t IMAGE_ICON = 1;
inline constexpr std::uint32_t LR_SHARED = 0x8000;

inline constexpr std::uint32_t WM_SETICON = 0x80;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// ------------------------------------------------------------- windows --

// The widget's window handle, made on first use; 0 for a null widget.
HWND WindowHandle(QWidget* widget);
// The widget of a handle; null once the widget is gone or for 0.
QWidget* WindowFromHandle(HWND window);
// Sets `owner` as the window's owner (0 takes the explicit owner away again,
// so the parent widget counts). Refused, returning false, for unknown handles
// and for an owner that is the window itself or owned by it, so that an
// owner chain always ends.
bool SetWindowOwner(HWND window, HWND owner);

// With GW_OWNER the window's owner, 0 when it has none. Any other command,
// or a handle that is no window, gives 0.
HWND GetWindow(HWND window, std::uint32_t command);

// ------------------------------------------------------ system metrics --

// SM_CXICON/SM_CYICON: the large icon size, Qt style's PM_LargeIconSize;
// SM_CXSMICON/SM_CYSMICON: the small one, PM_SmallIconSize. Without a
// QApplication they are 32 and 16. Any other index gives 0.
int GetSystemMetrics(int index);
// Test hook: makes GetSystemMetrics(index) answer `value` until cleared.
void SetSystemMetricForTest(int index, int value);
void ClearSystemMetricsForTest();

// --------------------------------------------------------------- icons --

// The instance handle of the program's own module, the one that holds its
// resources.
HINSTANCE ProgramInstance();

// Loads the icon group `name` of the program's resources as an icon of
// cx x cy pixels made from the group's best-matching image (BestIconEntry),
// scaled when that image has another size. A cx or cy of 0 or less stands for
// the large icon size of the system metrics.
//
// Names are matched without regard to case, as resource names are; "#<n>"
// names the numbered group n. Only shared loads (LR_SHARED) are supported: the
// same name and size give the same handle each time, and the icon lives as
// long as the program. Returns 0 when the group is missing or unreadable, for
// another module than ProgramInstance(), another type than IMAGE_ICON and
// loads without LR_SHARED.
HANDLE LoadImageA(HINSTANCE instance, const char* name, std::uint32_t type, int cx, int cy,
                  std::uint32_t flags);

// One entry of an icon group directory.
struct IconGroupEntry {
    int width = 0;
    int height = 0;
    int colourCount = 0; // 0 for 256 colours and more
    int bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0; // the image's number, ":/icon/<id>"
};

// The entries of an icon group directory; empty when the data is not one.
std::vector<IconGroupEntry> ParseIconGroup(const QByteArray& data);

// The index of the entry that best fits cx x cy, -1 for no entries:
//  1. the smallest size difference |width - cx| + |height - cy|;
//  2. between sizes equally far off, the larger one (scaling down keeps
//     detail that scaling up has to invent);
//  3. within one size, the deepest colour depth;
//  4. then the first in the group.
int BestIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy);

// Decodes one icon image (a BITMAPINFOHEADER with the height doubled, the
// colour table, the colour pixels and the 1-bit AND mask, bottom-up,
// uncompressed; 1, 4, 8 or 32 bits per pixel) into a 32-bit image with
// alpha. A 32-bit image takes its opacity from its alpha bytes, or from the
// mask when every alpha byte is 0; the others from the mask, where a set bit
// is transparent. Null when the data is not such an image.
QImage DecodeIconImage(const QByteArray& data);

// What a loaded icon holds, for tests and for applying it to a widget.
struct IconInfo {
    QImage image;         // at the size it was loaded for
    QByteArray group;     // the group it came from, as looked up
    std::uint16_t imageId = 0; // the group entry's image number it was made from
};
// The icon behind a handle; null for 0 and for handles that are no icon.
const IconInfo* FindIcon(HICON icon);

// ------------------------------------------------------------ messages --

// With WM_SETICON, wParam ICON_BIG or ICON_SMALL and lParam an icon handle
// (0 for none): the window uses that icon in that role, and the widget's
// window icon becomes a QIcon holding the big and the small icon's images.
// Returns the icon the role had before. A handle that is no window, another
// role or another message changes nothing and returns 0. Every call is
// recorded.
LRESULT SendMessageA(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

struct SentMessage {
    HWND window;
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const SentMessage&) const = default;
};
// Every SendMessageA call since the record was last cleared, in order.
const std::vector<SentMessage>& SentMessages();
void ClearSentMessages();

// The icons a window uses, as set by WM_SETICON; 0 where none is set.
struct WindowIcons {
    HICON big = 0;
    HICON small = 0;
};
WindowIcons IconsOf(HWND window);

} // namespace kv5::user32
