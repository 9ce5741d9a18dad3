// The state file: every field comes back as it was written, the documented
// layout holds, and every kind of bad file is refused by the file and the
// field, leaving the state it was read into untouched.
#include "state/StateFile.h"
#include "state/internal/StateCodec.h"

#include "memory/MemoryFile.h"
#include "support/TempWorkingDir.h"

#include <QFile>
#include <QtEndian>

#include <functional>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace kv5::state {
namespace {

// A state with something other than its default in every field: a B3
// session mid-typing with commands queued, a key held, a picture of its own.
UnitState Busy()
{
    UnitState s;
    ProgramMemory m;
    // The assignments and slots include the highest indexes the tests use, room 8 with day 7 and
    // program 99 with slot 8, so a slip at the end of a table would show.
    m.lAssignment(2, 3) = 5;
    m.lAssignment(8, 7) = -150; // a damaged memory's value survives as it is
    m.tSlots(1, 2) = {7, 15, 21, -1};
    m.tSlots(99, 8) = {23, 59, 50, 1};
    s.memory = Encode(m);

    s.host.clock = HostState::Clock::Virtual;
    // The reference for the times below: a running timer may be due at most its interval after
    // nowMs, and lastDownMs may not lie after it. Moving this value means moving those too, along
    // with the limits quoted in the refusal table.
    s.host.nowMs = 612345;
    s.host.clockEpochMs = 946900000123;
    s.host.utcOffsetSeconds = 3600;
    // No timer may carry a higher order than this. The highest one used below is 76, and the table
    // tries 78 as the first value past the limit.
    s.host.timerOrder = 77;

    ControllerState& c = s.controller;
    c.lState = 4;
    c.lKeyUp = 3;
    c.lLastKey = 2;
    // True is stored as -1 in these Boolean fields; the table shows that a 1 is refused.
    c.bLongPress = -1;
    c.lRoom = 2;
    c.lDay = 3;
    c.lProgram = 5;
    c.lSlot = 2;
    c.lTemperature = -7;
    c.bytHour = 7;
    c.bytMinute = 15;
    c.bRefresh = -1;
    c.runningScreen = 4;
    c.inScreen = true;
    c.sLastTime = QStringLiteral("23:59:58");
    c.lastSecond = 86398;
    c.bColon = -1;
    // The values are enabled, intervalMs, dueMs and order. With nowMs 612345 and an interval of
    // 1000 the latest valid moment is 613345, so 612900 fits.
    c.longPressTimer = {true, 1000, 612900, 76};

    s.keys = {0b0010, 612300, {}};
    // Each pending input needs its timer on and due within its interval. The first one sits
    // exactly on the limit: 612345 + 45 = 612390.
    s.keys.pending = {{PendingInput::Kind::KeyUp, 2, 0, {true, 45, 612390, 70}},
                      {PendingInput::Kind::Press, 4, 1500, {true, 100, 612400, 71}},
                      {PendingInput::Kind::Reset, 0, 0, {true, 1, 612346, 72}}};

    LcdState& l = s.lcd;
    l.autoSize = -1;
    l.mode = 7;
    l.scrollable = 0;
    l.totalCols = 50;
    l.totalRows = 8;
    l.writeSpeed = 30;
    l.designMode = true;
    l.charset = {PictureState::Kind::Resource, 101, {}};
    // Six pixels for 3 by 2, with opaque, half transparent and fully transparent values, so that
    // losing the alpha channel would be noticed.
    l.drawing = {PictureState::Kind::Image, 0, {3, 2, {0xFF000000, 0xFF112233, 0x80FFFFFF, 1, 2, 3}}};
    l.drawingWidth = 3;
    l.drawingHeight = 2;
    // Eight lines of 50 characters agree with totalRows and totalCols above, and a different
    // letter in each line reveals swapped rows.
    for (int r = 0; r < 8; ++r)
        l.lines << QString(50, QChar(u'a' + r));
    l.lines[3] = QString(50, QChar(0xD800)); // a lone surrogate is kept as it is
    // Negative rows are valid here; the table tests the upper limit, where 9 is refused for a grid
    // of 8 rows.
    l.cursorRow = -3;
    l.typeText = QStringLiteral("  Casovy usek: 2");
    l.typePos = 5;
    l.typeEnd = 17;
    l.typeRow = 4;
    l.commands = {QStringLiteral("0\u00FFtext\u00FE0\u00FE5\u00FE1"), QStringLiteral("2\u00FF"), QString()};
    l.writeTimer = {true, 30, 612360, 75};
    l.commandTimer = {false, 1, 12, 3};
    l.display.width = 301;
    l.display.height = 72;
    // Two colours only, so this picture takes the path for at most 256 colours;
    // EveryFieldReadsBackAsWritten covers the other one with a picture of its own.
    for (int i = 0; i < 301 * 72; ++i)
        l.display.argb.push_back(i % 7 == 0 ? 0xFF000000u : 0xFF9FB4C8u);
    return s;
}

QByteArray Encoded(const UnitState& s)
{
    QByteArray bytes;
    // A failure is recorded without stopping the test. As encodeState leaves its output alone when
    // it refuses a state, the caller then gets an empty array.
    const auto error = encodeState(s, bytes);
    EXPECT_FALSE(error) << error->message().toStdString();
    return bytes;
}

// Whether byte `i` of a state file belongs to a length (the file's, a
// section's): a longer field changes those first.
bool InLength(const QByteArray& b, qsizetype i)
{
    // The four bytes of the file's length. The signature, the version and the flags come before
    // them, and the first section starts at 16.
    if (i >= 12 && i < 16)
        return true;
    // A section is a 4-byte tag, a 4-byte little-endian length and its content. The last four
    // bytes of the file are the checksum, so the walk stops before them.
    for (qsizetype at = 16; at + 8 <= b.size() - 4;) {
        if (i >= at + 4 && i < at + 8)
            return true;
        // The length does not count the 8 bytes of tag and length: HOST at 16 holds 29 bytes, so
        // the next section starts at 16 + 8 + 29 = 53.
        at += 8 + static_cast<qsizetype>(qFromLittleEndian<quint32>(b.constData() + at + 4));
    }
    return false;
}

// Where a field lies: the first byte, lengths aside, in which the file of a
// state with that field changed differs from the file of Busy().
qsizetype OffsetOf(const std::function<void(UnitState&)>& change)
{
    UnitState s = Busy();
    // The change must alter the lowest byte of the field, because numbers are stored low byte
    // first. If just a higher byte differed, the offset found would lie inside the field and a
    // patch there would hit its neighbour.
    change(s);
    // The unchecked encoder is needed since a change may make the state invalid, such as a charset
    // resource of 102; encodeState could refuse it and there would be no second file to compare.
    const QByteArray a = encodeUnchecked(Busy());
    const QByteArray b = encodeUnchecked(s);
    qsizetype i = 0;
    // Lengths are skipped because a changed text or list alters its section's length, which lies
    // before the field itself.
    while (i < a.size() && i < b.size() && (a[i] == b[i] || InLength(a, i)))
        ++i;
    // Reaching the end means that the change had no effect on the file, for instance because it
    // set the value that Busy() already has.
    EXPECT_LT(i, a.size());
    return i;
}

void Put(QByteArray& b, qsizetype at, std::uint64_t value, int width)
{
    // Low byte first, as the file stores its numbers. The bytes are overwritten in place, so the
    // file keeps its size and later offsets stay valid.
    for (int i = 0; i < width; ++i)
        b[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(StateFile, EveryFieldReadsBackAsWritten)
{
    for (const UnitState& written : {Busy(), UnitState{}}) {
        UnitState read;
        read.controller.lRoom = 8; // changed by a successful read
        const auto error = decodeState(Encoded(written), QStringLiteral("a.kv5state"), read);
        ASSERT_FALSE(error) << error->message().toStdString();
        EXPECT_EQ(read, written);
    }
    // More than 256 colours go as they are, and still come back.
    UnitState many = Busy();
    // The multiplier is odd, so the products cut to 32 bits are all distinct: 301 * 72 = 21672
    // different colours, far beyond 256.
    for (std::size_t i = 0; i < many.lcd.display.argb.size(); ++i)
        many.lcd.display.argb[i] = static_cast<std::uint32_t>(i * 2654435761u);
    UnitState read;
    ASSERT_FALSE(decodeState(Encoded(many), {}, read));
    EXPECT_EQ(read.lcd.display, many.lcd.display);
}

TEST(StateFile, HoldsTheMemoryImageByteForByteWhereDocumented)
{
    const QByteArray b = Encoded(Busy());
    EXPECT_EQ(b.left(8), QByteArray("\x89KV5\r\n\x1a\n", 8));
    EXPECT_EQ(b[8], 1); // version 1
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(b.mid(16, 4), "HOST");
    EXPECT_EQ(b.mid(53, 4), "MEMO");
    // The offsets follow from the section sizes: MEMO's tag at 53 plus 8 bytes puts the image at
    // 61, and its 4976 bytes end where CTRL begins, at 5037.
    const MemoryImage memory = Busy().memory;
    EXPECT_EQ(b.mid(61, static_cast<qsizetype>(kMemoryFileSize)),
              QByteArray(reinterpret_cast<const char*>(memory.data()), static_cast<qsizetype>(memory.size())));
    EXPECT_EQ(b.mid(61 + 4976, 4), "CTRL");
    // A whole session's state stays small.
    EXPECT_LE(b.size(), 16 * 1024);
}

struct Hostile {
    const char* name;
    // A function rather than the bytes themselves, because the table is built before the tests
    // run; the expectations inside Encoded and OffsetOf are then reported by the case that needs
    // them.
    std::function<QByteArray()> bytes;
    const char* field;  // as the refusal names it; "" for the file as a whole
    const char* reason; // a part of the reason
};

// GoogleTest finds this by argument type and prints the case's name with it; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

// Busy()'s file with `width` bytes at `at` set to `value`, sealed again or not.
std::function<QByteArray()> Patched(qsizetype at, std::uint64_t value, int width, bool sealed)
{
    // The captures are copies, since the function runs long after Patched has returned.
    return [=] {
        QByteArray b = Encoded(Busy());
        Put(b, at, value, width);
        // Without a new seal the checksum would be what fails, and the check of the field would
        // never be reached. The header cases go unsealed and still expect their own field, so the
        // header has to be judged before the checksum.
        if (sealed)
            reseal(b);
        return b;
    };
}

// A field of Busy()'s file set to `value` (`width` bytes), the file sealed again.
std::function<QByteArray()> WithField(std::function<void(UnitState&)> locate, std::uint64_t value, int width)
{
    // The change in `locate` only serves to find the field and its value is never tested: the
    // ScreenNumber case sets lState to 3 so that it differs from Busy()'s 4, then writes 6.
    return [=] { return Patched(OffsetOf(locate), value, width, true)(); };
}

QByteArray MemoryDocument()
{
    // A byte order mark and CRLF line ends, both of which the recognition has to cope with. The
    // literal is split after the mark because the f of "format" is a hex digit and would be taken
    // into the \xBF escape.
    return QByteArray("\xEF\xBB\xBF"
                      "format,kv5-memory/1\r\n\r\nroom,Pondeli,Utery,Streda,Ctvrtek,Patek,Sobota,Nedele\r\n");
}

class HostileState : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileState, IsRefusedByFileAndFieldAndChangesNothing)
{
    const Hostile& c = GetParam();
    UnitState target = Busy();
    // Room 6 differs from the 2 in the patched files, so a reader that filled the target before it
    // found a late fault, such as one in the display, would be caught by the last comparison.
    target.controller.lRoom = 6;
    const UnitState before = target;
    const auto error = decodeState(c.bytes(), QStringLiteral("/tmp/x.kv5state"), target);
    // The checks below dereference the error, so the test must stop here if there is none.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->field, QString::fromLatin1(c.field)) << error->message().toStdString();
    EXPECT_TRUE(error->reason.contains(QString::fromLatin1(c.reason))) << error->message().toStdString();
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("/tmp/x.kv5state: "))) << error->message().toStdString();
    EXPECT_EQ(target, before);
}

using S = UnitState;

// The field cases rely on the rest of Busy() being valid, and many expected reasons quote limits
// that come from its values. The 613345 of TimerDueTooLate, for example, is its nowMs of 612345
// plus the interval of 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileState,
    ::testing::Values(
        // Not a state at all.
        Hostile{"Empty", [] { return QByteArray(); }, "", "is empty"},
        Hostile{"MemoryBin", [] { return QByteArray(4976, '\0'); }, "", "memory file"},
        Hostile{"MemoryBinWithData",
                [] {
                    // An image with data in it shows that a memory file is not recognised just by
                    // being all zeros.
                    const MemoryImage m = Busy().memory;
                    return QByteArray(reinterpret_cast<const char*>(m.data()), 4976);
                },
                "", "memory file"},
        Hostile{"MemoryDocumentCsv", MemoryDocument, "", "kv5-memory document"},
        Hostile{"MemoryDocumentJson",
                [] { return QByteArray("  {\"format\": \"kv5-memory/1\", \"assignments\": []}"); }, "",
                "kv5-memory document"},
        Hostile{"OtherFile", [] { return QByteArray("\x89PNG\r\n\x1a\n0000000000000000", 24); }, "",
                "signature"},
        // Cut short, or longer than it says.
        Hostile{"TruncatedInHeader", [] { return Encoded(Busy()).left(11); }, "header", "truncated"},
        Hostile{"TruncatedInMemory", [] { return Encoded(Busy()).left(3000); }, "header.length",
                "truncated"},
        Hostile{"TruncatedByOneByte", [] { return Encoded(Busy()).chopped(1); }, "header.length",
                "truncated"},
        Hostile{"BytesAfterTheEnd", [] { return Encoded(Busy()) + "x"; }, "header.length", "goes on"},
        // Versions and damage.
        Hostile{"NewerVersion", Patched(8, 2, 2, false), "header.version", "newer kv5"},
        Hostile{"VersionZero", Patched(8, 0, 2, false), "header.version", "no kv5"},
        Hostile{"Flags", Patched(10, 1, 2, false), "header.flags", "defines none"},
        Hostile{"OneBitFlipped",
                [] {
                    QByteArray b = Encoded(Busy());
                    // Byte 1000 lies in the memory image, which spans 61 to 5036. The size and the
                    // sections stay intact, and without a new seal the stored checksum no longer
                    // matches.
                    b[1000] = static_cast<char>(b[1000] ^ 4);
                    return b;
                },
                "checksum", "damaged"},
        // Sections out of shape (sealed, so that the checksum holds).
        Hostile{"SectionMissing",
                [] {
                    QByteArray b = Encoded(Busy());
                    // The false tag has the same length, so nothing moves and the complaint must
                    // be about the absent MEMO.
                    b.replace(53, 4, "MEMX");
                    reseal(b);
                    return b;
                },
                "section MEMO", "missing"},
        Hostile{"SectionPastTheEnd", Patched(57, 0xFFFFFFF0u, 4, true), "section MEMO", "past the end"},
        // HOST claims the first byte of MEMO's tag.
        Hostile{"SectionTooLong", Patched(20, 38, 4, true), "section HOST", "after its last field"},
        Hostile{"BytesAfterTheSections",
                [] {
                    QByteArray b = Encoded(Busy());
                    // The two bytes go in front of the checksum and are too few for a section's
                    // 8-byte head. The refusal is expected from the sections, not from
                    // header.length, so reseal has to renew the file's length as well as the
                    // checksum.
                    b.insert(b.size() - 4, "zz");
                    reseal(b);
                    return b;
                },
                "sections", "belong to none"},
        // Values out of range.
        Hostile{"ScreenNumber", WithField([](S& s) { s.controller.lState = 3; }, 6, 4), "controller.lState",
                "is 6, outside 1 to 5"},
        Hostile{"Room", WithField([](S& s) { s.controller.lRoom = 3; }, 9, 4), "controller.lRoom", "is 9"},
        Hostile{"KeyReleased", WithField([](S& s) { s.controller.lKeyUp = 1; }, 5, 4), "controller.lKeyUp",
                "outside 0 to 4"},
        Hostile{"Boolean", WithField([](S& s) { s.controller.bLongPress = 0; }, 1, 2),
                "controller.bLongPress", "not a Boolean"},
        Hostile{"SlotEditorWithoutProgram", WithField([](S& s) { s.controller.lProgram = 6; }, 0, 4),
                "controller.lProgram", "outside 1 to 99"},
        Hostile{"NoScreenStarted", WithField([](S& s) { s.controller.runningScreen = 3; }, 0, 4),
                "controller.inScreen", "no screen runs"},
        Hostile{"TimeText",
                WithField([](S& s) { s.controller.sLastTime = QStringLiteral("13:59:58"); }, '6', 2),
                "controller.sLastTime", "not a time of day"},
        Hostile{"LongPressInterval",
                WithField([](S& s) { s.controller.longPressTimer.intervalMs = 1001; }, 999, 4),
                "controller.longPressTimer.intervalMs", "is 999"},
        Hostile{"TimerDueTooLate",
                WithField([](S& s) { s.controller.longPressTimer.dueMs = 612901; }, 99999999, 8),
                "controller.longPressTimer.dueMs", "outside 0 to 613345"},
        Hostile{"TimerStartedAfterTheHost",
                WithField([](S& s) { s.controller.longPressTimer.order = 2; }, 78, 8),
                "controller.longPressTimer.order", "after the host's last"},
        Hostile{"HeldKeys", WithField([](S& s) { s.keys.held = 3; }, 16, 1), "keys.held", "is 16"},
        Hostile{"PendingKey", WithField([](S& s) { s.keys.pending[0].key = 3; }, 5, 1), "keys.pending[0].key",
                "outside 1 to 4"},
        Hostile{"PendingKind", WithField([](S& s) { s.keys.pending[2].kind = PendingInput::Kind::KeyDown; }, 9, 1),
                "keys.pending[2].kind", "is 9"},
        Hostile{"PendingInputWithoutTimer",
                WithField([](S& s) { s.keys.pending[1].timer.enabled = false; }, 0, 1),
                "keys.pending[1].timer.enabled", "timer on"},
        Hostile{"HugePendingList", WithField([](S& s) { s.keys.pending.pop_back(); }, 0x10000, 4),
                "keys.pending", "more than its 65535"},
        Hostile{"KeyDownInTheFuture", WithField([](S& s) { s.keys.lastDownMs = 1; }, 612346, 8),
                "keys.lastDownMs", "outside -1 to 612345"},
        Hostile{"ClockOutOfRange", WithField([](S& s) { s.host.clockEpochMs = 1; }, std::uint64_t(1) << 62, 8),
                "host.clockEpochMs", "is 4611686018427387904"},
        Hostile{"Zone", WithField([](S& s) { s.host.utcOffsetSeconds = 1; }, 20 * 3600, 4),
                "host.utcOffsetSeconds", "is 72000"},
        Hostile{"GridWidth", WithField([](S& s) { s.lcd.totalCols = 49; }, 0, 2), "lcd.totalCols",
                "is 0"},
        Hostile{"CursorBelowTheGrid", WithField([](S& s) { s.lcd.cursorRow = 1; }, 9, 2), "lcd.cursorRow",
                "to 8"},
        Hostile{"TypingInterval", WithField([](S& s) { s.lcd.writeTimer.intervalMs = 31; }, 5, 4),
                "lcd.writeTimer.intervalMs", "is 5, outside 30 to 30"},
        Hostile{"Resource",
                WithField([](S& s) { s.lcd.charset.resource = 102; }, 103, 2), "lcd.charset.resource",
                "not a bitmap resource"},
        Hostile{"PictureKind", WithField([](S& s) { s.lcd.drawing.kind = PictureState::Kind::Empty; }, 4, 1),
                "lcd.drawing.kind", "is 4"},
        // Hostile sizes: every length is checked before anything is made.
        Hostile{"HugeCommandList",
                WithField([](S& s) { s.lcd.commands.append(QString()); }, 0xFFFFFFFFu, 4), "lcd.commands",
                "more than its 65535"},
        Hostile{"CommandListLongerThanTheFile",
                WithField([](S& s) { s.lcd.commands.append(QString()); }, 60000, 4), "lcd.commands",
                "more than the rest of section LCD can"},
        Hostile{"TextPastTheSection",
                WithField([](S& s) { s.lcd.typeText = QStringLiteral("x"); }, 0xFFFF, 2),
                "lcd.typeText", "cut off"},
        Hostile{"PictureTooLarge",
                WithField([](S& s) { s.lcd.display.width = 302; s.lcd.display.argb.resize(302 * 72); }, 5000, 2),
                "lcd.display.width", "is 5000"},
        Hostile{"PixelsInflateToMore",
                [] {
                    // 4096 x 1024 pixels claimed for the data of 301 x 72: the
                    // reader stops at what the picture's size allows.
                    QByteArray b = Encoded(Busy());
                    // The pixel list grows along with the width, so that the two still agree when
                    // the changed state is encoded.
                    const qsizetype at = OffsetOf([](S& s) { s.lcd.display.width = 302; s.lcd.display.argb.resize(302 * 72); });
                    Put(b, at, 4096, 2);
                    // The height follows the two bytes of the width. Both numbers pass their range
                    // checks, so it is the pixel data that gives the file away: 4194304 pixels
                    // claimed, 21672 present.
                    Put(b, at + 2, 1024, 2);
                    reseal(b);
                    return b;
                },
                "lcd.display.data", "pixels it should hold"}));

class StateFiles : public ::testing::Test {
protected:
    // The tests give plain relative names to the save and load functions and to this object alike,
    // so both must work in the same directory.
    TempWorkingDir dir;
};

TEST_F(StateFiles, SaveReplacesTheFileWholeAndLoadReadsItBack)
{
    dir.write(QStringLiteral("a.kv5state"), "old");
    ASSERT_FALSE(saveStateFile(QStringLiteral("a.kv5state"), Busy()));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("a.kv5state")}); // no temporary file left
    // Saving adds nothing to what encodeState delivers, and encoding the same state twice must
    // give the same bytes.
    EXPECT_EQ(dir.read(QStringLiteral("a.kv5state")), Encoded(Busy()));
    UnitState read;
    ASSERT_FALSE(loadStateFile(QStringLiteral("a.kv5state"), read));
    EXPECT_EQ(read, Busy());
}

struct FileCase {
    const char* name;
    // Prepares the directory before the call, so that the refusal comes from what lies at the name
    // s.kv5state.
    std::function<void(const TempWorkingDir&)> make;
    bool save; // saving, else loading
    const char* reason;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// StateFiles already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StateFileRefusal : public StateFiles, public ::testing::WithParamInterface<FileCase> {};

TEST_P(StateFileRefusal, NamesTheFileAndTheReason)
{
    GetParam().make(dir);
    UnitState state = Busy();
    const auto error = GetParam().save ? saveStateFile(QStringLiteral("s.kv5state"), state)
                                       : loadStateFile(QStringLiteral("s.kv5state"), state);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, QStringLiteral("s.kv5state"));
    EXPECT_TRUE(error->reason.contains(QString::fromLatin1(GetParam().reason))) << error->message().toStdString();
    // Holds for both directions: a refused load must not touch the state, and saving must not
    // alter what it writes.
    EXPECT_EQ(state, Busy());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFileRefusal,
    ::testing::Values(FileCase{"LoadMissing", [](const TempWorkingDir&) {}, false, "No such file"},
                      FileCase{"LoadDirectory",
                               [](const TempWorkingDir& d) { QDir(d.path()).mkdir(QStringLiteral("s.kv5state")); },
                               false, "is a directory"},
                      FileCase{"LoadTooLarge",
                               [](const TempWorkingDir& d) {
                                   // One byte over the limit. The content is no state either, so
                                   // the expected reason shows that the size is judged first.
                                   d.write(QStringLiteral("s.kv5state"), QByteArray(kMaxFileSize + 1, 'x'));
                               },
                               false, "longer than"},
                      FileCase{"SaveOverDirectory",
                               [](const TempWorkingDir& d) { QDir(d.path()).mkdir(QStringLiteral("s.kv5state")); },
                               true, "is a directory"}));

TEST(StateFile, WriterRefusesWhatTheReaderWould)
{
    UnitState s = Busy();
    // A text's length takes two bytes in the file, at most 65535. Written unchecked, 70000 would
    // wrap round to 4464 and the reader would lose its place.
    s.lcd.lines[2] = QString(70000, QLatin1Char('x'));
    // Filled beforehand to show that a refused state leaves the caller's buffer as it was.
    QByteArray bytes = "untouched";
    auto error = encodeState(s, bytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->field, QStringLiteral("lcd.lines[2]"));
    EXPECT_EQ(bytes, "untouched");
    s = Busy();
    s.controller.lRoom = 0;
    error = encodeState(s, bytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->field, QStringLiteral("controller.lRoom"));
}

} // namespace
} // namespace kv5::state
