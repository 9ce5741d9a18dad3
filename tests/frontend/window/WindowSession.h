#pragma once
// The real emulator window on the virtual clock: frmKv5 created as main.cpp
// creates it (shutdown signals included), run by Form_Load inside the
// virtual host until the program ends, and driven by mouse events on its real
// buttons, delivered through its window as the platform delivers them.

#include "firmware/Kv5Controller.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "frontend/window/KeyButton.h"
#include "frontend/window/ValuesTextBox.h"
#include "frontend/window/frmKv5.h"
#include "host/EventHost.h"
#include "host/ShutdownSignals.h"
#include "host/VirtualHost.h"
#include "support/KeyScript.h"
#include "support/TempWorkingDir.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kv5::windowtest {

using kv5::testing::kGapMs;
using kv5::testing::kLongMs;
using kv5::testing::kShortMs;
// Ends a session that no scripted close ended; its status tells it apart.
inline constexpr std::int64_t kSafetyStopMs = 600000;
inline constexpr int kSafetyStopStatus = 99;

inline const char* const kMemoryFile = "memory.bin";


inline int AssignmentOffset(int room, int day) { return ((day - 1) * 8 + (room - 1)) * 4; }
inline int SlotOffset(int program, int slot) { return 224 + ((slot - 1) * 99 + (program - 1)) * 6; }

// 4976 zero bytes with program `program` assigned to (room, day).
inline QByteArray MemoryWithAssignment(int room, int day, int program)
{
    QByteArray image(static_cast<int>(kMemoryFileSize), '\0');
    image[AssignmentOffset(room, day)] = static_cast<char>(program);
    return image;
}

// The panel text with every selection value at its start-up value; the last
// key is the one thing a reset keeps.
inline QString StartUpPanelText(const QString& lastKey)
{
    return QStringLiteral("Stav: A1\r\n"
                          "Poslední zmáč. tlač.: %1\r\n"
                          "Dlouhý stisk: NE\r\n"
                          "Mistnost (A): 1\r\n"
                          "Den (D): 1\r\n"
                          "Program (P): 0\r\n"
                          "Casový úsek (C): 1\r\n"
                          "Teplota (T): 0\r\n"
                          "Hodiny (H): 0\r\n"
                          "Minuty (M): 0\r\n")
        .arg(lastKey);
}

class WindowSession : public ::testing::Test {
protected:
    // Creates the window as main.cpp does. Tests that bring a memory.bin
    // write it first.
    frmKv5& Form()
    {
        if (!form) {
            form = std::make_unique<frmKv5>(host);
            shutdownSignals = CloseOnShutdownSignals(*form);
        }
        return *form;
    }

    // Runs the program from Form_Load until it ends; returns the exit status.
    int Run()
    {
        Form();
        host.endAt(kSafetyStopMs, kSafetyStopStatus);
        return host.runUntilEnded([this] { form->Form_Load(); });
    }

    void CloseAt(std::int64_t ms)
    {
        host.at(ms, [this] { form->close(); });
    }

    // The centre of a control in its window's coordinates.
    QPoint CentreOf(QWidget& w) const { return w.mapTo(w.window(), w.rect().center()); }
    QWindow* Window() const { return form->windowHandle(); }

    // Mouse button `button` goes down over `w` at `downMs` and up over
    // `releaseOver` (the same control when null) holdMs later. Returns the
    // time for the next press.
    std::int64_t Press(QWidget& w, std::int64_t downMs, int holdMs, Qt::MouseButton button = Qt::LeftButton,
                       QWidget* releaseOver = nullptr)
    {
        QWidget* up = releaseOver ? releaseOver : &w;
        host.at(downMs, [this, &w, button] { QTest::mousePress(Window(), button, {}, CentreOf(w)); });
        host.at(downMs + holdMs, [this, up, button] { QTest::mouseRelease(Window(), button, {}, CentreOf(*up)); });
        return downMs + holdMs + kGapMs;
    }

    // Presses written as "s1 l1 s3": s short, l long, then the key. Returns
    // the time after the last one.
    std::int64_t Keys(const char* script, std::int64_t fromMs)
    {
        return kv5::testing::ScheduleKeys(
            script, fromMs, [this](int k, std::int64_t downMs, int holdMs) { Press(form->cmdT(k), downMs, holdMs); });
    }

    // Runs `check` at virtual time `ms` (inside a pump, like a handler).
    void At(std::int64_t ms, std::function<void()> check) { host.at(ms, std::move(check)); }

    Kv5Controller& Ctl() { return form->Controller(); }
    QString Row(int r) { return form->LCD().RowText(r); }
    QString Panel() { return form->txtValues().text(); }

    VirtualEventHost host;
    TempWorkingDir dir;
    std::unique_ptr<frmKv5> form;
    std::unique_ptr<ShutdownSignals> shutdownSignals;
};

} // namespace kv5::windowtest
