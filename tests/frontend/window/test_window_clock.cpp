// The unit's clock in the user's hands: the "Čas…" dialog of the LCD's menu
// sets, pauses, steps and speeds up the clock that the home screen shows,
// while the window's timers keep the host's pace; the caption says when the
// clock is not the real one.
#include "WindowSession.h"

#include "frontend/window/ClockDialog.h"
#include "frontend/window/LcdContextMenu.h"
#include "frontend/window/ScriptRecorder.h"
#include "host/LocalClock.h"

#include <QDateTimeEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

namespace kv5::windowtest {
namespace {

const QString kTitle = QStringLiteral("Řídící jednotka KV5");

class WindowClock : public WindowSession {
protected:
    // Opens the dialog through the LCD's menu, as the user does.
    ClockDialog& OpenDialog()
    {
        for (QAction* action : form->LCD().findChild<LcdContextMenu*>()->menu().actions())
            if (action->text() == QStringLiteral("Čas…"))
                action->trigger();
        EXPECT_NE(form->clockDialog(), nullptr);
        return *form->clockDialog();
    }
    void SetTo(const QDateTime& at)
    {
        ClockDialog& dialog = OpenDialog();
        dialog.dateTimeEdit().setDateTime(at);
        dialog.setButton().click();
    }
    // The clock on the home screen, HH:MM, its colon blinking.
    QString ShownTime()
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d\\d)[: ](\\d\\d)")).match(Row(4));
        return m.hasMatch() ? m.captured(1) + QLatin1Char(':') + m.captured(2) : Row(4);
    }
    // Runs `check` at `ms`, and records what it saw.
    struct Seen {
        std::int64_t ms;
        QString time;
        QString title;
    };
    void Look(std::int64_t ms)
    {
        At(ms, [this, ms] { seen.push_back({ms, ShownTime(), form->windowTitle()}); });
    }
    std::vector<Seen> seen;
};

TEST_F(WindowClock, SetPausedSpedUpAndGivenBackAsTheHomeScreenShows)
{
    At(200, [this] { SetTo(QDateTime(QDate(2024, 5, 6), QTime(12, 34, 10))); });
    Look(1500);
    At(1600, [this] { OpenDialog().pauseButton().click(); });
    // Seventy seconds later a running clock would read 12:35.
    Look(71600);
    At(71600, [this] {
        ClockDialog& dialog = OpenDialog();
        dialog.pauseButton().click();
        dialog.rateButton(600).click();
    });
    // One second of the host at x600 is ten minutes of the unit.
    Look(72650);
    At(72700, [this] { OpenDialog().rateButton(1).click(); });
    Look(75000);
    // The real clock again: the host's, 12:00 when the window started.
    At(75100, [this] { OpenDialog().realButton().click(); });
    Look(77000);
    CloseAt(77100);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("12:34"), kTitle + QStringLiteral(" – čas nastaven")},
        {QStringLiteral("12:34"), kTitle + QStringLiteral(" – čas pozastaven")},
        {QStringLiteral("12:44"), kTitle + QStringLiteral(" – čas ×600")},
        {QStringLiteral("12:45"), kTitle + QStringLiteral(" – čas nastaven")},
        {QStringLiteral("12:01"), kTitle},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(seen.at(i).ms);
        EXPECT_EQ(seen.at(i).time, expected.at(i).first);
        EXPECT_EQ(seen.at(i).title, expected.at(i).second);
    }
}

TEST_F(WindowClock, AStepMovesAPausedClockOnByAMinuteIntoTheNextDay)
{
    At(200, [this] {
        SetTo(QDateTime(QDate(2024, 5, 6), QTime(23, 59, 30)));
        OpenDialog().pauseButton().click();
    });
    Look(1500);
    At(1600, [this] { OpenDialog().stepButton().click(); });
    Look(3000);
    QDateTime unitClock;
    At(3000, [this, &unitClock] {
        unitClock = form->Unit().clock();
        form->OpenScheduleEditor();
    });
    // The Týden tab's now line reads the unit's clock too.
    QString nowLine;
    At(4500, [this, &nowLine] { nowLine = form->scheduleEditor()->nowText(); });
    CloseAt(4600);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.at(0).time, QStringLiteral("23:59"));
    EXPECT_EQ(seen.at(1).time, QStringLiteral("00:00"));
    EXPECT_EQ(seen.at(1).title, kTitle + QStringLiteral(" – čas pozastaven"));
    // What the Týden tab and the rooms read: Tuesday, not Monday.
    EXPECT_EQ(unitClock, QDateTime(QDate(2024, 5, 7), QTime(0, 0, 30)));
    EXPECT_TRUE(nowLine.startsWith(QStringLiteral("Utery 2024-05-07 00:00"))) << nowLine.toStdString();
}

TEST_F(WindowClock, CaptionKeepsTheRecordingSuffixAfterTheClocks)
{
    At(200, [this] { EXPECT_FALSE(form->Recorder().start(dir.path() + QStringLiteral("/s.kv5"))); });
    At(300, [this] { OpenDialog().rateButton(60).click(); });
    Look(400);
    At(500, [this] { OpenDialog().rateButton(1).click(); });
    Look(600);
    CloseAt(700);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.at(0).title, kTitle + QStringLiteral(" – čas ×60") + frmKv5::RecordingTitleSuffix());
    // Back at x1 the clock is ahead of the host's: set.
    EXPECT_EQ(seen.at(1).title, kTitle + QStringLiteral(" – čas nastaven") + frmKv5::RecordingTitleSuffix());
}

} // namespace
} // namespace kv5::windowtest
