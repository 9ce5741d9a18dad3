// What a screen reader reads through Qt's accessibility layer: the LCD as a
// text named "LCD", announced when the screen changes; the keys named by
// their soft-key labels, pressed briefly by their "press" action.
#include "frontend/window/Accessibility.h"
#include "frontend/window/WindowSession.h"

#include <QAccessible>
#include <QGroupBox>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

namespace kv5::windowtest {
namespace {

// What the update handler saw, for the LCD and the keys only.
struct SeenEvent {
    QAccessible::Event type;
    QObject* object;
    std::int64_t ms;
    QString inserted; // text updates: the new text of the changed part
};

std::vector<SeenEvent>* g_seen = nullptr;
const VirtualEventHost* g_clock = nullptr;

void RecordEvent(QAccessibleEvent* event)
{
    if (!g_seen || !event->object())
        return;
    if (!qobject_cast<kaLCDDisplay*>(event->object()) && !qobject_cast<KeyButton*>(event->object()))
        return;
    SeenEvent seen{event->type(), event->object(), g_clock ? g_clock->nowMs() : -1, {}};
    if (event->type() == QAccessible::TextUpdated)
        seen.inserted = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
    g_seen->push_back(seen);
}

class Accessibility : public WindowSession {
protected:
    Accessibility()
    {
        InstallAccessibility();
        g_seen = &seen;
        g_clock = &host;
        // Qt passes events to an update handler only while a screen reader is
        // active, which it never is on the offscreen platform: the window's
        // own announcements are recorded where they are sent.
        SetAnnouncementHandler(RecordEvent);
    }
    ~Accessibility() override
    {
        SetAnnouncementHandler(nullptr);
        g_seen = nullptr;
        g_clock = nullptr;
    }

    QAccessibleInterface* Lcd() { return QAccessible::queryAccessibleInterface(&form->LCD()); }
    QAccessibleInterface* Key(int k) { return QAccessible::queryAccessibleInterface(&form->cmdT(k)); }
    QString KeyName(int k) { return Key(k)->text(QAccessible::Name); }
    QString LcdText()
    {
        QAccessibleTextInterface* text = Lcd()->textInterface();
        return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
    }
    // The rows as the buffer holds them, trailing blanks cut.
    QString ExpectedText()
    {
        QStringList rows;
        for (int r = 1; r <= 8; ++r)
            rows << Row(r).remove(QRegularExpression(QStringLiteral(" +$")));
        return rows.join(QLatin1Char('\n'));
    }
    std::vector<SeenEvent> EventsOf(QObject* object, QAccessible::Event type, std::int64_t fromMs,
                                    std::int64_t toMs) const
    {
        std::vector<SeenEvent> out;
        for (const SeenEvent& e : seen)
            if (e.object == object && e.type == type && e.ms >= fromMs && e.ms < toMs)
                out.push_back(e);
        return out;
    }

    std::vector<SeenEvent> seen;
};

TEST_F(Accessibility, LcdIsAReadOnlyTextNamedLcdHoldingItsRows)
{
    Form();
    At(50, [&] {
        QAccessibleInterface* lcd = Lcd();
        ASSERT_NE(lcd, nullptr);
        EXPECT_EQ(lcd->role(), QAccessible::StaticText);
        EXPECT_EQ(lcd->text(QAccessible::Name), QStringLiteral("LCD"));
        EXPECT_TRUE(lcd->state().readOnly);
        const QString text = LcdText();
        EXPECT_EQ(text, ExpectedText());
        EXPECT_EQ(text.count(QLatin1Char('\n')), 7);
        EXPECT_TRUE(text.contains(QStringLiteral("RIDICI JEDNOTKA KV5"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n INFORMACE"))) << text.toStdString();
        // The window reaches it as its frame's child.
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&form->Frame1());
        ASSERT_NE(frame, nullptr);
        EXPECT_GE(frame->indexOfChild(lcd), 0);
    });
    const std::int64_t t = Keys("s1", 100);
    At(t + 1500, [&] { EXPECT_EQ(LcdText(), ExpectedText()); });
    CloseAt(t + 1600);
    EXPECT_EQ(Run(), 0);
}

// A1's clock blinks its colon once a second: no announcement. Going to B1 is
// announced, with B1's title among the inserted text, once per change.
TEST_F(Accessibility, ScreenChangesAreAnnouncedButNotTheBlinkingColon)
{
    Form();
    At(20, [&] { ASSERT_NE(Lcd(), nullptr); }); // a reader looks at the window
    // The text does change meanwhile: the colon is there one second, not the next.
    QString atOne, atTwo;
    At(1500, [&] { atOne = LcdText(); });
    At(2500, [&] { atTwo = LcdText(); });
    const std::int64_t pressAt = 4000;
    const std::int64_t t = Keys("s1", pressAt);
    CloseAt(t + 500);
    EXPECT_EQ(Run(), 0);

    QObject* lcd = &form->LCD();
    EXPECT_NE(atOne, atTwo);
    EXPECT_EQ(atOne.count(QLatin1Char(':')) + atTwo.count(QLatin1Char(':')), 1);
    EXPECT_TRUE(EventsOf(lcd, QAccessible::TextUpdated, 30, pressAt).empty())
        << "announced while A1 only blinked its colon";
    const auto onB1 = EventsOf(lcd, QAccessible::TextUpdated, pressAt, t + 500);
    ASSERT_FALSE(onB1.empty());
    const auto inserted = [&onB1](const char* text) {
        return std::any_of(onB1.begin(), onB1.end(),
                           [text](const SeenEvent& e) { return e.inserted.contains(QString::fromLatin1(text)); });
    };
    EXPECT_TRUE(inserted("PRIRAZENE PROGRAMY"));
    EXPECT_TRUE(inserted("Mistnost: 1, Den: 1"));
    // The screen is written by some ten writes; they are announced together
    // at the pumps between them: the blank display, the frame, the first
    // room-day pair (and, half a second on, nothing more).
    EXPECT_LE(onB1.size(), 3u);
}

TEST_F(Accessibility, KeyNamesCarryTheirSoftKeyLabels)
{
    Form();
    struct Expect {
        const char* screen;
        std::array<const char*, 4> names;
    };
    std::vector<std::pair<Expect, std::array<QString, 4>>> seenNames;
    const auto check = [&](std::int64_t ms, Expect e) {
        At(ms, [&, e] {
            std::array<QString, 4> names;
            for (int k = 1; k <= 4; ++k)
                names[static_cast<std::size_t>(k - 1)] = KeyName(k);
            seenNames.emplace_back(e, names);
        });
    };
    check(50, {"A1", {"Tl. 1: INFORMACE", "Tl. 2", "Tl. 3", "Tl. 4"}});
    std::int64_t t = Keys("s1", 100);
    check(t + 50, {"B1", {"Tl. 1: dlouhý stisk: NASTAVENI", "Tl. 2", "Tl. 3", "Tl. 4: ZPET"}});
    t = Keys("l1", t + 100);
    check(t + 50,
          {"B2",
           {"Tl. 1: MISTNOST +1", "Tl. 2: DEN +1, dlouhý stisk: ULOZIT", "Tl. 3: PROGRAM +1", "Tl. 4: PROGRAM -1"}});
    CloseAt(t + 200);
    EXPECT_EQ(Run(), 0);

    ASSERT_EQ(seenNames.size(), 3u);
    for (const auto& [e, names] : seenNames)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(names[static_cast<std::size_t>(k)], QString::fromUtf8(e.names[static_cast<std::size_t>(k)]))
                << e.screen << ", key " << k + 1;
    // Leaving A1 renames keys 1 and 4; key 2 and 3 keep their names.
    EXPECT_FALSE(EventsOf(&form->cmdT(1), QAccessible::NameChanged, 100, 400).empty());
    EXPECT_FALSE(EventsOf(&form->cmdT(4), QAccessible::NameChanged, 100, 400).empty());
    EXPECT_TRUE(EventsOf(&form->cmdT(2), QAccessible::NameChanged, 100, 400).empty());
}

TEST_F(Accessibility, PressActionIsAShortPress)
{
    Form();
    std::int32_t stateAfter = 0;
    Bool16 longAfter = True16;
    At(50, [&] {
        QAccessibleActionInterface* action = Key(1)->actionInterface();
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
        action->doAction(QAccessibleActionInterface::pressAction());
    });
    At(100, [&] {
        stateAfter = Ctl().lState;
        longAfter = Ctl().bLongPress;
    });
    // A press on B1's "Tl. 4" (ZPET) leads back to A1.
    At(200, [&] { Key(4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); });
    std::int32_t stateBack = 0;
    At(300, [&] { stateBack = Ctl().lState; });
    CloseAt(400);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(stateAfter, 2) << "the short press of Tl. 1 on A1 opens B1";
    EXPECT_FALSE(IsTrue(longAfter));
    EXPECT_EQ(stateBack, 1);
    EXPECT_EQ(Ctl().lLastKey, 4);
}

// "Dlouhý stisk" holds the key down for a second: on B1, Tl. 1's long press
// (NASTAVENI) opens B2, and the unit hears it as a long press; the keyboard
// still presses nothing.
TEST_F(Accessibility, LongPressActionHoldsTheKeyForASecond)
{
    Form();
    const QString longPress = QStringLiteral("Dlouhý stisk");
    QStringList names;
    std::vector<std::pair<std::int64_t, bool>> downAt; // (ms, Tl. 1 drawn down)
    std::int32_t stateDuring = 0, stateAfter = 0;
    std::int64_t t = Keys("s1", 100); // to B1
    At(t + 100, [&] {
        QAccessibleActionInterface* action = Key(1)->actionInterface();
        ASSERT_NE(action, nullptr);
        names = action->actionNames();
        EXPECT_TRUE(action->keyBindingsForAction(longPress).isEmpty());
        action->doAction(longPress);
        action->doAction(longPress); // a second one while the first holds is no other press
    });
    for (const int ms : {150, 600, 1050, 1150})
        At(t + ms, [&, ms] { downAt.emplace_back(ms, form->cmdT(1).isDown()); });
    At(t + 1050, [&] { stateDuring = Ctl().lState; });
    At(t + 1300, [&] { stateAfter = Ctl().lState; });
    CloseAt(t + 1500);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(names, (QStringList{QAccessibleActionInterface::pressAction(), longPress}));
    EXPECT_EQ(stateDuring, 2) << "still on B1 while the key is held";
    EXPECT_EQ(stateAfter, 3) << "the long press of Tl. 1 on B1 opens B2";
    EXPECT_EQ(downAt,
              (std::vector<std::pair<std::int64_t, bool>>{{150, true}, {600, true}, {1050, true}, {1150, false}}));
    EXPECT_EQ(form->cmdT(1).focusPolicy(), Qt::NoFocus);
}

} // namespace
} // namespace kv5::windowtest
