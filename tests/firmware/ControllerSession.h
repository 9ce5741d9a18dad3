#pragma once
// A whole firmware session on the virtual clock: an LCD of 50 x 8 cells, the
// controller started as the window starts it, a temporary working directory,
// and presses scheduled on the virtual clock.

#include "firmware/Kv5Controller.h"
#include "firmware/LiveUnit.h"
#include "host/VirtualHost.h"
#include "lcd/LcdModel.h"
#include "support/KeyScript.h"
#include "support/TempWorkingDir.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace kv5::testing {

inline constexpr int kCols = 50;

// The text `s` written from column 1 of a blank row.
inline QString Padded(const QString& s) { return s.leftJustified(kCols, QLatin1Char(' ')); }

// The text `s` centred in a blank row (the odd column goes to the right).
inline QString Centred(const QString& s)
{
    const int h = (kCols - static_cast<int>(s.size())) / 2;
    return Padded(QString(h, QLatin1Char(' ')) + s);
}

// A soft-key row: label k at column (k - 1) * 13 + 1; empty labels are blank.
inline QString SoftKeyRow(const QStringList& labels)
{
    QString row(kCols, QLatin1Char(' '));
    for (int k = 0; k < labels.size(); ++k)
        row.replace(k * 13, static_cast<int>(labels[k].size()), labels[k]);
    return row;
}


// A memory.bin image: 4976 bytes, zero but for the bytes poked into it.
struct Poke {
    int offset;
    QByteArray bytes;
};

inline QByteArray MemoryImage(const std::vector<Poke>& pokes = {})
{
    QByteArray image(static_cast<int>(kMemoryFileSize), '\0');
    for (const Poke& p : pokes)
        image.replace(p.offset, static_cast<int>(p.bytes.size()), p.bytes);
    return image;
}

inline int AssignmentOffset(int room, int day) { return ((day - 1) * 8 + (room - 1)) * 4; }
inline int SlotOffset(int program, int slot) { return 224 + ((slot - 1) * 99 + (program - 1)) * 6; }

// A session from A1: an optional memory.bin, the keys pressed ("s1 l1 s3":
// s short, l long, then the button), the screen and the rows it leaves.
struct KeyCase {
    const char* name;
    const char* keys;
    std::int32_t state;
    std::vector<std::pair<int, QString>> rows;
    std::vector<Poke> memory = {}; // none: no memory.bin
};

inline void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ControllerSession : public ::testing::Test {
protected:
    explicit ControllerSession(QTime start = QTime(12, 0, 0)) : host(start)
    {
        // The window's start-up, up to the main loop; the working directory
        // holds no memory.bin yet.
        unit.startUp();
    }

    // Start-up with a memory.bin of these bytes in the working directory.
    void StartWithMemory(const QByteArray& bytes)
    {
        dir.write(QStringLiteral("memory.bin"), bytes);
        ctl.StartUp();
    }

    // Presses button k at `downMs` and releases it holdMs later; returns the
    // time for the next press. The release is delivered by a timer started
    // right after the press, so a release that falls due at the same instant
    // as the long-press timer comes after it: a button held for exactly one
    // second has been held one second.
    std::int64_t Press(int k, std::int64_t downMs, int holdMs)
    {
        m_releases.push_back(host.createTimer());
        HostTimer* release = m_releases.back().get();
        release->setInterval(holdMs);
        release->setHandler([this, release, k] {
            release->setEnabled(false);
            ctl.cmdT_MouseUp(k);
        });
        host.at(downMs, [this, release, k] {
            ctl.cmdT_MouseDown(k);
            release->setEnabled(true);
        });
        return downMs + holdMs + kGapMs;
    }

    // Schedules presses written as "s1 l1 s3": s short, l long, then the
    // button. Returns the time after the last one.
    std::int64_t Keys(const char* script, std::int64_t fromMs = 100)
    {
        return ScheduleKeys(script, fromMs,
                            [this](int k, std::int64_t downMs, int holdMs) { Press(k, downMs, holdMs); });
    }

    // Runs the main loop until virtual time endMs.
    void RunUntil(std::int64_t endMs)
    {
        host.endAt(endMs);
        host.runUntilEnded([this] { ctl.RunMainLoop(); });
    }

    QString Row(int r) const { return lcd.RowText(r); }
    void RunKeyCase(const KeyCase& c)
    {
        if (!c.memory.empty())
            StartWithMemory(MemoryImage(c.memory));
        EXPECT_NO_THROW(RunUntil(Keys(c.keys) + 10));
        EXPECT_EQ(ctl.lState, c.state);
        ExpectRows(c.rows);
    }

    // Each listed row holds its text written from column 1 of a blank row.
    void ExpectRows(const std::vector<std::pair<int, QString>>& rows) const
    {
        for (const auto& [row, text] : rows)
            EXPECT_EQ(Row(row), Padded(text)) << "row " << row << " of\n" << Screen();
    }
    std::string Screen() const { return lcd.ScreenText().toStdString(); }

    VirtualEventHost host;
    TempWorkingDir dir;
    LiveUnit unit{host, Kv5Unit::MemoryFilePath{QString(kDefaultMemoryFile)}};
    LcdModel& lcd = unit.lcd();
    Kv5Controller& ctl = unit.controller();

private:
    std::vector<std::unique_ptr<HostTimer>> m_releases;
};

} // namespace kv5::testing
