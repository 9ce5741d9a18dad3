// The state file's writer and its bounded reader (layout in StateFile.h,
// every field in kv5-state(5)).

#include "state/StateFile.h"

#include "internal/StateCodec.h"

#include "base/LittleEndian.h"
#include "memory/MemoryFile.h"
#include "os/FileSystem.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

namespace kv5::state {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'K', 'V', '5', 0x0D, 0x0A, 0x1A, 0x0A};
// 8 bytes of signature, 2 of version, 2 of flags and 4 of length make 16. The length counts the
// whole file, header and checksum included.
constexpr std::size_t kHeaderSize = 16;
// A CRC-32 of everything before it, stored as the file's last four bytes.
constexpr std::size_t kChecksumSize = 4;

// Bounds of the lists, strings and pictures a state holds: far above what a
// unit makes, low enough that no file can make the reader allocate much.
constexpr std::uint32_t kMaxText = 0xFFFF;        // UTF-16 units of one string
constexpr std::uint32_t kMaxCommands = 0xFFFF;    // queued LCD commands
constexpr std::int32_t kMaxImageSide = 4096;      // pixels
constexpr std::int64_t kMaxImagePixels = 1 << 22; // 16 MiB of 32-bit pixels
// Integer division: 4095 / 6 allows 682 columns, and 4096 / 9 below allows 455 rows. Both fit the
// 16-bit fields they limit.
constexpr std::int32_t kMaxCols = (kMaxImageSide - 1) / 6;
constexpr std::int32_t kMaxRows = kMaxImageSide / 9;
constexpr std::int32_t kLongPressMs = 1000;
constexpr std::uint32_t kMaxPending = 0xFFFF;
constexpr std::int64_t kMaxHoldMs = 24LL * 3600 * 1000; // the longest a script waits
// The host's time, and the unit's clock around 1970 (a clock set to any
// date and left running stays far inside), and the zones' offsets.
constexpr std::int64_t kMaxHostMs = std::int64_t{1} << 53;
constexpr std::int64_t kMaxEpochMs = kMaxHostMs;
constexpr std::int32_t kMaxUtcOffset = 18 * 3600;

// The values are written to the file, so changing one makes existing states unreadable.
enum class PixelCoding : std::uint8_t { Indexed = 0, Direct = 1 };

// zlib's running checksum, begun with the start value that a call with a null buffer returns.
std::uint32_t Crc(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// What the reader refuses: the field and why.
struct Refusal {
    // A dotted name such as "lcd.lines[3]"; empty when the complaint is about the file as a whole.
    QString field;
    // Worded to follow the field's name in one sentence, as in "is 7, outside 1 to 5".
    QString reason;
};

// Leaves the reading at any depth by an exception, which encodeState and decodeState catch and
// turn into a StateError. Code after a check relies on this not returning: it uses the value
// without looking again.
[[noreturn]] void Refuse(const QString& field, const QString& reason) { throw Refusal{field, reason}; }

QString Range(std::int64_t value, std::int64_t lo, std::int64_t hi)
{
    return QStringLiteral("is %1, outside %2 to %3").arg(value).arg(lo).arg(hi);
}

// Both bounds belong to the range. The value is widened to 64 bits by the call, so one check
// serves the 8, 16 and 32-bit fields without loss.
void CheckRange(const QString& field, std::int64_t value, std::int64_t lo, std::int64_t hi)
{
    if (value < lo || value > hi)
        Refuse(field, Range(value, lo, hi));
}

// Booleans here are 16-bit numbers where true is -1, all bits set; a 1 is refused.
void CheckBool16(const QString& field, std::int16_t value)
{
    if (value != 0 && value != -1)
        Refuse(field, QStringLiteral("is %1, not a Boolean (0 or -1)").arg(value));
}

QString Indexed(const char* list, qsizetype i) { return QStringLiteral("%1[%2]").arg(QLatin1String(list)).arg(i); }

// --- Writing -----------------------------------------------------------------

class Writer {
public:
    void bytes(std::span<const std::uint8_t> b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v) { AppendLE16(m_out, v); }
    // Signed numbers travel as the same bits in an unsigned field: -1 goes out as 0xFFFF, and
    // Reader::i16 casts it back.
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v) { AppendLE32(m_out, v); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v)
    {
        // The low half goes first, so all eight bytes are in little-endian order; Reader::u64
        // joins the halves the same way.
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void flag(bool v) { u8(v ? 1 : 0); }
    void text(const QString& s)
    {
        // The count is in UTF-16 units and keeps 16 bits, so a longer text would lose the top of
        // its count; encodeState measures the texts before this runs. "A1" takes 2 + 2 * 2 = 6
        // bytes.
        u16(static_cast<std::uint16_t>(s.size()));
        for (const QChar c : s)
            u16(c.unicode());
    }
    void texts(const QStringList& list)
    {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const QString& s : list)
            text(s);
    }
    void timer(const TimerState& t)
    {
        flag(t.enabled);
        i32(t.intervalMs);
        i64(t.dueMs);
        u64(t.order);
    }
    void pixels(const Pixels& p);
    void picture(const PictureState& p)
    {
        // Kinds other than Resource and Image are this one byte with nothing after it.
        // Reader::picture branches on the same kinds, so the two must change together.
        u8(static_cast<std::uint8_t>(p.kind));
        if (p.kind == PictureState::Kind::Resource)
            u16(static_cast<std::uint16_t>(p.resource));
        else if (p.kind == PictureState::Kind::Image)
            pixels(p.image);
    }
    // A section: its tag, then its length, filled in by endSection.
    void beginSection(const char (&tag)[5])
    {
        // Four letters, without the zero that ends the literal.
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(tag), 4));
        // Remembers where the length stands, after the tag. There is one such place, so a section
        // must be ended before the next begins.
        m_sectionStart = m_out.size();
        u32(0);
    }
    void endSection()
    {
        // The length leaves out its own 4 bytes. For HOST, the first section, the length stands at
        // byte 20 and the fields take 1 + 8 + 8 + 4 + 8 = 29 bytes, so the output is 53 bytes long
        // and 53 - 20 - 4 = 29 is stored.
        StoreLE32(m_out.data() + m_sectionStart, static_cast<std::uint32_t>(m_out.size() - m_sectionStart - 4));
    }
    std::vector<std::uint8_t>& out() { return m_out; }

private:
    std::vector<std::uint8_t> m_out;
    std::size_t m_sectionStart = 0;
};

// Pixels go through zlib: as indexes into a table of their colours when
// they have at most 256 (the LCD's two, nearly always), else as they are.
// Its fastest level: the LCD's picture packs nearly as small as with the
// default level (8.0 against 7.2 KB of state) in a third of the time.
void Writer::pixels(const Pixels& p)
{
    u16(static_cast<std::uint16_t>(p.width));
    u16(static_cast<std::uint16_t>(p.height));
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> plain;
    plain.reserve(p.argb.size());
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    std::uint32_t lastColour = 0;
    std::uint8_t lastIndex = 0;
    bool indexed = true;
    for (const std::uint32_t colour : p.argb) {
        // A run of one colour skips the table lookup. The test for an empty palette sends the
        // first pixel through it, since a first colour of 0 would otherwise equal the initial
        // lastColour and never enter the palette.
        if (palette.empty() || colour != lastColour) {
            auto it = index.find(colour);
            if (it == index.end()) {
                // Indexes are single bytes, 0 to 255, so a 257th colour has none left. The attempt
                // is given up here and the picture goes out as plain colours.
                if (palette.size() == 256) {
                    indexed = false;
                    break;
                }
                it = index.emplace(colour, static_cast<std::uint8_t>(palette.size())).first;
                palette.push_back(colour);
            }
            lastColour = colour;
            lastIndex = it->second;
        }
        plain.push_back(lastIndex);
    }
    // A picture without pixels has no palette, and the reader refuses a table of 0 colours, so it
    // takes the direct form.
    if (indexed && !palette.empty()) {
        u8(static_cast<std::uint8_t>(PixelCoding::Indexed));
        u16(static_cast<std::uint16_t>(palette.size()));
        for (const std::uint32_t colour : palette)
            u32(colour);
    } else {
        u8(static_cast<std::uint8_t>(PixelCoding::Direct));
        // May still hold indexes from the attempt that was given up; the loop below overwrites
        // every byte, four for each pixel.
        plain.resize(p.argb.size() * 4);
        for (std::size_t i = 0; i < p.argb.size(); ++i)
            StoreLE32(plain.data() + i * 4, p.argb[i]);
    }
    // compressBound is the most that compress2 can need for this input, so the buffer is large
    // enough. compress2 then sets packedSize to the bytes it used, and only those are written.
    uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_SPEED);
    u32(static_cast<std::uint32_t>(packedSize));
    bytes(std::span(packed.data(), packedSize));
}

// --- Reading -----------------------------------------------------------------

class Reader {
public:
    // Until the first section begins, the limit is the whole input, so that the file's header can
    // be taken.
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes), m_end(bytes.size()) {}

    // Enters the next section, which must carry `tag`; its fields are read
    // up to its end and no further.
    void beginSection(const char (&tag)[5])
    {
        // Trimmed for the messages only: the tag "LCD " is compared with its space but shown as
        // "LCD".
        const QString name = QStringLiteral("section %1").arg(QString::fromLatin1(tag, 4).trimmed());
        // The tag and length belong to no section's fields, so they are read against the end of
        // the input.
        m_end = m_bytes.size();
        const std::uint8_t* p = take(name, 8);
        if (std::memcmp(p, tag, 4) != 0)
            Refuse(name, QStringLiteral("is missing (bytes %1 stand in its place)")
                             .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), 4).toHex(' '))));
        const std::uint32_t length = LoadLE32(p + 4);
        // Compared with the bytes that are left instead of added to m_pos first, so a huge length
        // cannot wrap around and pass.
        if (length > m_bytes.size() - m_pos)
            Refuse(name, QStringLiteral("gives a length of %1 bytes, past the end of the file").arg(length));
        m_end = m_pos + length;
        m_section = name;
    }
    void endSection()
    {
        // A section must be used up exactly. Bytes left over mean that its fields are not the ones
        // this reader knows, even if each value so far was in range.
        if (m_pos != m_end)
            Refuse(m_section, QStringLiteral("has %1 bytes after its last field").arg(m_end - m_pos));
        m_end = m_bytes.size();
    }

    // The one place where the position moves forward; the number, text and pixel readers all come
    // through here. The result points into the input and lasts as long as that does. Because m_pos
    // stays at or below m_end, the subtraction in the test cannot wrap.
    const std::uint8_t* take(const QString& field, std::size_t n)
    {
        if (n > m_end - m_pos)
            Refuse(field, m_end == m_bytes.size() ? QStringLiteral("is cut off: the file ends")
                                                  : QStringLiteral("is cut off: %1 ends before it").arg(m_section));
        const std::uint8_t* p = m_bytes.data() + m_pos;
        m_pos += n;
        return p;
    }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    std::uint8_t u8(const QString& f) { return *take(f, 1); }
    std::uint16_t u16(const QString& f) { return LoadLE16(take(f, 2)); }
    std::int16_t i16(const QString& f) { return static_cast<std::int16_t>(u16(f)); }
    std::uint32_t u32(const QString& f) { return LoadLE32(take(f, 4)); }
    std::int32_t i32(const QString& f) { return static_cast<std::int32_t>(u32(f)); }
    std::uint64_t u64(const QString& f)
    {
        const std::uint8_t* p = take(f, 8);
        // Each half is widened to 64 bits first: shifting a 32-bit value by 32 is undefined.
        return std::uint64_t{LoadLE32(p)} | (std::uint64_t{LoadLE32(p + 4)} << 32);
    }
    std::int64_t i64(const QString& f) { return static_cast<std::int64_t>(u64(f)); }

    std::int32_t i32In(const QString& f, std::int64_t lo, std::int64_t hi)
    {
        const std::int32_t v = i32(f);
        CheckRange(f, v, lo, hi);
        return v;
    }
    std::int16_t i16In(const QString& f, std::int64_t lo, std::int64_t hi)
    {
        const std::int16_t v = i16(f);
        CheckRange(f, v, lo, hi);
        return v;
    }
    std::int64_t i64In(const QString& f, std::int64_t lo, std::int64_t hi)
    {
        const std::int64_t v = i64(f);
        CheckRange(f, v, lo, hi);
        return v;
    }
    std::int16_t bool16(const QString& f)
    {
        const std::int16_t v = i16(f);
        CheckBool16(f, v);
        return v;
    }
    bool flag(const QString& f)
    {
        const std::uint8_t v = u8(f);
        if (v > 1)
            Refuse(f, QStringLiteral("is %1, not 0 or 1").arg(v));
        return v == 1;
    }
    QString text(const QString& f, std::uint32_t limit = kMaxText)
    {
        // The count is judged against the limit before the units are taken, so an overlong text is
        // refused for its length even if the file also ends too early.
        const std::uint16_t n = u16(f);
        if (n > limit)
            Refuse(f, QStringLiteral("is %1 characters long, more than its %2").arg(n).arg(limit));
        const std::uint8_t* p = take(f, std::size_t{n} * 2);
        // Left unset because the loop fills every unit. They are loaded one at a time, since the
        // file's bytes are little-endian and may lie at an odd address.
        QString s(n, Qt::Uninitialized);
        for (std::uint16_t i = 0; i < n; ++i)
            s[i] = QChar(LoadLE16(p + 2 * i));
        return s;
    }
    QStringList texts(const QString& f, std::uint32_t limit)
    {
        const std::uint32_t n = u32(f);
        if (n > limit)
            Refuse(f, QStringLiteral("holds %1 entries, more than its %2").arg(n).arg(limit));
        // Each entry takes at least its two length bytes.
        if (std::size_t{n} * 2 > m_end - m_pos)
            Refuse(f, QStringLiteral("holds %1 entries, more than the rest of %2 can").arg(n).arg(m_section));
        QStringList list;
        // The count comes from the file, so both checks above must precede this. With 10 bytes
        // left, for instance, 5 empty texts could fit and a count of 6 is refused before any room
        // is made.
        list.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            list << text(QStringLiteral("%1[%2]").arg(f).arg(i));
        return list;
    }
    // Takes the fields as they are. The allowed interval depends on which timer it is, and
    // sometimes on other fields, so the caller passes the result to CheckTimer.
    TimerState timer(const QString& f)
    {
        TimerState t;
        t.enabled = flag(f + QStringLiteral(".enabled"));
        t.intervalMs = i32(f + QStringLiteral(".intervalMs"));
        t.dueMs = i64(f + QStringLiteral(".dueMs"));
        t.order = u64(f + QStringLiteral(".order"));
        return t;
    }
    Pixels pixels(const QString& f);
    PictureState picture(const QString& f)
    {
        PictureState p;
        const std::uint8_t kind = u8(f + QStringLiteral(".kind"));
        // Checked before the cast, so the enum holds 0 to 3. A kind other than Resource or Image
        // leaves resource and image at their defaults.
        CheckRange(f + QStringLiteral(".kind"), kind, 0, 3);
        p.kind = static_cast<PictureState::Kind>(kind);
        if (p.kind == PictureState::Kind::Resource) {
            p.resource = u16(f + QStringLiteral(".resource"));
            if (p.resource != 101 && p.resource != 102)
                Refuse(f + QStringLiteral(".resource"),
                       QStringLiteral("is %1, not a bitmap resource of the program (101 or 102)").arg(p.resource));
        } else if (p.kind == PictureState::Kind::Image) {
            p.image = pixels(f + QStringLiteral(".image"));
        }
        return p;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    // One past the last byte that may be taken now: the end of the current section, or of the
    // input between sections.
    std::size_t m_end;
    QString m_section;
};

Pixels Reader::pixels(const QString& f)
{
    Pixels p;
    p.width = u16(f + QStringLiteral(".width"));
    p.height = u16(f + QStringLiteral(".height"));
    CheckRange(f + QStringLiteral(".width"), p.width, 0, kMaxImageSide);
    CheckRange(f + QStringLiteral(".height"), p.height, 0, kMaxImageSide);
    const std::int64_t count = std::int64_t{p.width} * p.height;
    // Each side can pass alone and the product still be too large: 4096 x 4096 is 16777216 pixels,
    // four times the limit of 4194304.
    if (count > kMaxImagePixels)
        Refuse(f, QStringLiteral("is %1 x %2 pixels, more than %3").arg(p.width).arg(p.height).arg(kMaxImagePixels));
    const QString codingField = f + QStringLiteral(".coding");
    const std::uint8_t coding = u8(codingField);
    CheckRange(codingField, coding, 0, 1);
    std::vector<std::uint32_t> palette;
    if (coding == static_cast<std::uint8_t>(PixelCoding::Indexed)) {
        const std::uint16_t colours = u16(f + QStringLiteral(".colours"));
        // At least one colour is required, which lets an empty palette stand for the direct coding
        // in the rest of this function.
        CheckRange(f + QStringLiteral(".colours"), colours, 1, 256);
        for (std::uint16_t i = 0; i < colours; ++i)
            palette.push_back(u32(f + QStringLiteral(".colours[%1]").arg(i)));
    }
    const QString dataField = f + QStringLiteral(".data");
    const std::uint32_t packedSize = u32(dataField);
    // Proves that the packed bytes are there before zlib is given their count.
    const std::uint8_t* packed = take(dataField, packedSize);
    // The inflated size follows from the picture's size, which is bounded:
    // the data cannot make the reader hold more.
    const std::size_t expected = static_cast<std::size_t>(count) * (palette.empty() ? 4 : 1);
    // One byte for each pixel with a palette, four without: a 10 x 4 picture expects 40 or 160
    // bytes.
    std::vector<std::uint8_t> plain(expected);
    uLongf plainSize = static_cast<uLongf>(expected);
    uLong used = packedSize;
    // zlib takes no null buffer for an empty picture.
    std::uint8_t none = 0;
    // On return plainSize is the number of bytes produced and used the number consumed, so both
    // carry a limit in and a result out.
    const int status = uncompress2(plain.empty() ? &none : plain.data(), &plainSize, packed, &used);
    // Z_OK alone is not enough. A stream for a smaller picture also ends well but leaves plainSize
    // short, and bytes after the stream's end leave used below packedSize.
    if (status != Z_OK || plainSize != expected || used != packedSize)
        Refuse(dataField, QStringLiteral("is not the %1 bytes of pixels it should hold, compressed").arg(expected));
    p.argb.resize(static_cast<std::size_t>(count));
    if (palette.empty()) {
        for (std::size_t i = 0; i < p.argb.size(); ++i)
            p.argb[i] = LoadLE32(plain.data() + 4 * i);
    } else {
        for (std::size_t i = 0; i < p.argb.size(); ++i) {
            // A palette of 2 allows only the indexes 0 and 1; a larger one would read past the
            // table on the line after.
            if (plain[i] >= palette.size())
                Refuse(dataField,
                       QStringLiteral("names colour %1 of %2 at pixel %3").arg(plain[i]).arg(palette.size()).arg(i));
            p.argb[i] = palette[plain[i]];
        }
    }
    return p;
}

// --- The sections -------------------------------------------------------------

const QString kHost = QStringLiteral("host.");
const QString kCtl = QStringLiteral("controller.");
const QString kKeys = QStringLiteral("keys.");
const QString kLcd = QStringLiteral("lcd.");

// Fields go out bare, without names or types, so each Write function and its Read function must
// keep the same order and widths. This section comes first because the checks of the later ones
// need the host's time and timer order.
void WriteHost(Writer& w, const HostState& h)
{
    w.beginSection("HOST");
    w.u8(static_cast<std::uint8_t>(h.clock));
    w.i64(h.nowMs);
    w.i64(h.clockEpochMs);
    w.i32(h.utcOffsetSeconds);
    w.u64(h.timerOrder);
    w.endSection();
}

HostState ReadHost(Reader& r)
{
    HostState h;
    r.beginSection("HOST");
    const std::uint8_t clock = r.u8(kHost + QStringLiteral("clock"));
    CheckRange(kHost + QStringLiteral("clock"), clock, 0, 1);
    h.clock = static_cast<HostState::Clock>(clock);
    // The upper bound also keeps CheckTimer's sum of now and an interval far from overflowing 64
    // bits.
    h.nowMs = r.i64In(kHost + QStringLiteral("nowMs"), 0, kMaxHostMs);
    h.clockEpochMs = r.i64In(kHost + QStringLiteral("clockEpochMs"), -kMaxEpochMs, kMaxEpochMs);
    h.utcOffsetSeconds = r.i32In(kHost + QStringLiteral("utcOffsetSeconds"), -kMaxUtcOffset, kMaxUtcOffset);
    h.timerOrder = r.u64(kHost + QStringLiteral("timerOrder"));
    r.endSection();
    return h;
}

// A timer must stand where its host could have left it: due no later than
// one interval from now, started before the host's last start.
void CheckTimer(const QString& f, const TimerState& t, const HostState& h, std::int64_t lo, std::int64_t hi)
{
    // The interval is judged for a stopped timer too; its due time and order are not.
    CheckRange(f + QStringLiteral(".intervalMs"), t.intervalMs, lo, hi);
    if (!t.enabled)
        return;
    // With now at 5000 and an interval of 1000, a due time from 0 to 6000 passes: one already past
    // is accepted, one further ahead than a fresh start could set is not. An interval below 1
    // counts as 1 ms.
    CheckRange(f + QStringLiteral(".dueMs"), t.dueMs, 0, h.nowMs + std::max(1, t.intervalMs));
    // An equal order passes: that timer is the last one the host started.
    if (t.order > h.timerOrder)
        Refuse(f + QStringLiteral(".order"),
               QStringLiteral("is %1, after the host's last timer start %2").arg(t.order).arg(h.timerOrder));
}

void WriteController(Writer& w, const ControllerState& c)
{
    w.beginSection("CTRL");
    w.i32(c.lState);
    w.i32(c.lKeyUp);
    w.i32(c.lLastKey);
    w.i16(c.bLongPress);
    w.i32(c.lRoom);
    w.i32(c.lDay);
    w.i32(c.lProgram);
    w.i32(c.lSlot);
    w.i32(c.lTemperature);
    w.u8(c.bytHour);
    w.u8(c.bytMinute);
    w.i16(c.bRefresh);
    w.i32(c.runningScreen);
    w.flag(c.inScreen);
    w.text(c.sLastTime);
    w.i32(c.lastSecond);
    w.i16(c.bColon);
    w.timer(c.longPressTimer);
    w.endSection();
}

bool IsTimeText(const QString& s)
{
    // "HH:mm:ss" of a valid time, or empty before the first redraw.
    if (s.isEmpty())
        return true;
    // The length is tested first, so the indexes here and below exist.
    if (s.size() != 8 || s[2] != QLatin1Char(':') || s[5] != QLatin1Char(':'))
        return false;
    // isDigit also accepts the digits of other scripts, whose codes lie above '9'; the second test
    // leaves only 0 to 9.
    for (const int i : {0, 1, 3, 4, 6, 7})
        if (!s[i].isDigit() || s[i].unicode() > '9')
            return false;
    // Two digits cannot be negative, so upper bounds suffice: 23:59:59 passes, 24:00:00 and a 60th
    // second do not.
    return s.left(2).toInt() <= 23 && s.mid(3, 2).toInt() <= 59 && s.mid(6, 2).toInt() <= 59;
}

ControllerState ReadController(Reader& r, const HostState& h)
{
    ControllerState c;
    // Builds the full name for messages, so "lState" is reported as "controller.lState".
    const auto f = [](const char* name) { return kCtl + QLatin1String(name); };
    r.beginSection("CTRL");
    c.lState = r.i32In(f("lState"), 1, 5);
    c.lKeyUp = r.i32In(f("lKeyUp"), 0, 4);
    c.lLastKey = r.i32In(f("lLastKey"), 0, 4);
    c.bLongPress = r.bool16(f("bLongPress"));
    c.lRoom = r.i32In(f("lRoom"), 1, kRooms);
    c.lDay = r.i32In(f("lDay"), 1, kDays);
    // Taken without a range for now: whether it must name a program depends on the screen fields
    // that come later in the section.
    c.lProgram = r.i32(f("lProgram"));
    c.lSlot = r.i32In(f("lSlot"), 1, kSlotsPerProgram);
    // Kept in 32 bits but held to what 16 signed bits can carry, -32768 to 32767.
    c.lTemperature =
        r.i32In(f("lTemperature"), std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    c.bytHour = r.u8(f("bytHour"));
    c.bytMinute = r.u8(f("bytMinute"));
    c.bRefresh = r.bool16(f("bRefresh"));
    c.runningScreen = r.i32In(f("runningScreen"), 0, 5);
    c.inScreen = r.flag(f("inScreen"));
    if (c.inScreen && c.runningScreen == 0)
        Refuse(f("inScreen"), QStringLiteral("is 1 while no screen runs (runningScreen 0)"));
    // B3 and B4 edit tSlots(lProgram, lSlot): they run, or are about to
    // start, only with a program number.
    const bool editsSlots = c.lState >= 4 || (c.inScreen && c.runningScreen >= 4);
    // With lState 2 and runningScreen 4, an lProgram of 0 passes while inScreen is 0 and is
    // refused while it is 1. With lState 4 or 5 it is refused either way.
    if (editsSlots)
        CheckRange(f("lProgram"), c.lProgram, 1, kPrograms);
    c.sLastTime = r.text(f("sLastTime"), 8);
    if (!IsTimeText(c.sLastTime))
        Refuse(f("sLastTime"), QStringLiteral("is \"%1\", not a time of day HH:mm:ss").arg(c.sLastTime));
    // 86399 is the last second of a day, 24 * 3600 - 1; -1 is accepted besides.
    c.lastSecond = r.i32In(f("lastSecond"), -1, 86399);
    c.bColon = r.bool16(f("bColon"));
    c.longPressTimer = r.timer(f("longPressTimer"));
    // Equal bounds demand an interval of exactly 1000 ms, also while the timer is off.
    CheckTimer(f("longPressTimer"), c.longPressTimer, h, kLongPressMs, kLongPressMs);
    r.endSection();
    return c;
}

void WriteKeys(Writer& w, const KeyState& k)
{
    w.beginSection("KEYS");
    w.u8(k.held);
    w.i64(k.lastDownMs);
    // The reader needs the count before the entries. Each entry then takes 1 + 1 + 8 bytes and a
    // timer of 1 + 4 + 8 + 8, together 31.
    w.u32(static_cast<std::uint32_t>(k.pending.size()));
    for (const PendingInput& in : k.pending) {
        w.u8(static_cast<std::uint8_t>(in.kind));
        w.u8(in.key);
        w.i64(in.holdMs);
        w.timer(in.timer);
    }
    w.endSection();
}

KeyState ReadKeys(Reader& r, const HostState& h)
{
    KeyState k;
    r.beginSection("KEYS");
    k.held = r.u8(kKeys + QStringLiteral("held"));
    CheckRange(kKeys + QStringLiteral("held"), k.held, 0, 15);
    // Either -1 or a moment up to the host's present; this is one of the checks for which the host
    // section must be read first.
    k.lastDownMs = r.i64In(kKeys + QStringLiteral("lastDownMs"), -1, h.nowMs);
    const QString pending = kKeys + QStringLiteral("pending");
    const std::uint32_t n = r.u32(pending);
    // No room is reserved from this count. If the section holds fewer entries, the first missing
    // field is refused as cut off.
    if (n > kMaxPending)
        Refuse(pending, QStringLiteral("holds %1 entries, more than its %2").arg(n).arg(kMaxPending));
    for (std::uint32_t i = 0; i < n; ++i) {
        const QString f = QStringLiteral("%1[%2]").arg(pending).arg(i);
        PendingInput in;
        const std::uint8_t kind = r.u8(f + QStringLiteral(".kind"));
        CheckRange(f + QStringLiteral(".kind"), kind, 0, 3);
        in.kind = static_cast<PendingInput::Kind>(kind);
        in.key = r.u8(f + QStringLiteral(".key"));
        // A reset belongs to no key and must carry 0; the other kinds name one of the keys 1 to 4.
        if (in.kind == PendingInput::Kind::Reset)
            CheckRange(f + QStringLiteral(".key"), in.key, 0, 0);
        else
            CheckRange(f + QStringLiteral(".key"), in.key, 1, 4);
        // Only a Press has a hold time, from 1 ms to 24 hours. For the other kinds both bounds are
        // 0, so the field is present but must be 0.
        in.holdMs = r.i64In(f + QStringLiteral(".holdMs"), in.kind == PendingInput::Kind::Press ? 1 : 0,
                            in.kind == PendingInput::Kind::Press ? kMaxHoldMs : 0);
        in.timer = r.timer(f + QStringLiteral(".timer"));
        if (!in.timer.enabled)
            Refuse(f + QStringLiteral(".timer.enabled"), QStringLiteral("is 0: an input on its way has its timer on"));
        // Unlike the unit's other timers, this one has no fixed interval: 1 ms up to the longest
        // hold is accepted.
        CheckTimer(f + QStringLiteral(".timer"), in.timer, h, 1, kMaxHoldMs);
        k.pending.push_back(in);
    }
    r.endSection();
    return k;
}

// The order matters beyond matching the reader: totalRows stands before the row numbers and
// writeSpeed before the typing timer, because ReadLcd uses the earlier values as limits for the
// later ones.
void WriteLcd(Writer& w, const LcdState& l)
{
    w.beginSection("LCD ");
    w.i16(l.autoSize);
    w.i32(l.mode);
    w.i16(l.scrollable);
    w.i16(l.totalCols);
    w.i16(l.totalRows);
    w.i16(l.writeSpeed);
    w.flag(l.designMode);
    w.picture(l.charset);
    w.picture(l.drawing);
    w.i32(l.drawingWidth);
    w.i32(l.drawingHeight);
    w.texts(l.lines);
    w.i16(l.cursorRow);
    w.text(l.typeText);
    w.i16(l.typePos);
    w.i16(l.typeEnd);
    w.i16(l.typeRow);
    w.texts(l.commands);
    w.timer(l.writeTimer);
    w.timer(l.commandTimer);
    w.pixels(l.display);
    w.endSection();
}

LcdState ReadLcd(Reader& r, const HostState& h)
{
    LcdState l;
    const auto f = [](const char* name) { return kLcd + QLatin1String(name); };
    r.beginSection("LCD ");
    l.autoSize = r.bool16(f("autoSize"));
    l.mode = r.i32(f("mode"));
    l.scrollable = r.bool16(f("scrollable"));
    l.totalCols = r.i16In(f("totalCols"), 1, kMaxCols);
    l.totalRows = r.i16In(f("totalRows"), 1, kMaxRows);
    l.writeSpeed = r.i16(f("writeSpeed"));
    l.designMode = r.flag(f("designMode"));
    l.charset = r.picture(f("charset"));
    l.drawing = r.picture(f("drawing"));
    l.drawingWidth = r.i32In(f("drawingWidth"), 0, std::numeric_limits<std::int32_t>::max());
    l.drawingHeight = r.i32In(f("drawingHeight"), 0, std::numeric_limits<std::int32_t>::max());
    l.lines = r.texts(f("lines"), kMaxRows);
    // Limited by the row count just read: with 8 rows, 8 passes and 9 is refused. The lower bound
    // is that of the type.
    l.cursorRow = r.i16In(f("cursorRow"), std::numeric_limits<std::int16_t>::min(), l.totalRows);
    l.typeText = r.text(f("typeText"));
    l.typePos = r.i16(f("typePos"));
    l.typeEnd = r.i16(f("typeEnd"));
    l.typeRow = r.i16In(f("typeRow"), 0, l.totalRows);
    l.commands = r.texts(f("commands"), kMaxCommands);
    l.writeTimer = r.timer(f("writeTimer"));
    // The typing timer runs WriteSpeed ms, 1 ms for speeds of 0 and below.
    const std::int32_t typing = std::max<std::int32_t>(1, l.writeSpeed);
    // The interval must agree with the speed exactly: writeSpeed 30 demands 30 ms, while 0 or -5
    // demands 1 ms.
    CheckTimer(f("writeTimer"), l.writeTimer, h, typing, typing);
    l.commandTimer = r.timer(f("commandTimer"));
    CheckTimer(f("commandTimer"), l.commandTimer, h, 1, 1);
    l.display = r.pixels(f("display"));
    r.endSection();
    return l;
}

// What the bytes are, when they are not a state: a memory.bin or a
// kv5-memory document in the state's place is named as such.
QString NotAState(QByteArrayView bytes)
{
    // Size is the only mark looked at here, so other bytes of exactly this length get the same
    // message.
    if (bytes.size() == static_cast<qsizetype>(kMemoryFileSize))
        return QStringLiteral("is a memory file (the %1 bytes of a memory.bin), not a state").arg(kMemoryFileSize);
    QByteArrayView text = bytes;
    // Steps over a UTF-8 byte order mark, which would keep the tests below from matching the start
    // of the text.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    text = text.trimmed();
    // The CSV form begins with its format name, after a comma or a semicolon. For JSON an opening
    // brace must come first and the name within the first 4096 bytes; the min keeps first() inside
    // a shorter text.
    if (text.startsWith("format,kv5-memory/") || text.startsWith("format;kv5-memory/")
        || (text.startsWith("{") && text.first(std::min<qsizetype>(text.size(), 4096)).contains("kv5-memory/")))
        return QStringLiteral("is a kv5-memory document, not a state (kv5 memory import reads it)");
    return QStringLiteral("is not a KV5 state (it does not begin with the state file's signature)");
}

// Goes from the general to the particular, so that the first message is the most telling one. A
// foreign file is named before its size is judged, the version is settled before flags and length
// are given a meaning, and the checksum comes last, when the length has shown that the file is
// whole.
void CheckHeader(std::span<const std::uint8_t> b, QByteArrayView bytes)
{
    if (b.empty())
        Refuse({}, QStringLiteral("is empty, not a state"));
    // Compares only the bytes that are there: a file cut after 3 correct bytes goes on to be
    // called truncated instead of foreign.
    const std::size_t signatureBytes = std::min(b.size(), kSignature.size());
    if (!std::equal(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(signatureBytes), kSignature.begin()))
        Refuse({}, NotAState(bytes));
    if (b.size() < kHeaderSize + kChecksumSize)
        Refuse(QStringLiteral("header"),
               QStringLiteral("is cut off after %1 bytes: the file is truncated").arg(b.size()));
    const std::uint16_t version = LoadLE16(b.data() + 8);
    // Older versions from 1 up pass this function; only a number above kFormatVersion, or 0, is
    // refused.
    if (version > kFormatVersion)
        Refuse(QStringLiteral("header.version"),
               QStringLiteral("is %1: the state comes from a newer kv5, and this one reads version %2")
                   .arg(version)
                   .arg(kFormatVersion));
    if (version < 1)
        Refuse(QStringLiteral("header.version"), QStringLiteral("is 0, which no kv5 writes"));
    const std::uint16_t flags = LoadLE16(b.data() + 10);
    if (flags != 0)
        Refuse(QStringLiteral("header.flags"),
               QStringLiteral("is %1; version %2 defines none").arg(flags).arg(kFormatVersion));
    const std::uint32_t length = LoadLE32(b.data() + 12);
    // The stored length must equal the file's size. The two ways of missing it are told apart
    // because only the first means that the end was lost.
    if (length > b.size())
        Refuse(QStringLiteral("header.length"),
               QStringLiteral("is %1 bytes, but the file ends after %2: it is truncated").arg(length).arg(b.size()));
    if (length < b.size())
        Refuse(QStringLiteral("header.length"),
               QStringLiteral("is %1 bytes, but the file goes on to %2").arg(length).arg(b.size()));
    // The sum covers the header as well, so a changed version or length is noticed too. The size
    // check above keeps this subtraction from wrapping.
    const std::size_t body = b.size() - kChecksumSize;
    if (LoadLE32(b.data() + body) != Crc(b.first(body)))
        Refuse(QStringLiteral("checksum"), QStringLiteral("does not match the contents: the file is damaged"));
}

} // namespace

// Gives "a.state: controller.lState is 7, outside 1 to 5", or "a.state: is empty, not a state"
// when no field is named. Without a file name the text begins with "state".
QString StateError::message() const
{
    const QString where = file.isEmpty() ? QStringLiteral("state") : file;
    if (field.isEmpty())
        return QStringLiteral("%1: %2").arg(where, reason);
    return QStringLiteral("%1: %2 %3").arg(where, field, reason);
}

// Writes the sections in the order decodeState takes them, with zeros where the length and
// checksum go, and lets reseal fill those in from the finished bytes. It checks nothing itself:
// counts too large for their fields would be cut down silently, so encodeState looks at them
// first.
QByteArray encodeUnchecked(const UnitState& state)
{
    Writer w;
    w.bytes(kSignature);
    w.u16(kFormatVersion);
    w.u16(0);
    w.u32(0); // the length, below
    WriteHost(w, state.host);
    w.beginSection("MEMO");
    w.bytes(state.memory);
    w.endSection();
    WriteController(w, state.controller);
    WriteKeys(w, state.keys);
    WriteLcd(w, state.lcd);
    w.u32(0); // the checksum
    const std::vector<std::uint8_t>& out = w.out();
    QByteArray bytes(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
    reseal(bytes);
    return bytes;
}

void reseal(QByteArray& bytes)
{
    // Below 16 + 4 = 20 bytes the two fields have no room, and the bytes stay as they are.
    if (bytes.size() < static_cast<qsizetype>(kHeaderSize + kChecksumSize))
        return;
    auto* b = reinterpret_cast<std::uint8_t*>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    // The length must be stored before the sum is taken, because the sum covers it.
    StoreLE32(b + 12, static_cast<std::uint32_t>(size));
    StoreLE32(b + size - kChecksumSize, Crc(std::span(b, size - kChecksumSize)));
}

// Works in three stages: sizes that the format could not express are refused, the state is
// encoded, and the result is decoded again as a check. The caller's bytes are set only after all
// three, so an error leaves them untouched.
std::optional<StateError> encodeState(const UnitState& state, QByteArray& bytes)
{
    try {
        // Lengths that do not fit their fields would make a file that reads
        // as something else: refused before the read-back below.
        const auto fitsText = [](const QString& field, const QString& text) {
            if (text.size() > static_cast<qsizetype>(kMaxText))
                Refuse(field, QStringLiteral("is %1 characters long, more than its %2").arg(text.size()).arg(kMaxText));
        };
        const auto fitsList = [&](const char* list, const QStringList& texts, std::uint32_t limit) {
            if (static_cast<std::uint64_t>(texts.size()) > limit)
                Refuse(kLcd + QLatin1String(list),
                       QStringLiteral("holds %1 entries, more than its %2").arg(texts.size()).arg(limit));
            for (qsizetype i = 0; i < texts.size(); ++i)
                fitsText(kLcd + Indexed(list, i), texts[i]);
        };
        fitsList("lines", state.lcd.lines, kMaxRows);
        fitsList("commands", state.lcd.commands, kMaxCommands);
        fitsText(kLcd + QStringLiteral("typeText"), state.lcd.typeText);
        fitsText(kCtl + QStringLiteral("sLastTime"), state.controller.sLastTime);
        if (state.keys.pending.size() > kMaxPending)
            Refuse(
                kKeys + QStringLiteral("pending"),
                QStringLiteral("holds %1 entries, more than its %2").arg(state.keys.pending.size()).arg(kMaxPending));
        // Pointers spare a copy of the pictures. The images of charset and drawing are checked
        // whatever their kind, so one that will not be written must still match its width and
        // height.
        for (const auto& [name, pixels] :
             {std::pair{"display", &state.lcd.display}, std::pair{"charset.image", &state.lcd.charset.image},
              std::pair{"drawing.image", &state.lcd.drawing.image}}) {
            // Holds the sides to 0 to 4096, so that they fit their 16-bit fields and the product
            // below is taken of numbers that are not negative.
            CheckRange(kLcd + QLatin1String(name) + QStringLiteral(".width"), pixels->width, 0, kMaxImageSide);
            CheckRange(kLcd + QLatin1String(name) + QStringLiteral(".height"), pixels->height, 0, kMaxImageSide);
            // The file stores width and height but no pixel count. With 39 pixels for a 10 x 4
            // picture the reader would expect data for 40 and refuse it.
            if (pixels->argb.size()
                != static_cast<std::size_t>(pixels->width) * static_cast<std::size_t>(pixels->height))
                Refuse(kLcd + QLatin1String(name),
                       QStringLiteral("holds %1 pixels, not its width times its height").arg(pixels->argb.size()));
        }
    } catch (const Refusal& refusal) {
        // The file stays empty here, as this function knows of none; saveStateFile adds the path.
        return StateError{{}, refusal.field, refusal.reason};
    }
    QByteArray out = encodeUnchecked(state);
    // Every value out of its range is refused as the reader refuses it.
    UnitState check;
    // One set of range rules thus serves both directions: a state that the reader would turn down
    // is reported now, not when the saved file is needed. The decoded copy is dropped.
    if (auto error = decodeState(out, {}, check))
        return error;
    bytes = std::move(out);
    return std::nullopt;
}

std::optional<StateError> decodeState(QByteArrayView bytes, const QString& file, UnitState& state)
{
    const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<std::size_t>(bytes.size()));
    try {
        // Comes before the header check, so the checksum is not computed over an input beyond the
        // limit.
        if (bytes.size() > kMaxFileSize)
            Refuse({}, QStringLiteral("is longer than the limit of %1 bytes").arg(kMaxFileSize));
        CheckHeader(b, bytes);
        // Leaves the checksum out of the reader's view, which makes the end of the last section
        // the end of its input. CheckHeader has assured at least 20 bytes, so the size cannot
        // wrap.
        Reader r(b.first(b.size() - kChecksumSize));
        // The header has been checked already; this only moves the position past it.
        r.take(QStringLiteral("header"), kHeaderSize);
        // Collects the sections apart from the caller's state, which is assigned after the last
        // check. A refusal halfway therefore changes nothing there.
        UnitState read;
        read.host = ReadHost(r);
        r.beginSection("MEMO");
        const std::uint8_t* memory = r.take(QStringLiteral("memory"), kMemoryFileSize);
        // Copied out because the pointer leads into the input, which the state may outlive.
        std::copy_n(memory, kMemoryFileSize, read.memory.begin());
        r.endSection();
        read.controller = ReadController(r, read.host);
        read.keys = ReadKeys(r, read.host);
        read.lcd = ReadLcd(r, read.host);
        // Nothing may follow the last section but the checksum.
        if (!r.atEnd())
            Refuse(QStringLiteral("sections"), QStringLiteral("are followed by bytes that belong to none"));
        state = std::move(read);
    } catch (const Refusal& refusal) {
        return StateError{file, refusal.field, refusal.reason};
    }
    return std::nullopt;
}

std::optional<StateError> saveStateFile(const QString& path, const UnitState& state)
{
    QByteArray bytes;
    // Encoding comes first, so a state that is refused never reaches the output file.
    if (auto error = encodeState(state, bytes)) {
        error->file = path;
        return error;
    }
    const auto failure = WriteOutputFile(
        QFile::encodeName(path).toStdString(),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    // A failure to write concerns the file and not a field of the state, so the field stays empty.
    if (failure)
        return StateError{path, {}, QString::fromLocal8Bit(FailureReason(*failure))};
    return std::nullopt;
}

std::optional<StateError> loadStateFile(const QString& path, UnitState& state)
{
    // "-" is taken as standard input, for which ReadWholeFile gets an empty path. Messages then
    // say "standard input" instead of the dash.
    const bool standardInput = path == QLatin1String("-");
    const QString name = standardInput ? QStringLiteral("standard input") : path;
    std::string bytes;
    if (const auto failure = ReadWholeFile(standardInput ? std::string() : QFile::encodeName(path).toStdString(), 0,
                                           static_cast<std::size_t>(kMaxFileSize), bytes))
        return StateError{name, {}, QString::fromLocal8Bit(FailureReason(*failure))};
    return decodeState(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), name, state);
}

} // namespace kv5::state
