// Whole sessions with the real window: mouse events on the real keys, the
// firmware loop run by Form_Load, and memory.bin written by the close.
#include "frontend/window/WindowSession.h"

#include <QTextBlock>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace kv5::windowtest {
namespace {

using Session = WindowSession;

TEST_F(Session, EditsThroughEveryScreenReachMemoryBin)
{
    Form();
    std::vector<std::pair<std::int64_t, std::int32_t>> screens; // (ms, lState) at each check
    const auto record = [&](std::int64_t ms) { At(ms, [&, ms] { screens.emplace_back(ms, Ctl().lState); }); };
    // A1 -> B1 -> B2.
    record(50);
    std::int64_t t = Keys("s1", 100);
    record(t);
    t = Keys("l1", t);
    record(t);
    // Program 1 for room 1, Monday; into B3 for it; slot 2, used, 21 degrees.
    t = Keys("s3 l1", t);
    record(t);
    t = Keys("s1 s2", t);
    for (int i = 0; i < 21; ++i)
        t = Keys("s3", t);
    // Into B4: 07:15; back to B2 by " PROGRAMY  ".
    t = Keys("l1", t);
    record(t);
    for (int i = 0; i < 7; ++i)
        t = Keys("s1", t);
    for (int i = 0; i < 15; ++i)
        t = Keys("s3", t);
    At(t, [&] {
        EXPECT_EQ(Row(4), QStringLiteral("  Hodina: 07  ").leftJustified(50));
        EXPECT_EQ(Row(5), QStringLiteral("  Minuta: 15  ").leftJustified(50));
    });
    t = Keys("l3", t);
    record(t);
    // Room 2, Wednesday, program 5.
    t = Keys("s1 s2 s2 s3 s3 s3 s3 s3", t);
    At(t + 20, [&] {
        EXPECT_EQ(Row(4).trimmed(), QStringLiteral("Mistnost: 2, Den: 3 (Streda)"));
        EXPECT_EQ(Row(5).trimmed(), QStringLiteral("Nastaveny program: 5"));
    });
    CloseAt(t + 100);

    EXPECT_EQ(Run(), 0);
    const std::vector<std::int32_t> expected{1, 2, 3, 4, 5, 3};
    ASSERT_EQ(screens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(screens[i].second, expected[i]) << "at " << screens[i].first << " ms";

    const QByteArray file = dir.read(QString::fromLatin1(kMemoryFile));
    ASSERT_EQ(file.size(), static_cast<int>(kMemoryFileSize));
    EXPECT_EQ(file.mid(68, 4), QByteArray::fromHex("05000000"));
    EXPECT_EQ(file.mid(818, 6), QByteArray::fromHex("070f1500ffff"));
    EXPECT_EQ(file.mid(AssignmentOffset(1, 1), 4), QByteArray::fromHex("01000000"));
}

// Right and middle buttons press a key as the left one does.
class AnyButton : public WindowSession, public ::testing::WithParamInterface<Qt::MouseButton> {};

TEST_P(AnyButton, ClickOnKey1OnA1OpensB1)
{
    Form();
    QString title;
    Press(form->cmdT(1), 100, kShortMs, GetParam());
    At(300, [&] { title = Row(2).trimmed(); });
    CloseAt(320);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Ctl().lState, 2);
    EXPECT_EQ(Ctl().lLastKey, 1);
    EXPECT_EQ(title, QStringLiteral("RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY"));
}

INSTANTIATE_TEST_SUITE_P(Window, AnyButton, ::testing::Values(Qt::LeftButton, Qt::RightButton, Qt::MiddleButton),
                         [](const auto& info) {
                             return info.param == Qt::LeftButton    ? "Left"
                                    : info.param == Qt::RightButton ? "Right"
                                                                    : "Middle";
                         });

// The release counts for the key the press began on, wherever the pointer
// is let go: pressed on "Tl. 1" and released over "Tl. 3", it is a short
// press of key 1, which opens B1 from A1.
TEST_F(Session, ReleaseIsReportedForTheKeyThePressBeganOn)
{
    Form();
    std::int32_t lastKeyWhileHeld = -1;
    Press(form->cmdT(1), 100, kShortMs, Qt::LeftButton, &form->cmdT(3));
    At(120, [&] { lastKeyWhileHeld = Ctl().lLastKey; });
    CloseAt(400);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(lastKeyWhileHeld, 1);
    EXPECT_EQ(Ctl().lLastKey, 1);
    EXPECT_EQ(Ctl().lState, 2) << "a release reported for key 3 leaves A1 alone";
}

TEST_F(Session, KeyboardDoesNotPressTheKeys)
{
    Form();
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(form->cmdT(k).focusPolicy(), Qt::NoFocus) << "Tl. " << k;
    At(100, [&] {
        for (int k = 1; k <= 4; ++k) {
            KeyButton& key = form->cmdT(k);
            key.setFocus(Qt::OtherFocusReason);
            for (const Qt::Key press : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select})
                QTest::keyClick(&key, press);
        }
        QTest::keyClick(Window(), Qt::Key_Space);
    });
    CloseAt(400);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Ctl().lLastKey, 0);
    EXPECT_EQ(Ctl().lKeyUp, 0);
    EXPECT_EQ(Ctl().lState, 1);
    EXPECT_EQ(Panel().section(QStringLiteral("\r\n"), 1, 1), QStringLiteral("Poslední zmáč. tlač.: Žádná"));
}

// Held past one second the panel already says "ANO"; no screen has reacted
// yet, and the release is a long press (which A1 does not use).
TEST_F(Session, PanelShowsLongPressWhileTheKeyIsHeld)
{
    Form();
    QString before, during;
    std::int32_t stateDuring = 0;
    Press(form->cmdT(1), 100, 1500);
    At(1000, [&] { before = Panel().section(QStringLiteral("\r\n"), 2, 2); });
    At(1400, [&] {
        during = Panel().section(QStringLiteral("\r\n"), 2, 2);
        stateDuring = Ctl().lState;
    });
    CloseAt(1800);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(before, QStringLiteral("Dlouhý stisk: NE"));
    EXPECT_EQ(during, QStringLiteral("Dlouhý stisk: ANO"));
    EXPECT_EQ(stateDuring, 1);
    EXPECT_EQ(Ctl().lState, 1);
    EXPECT_TRUE(IsTrue(Ctl().bLongPress));
}

TEST_F(Session, PanelTextAtStartUp)
{
    Form();
    QString text;
    QStringList shownLines;
    At(200, [&] {
        text = Panel();
        for (QTextBlock b = form->txtValues().document()->begin(); b.isValid(); b = b.next())
            shownLines << b.text();
    });
    CloseAt(300);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(text, StartUpPanelText(QStringLiteral("Žádná")));
    // The box shows each CR LF as one line break, with no stray characters.
    ASSERT_EQ(shownLines.size(), 11);
    EXPECT_EQ(shownLines[1], QStringLiteral("Poslední zmáč. tlač.: Žádná"));
    EXPECT_EQ(shownLines[10], QString());
}

// The box is set only when the text differs: many ticks without a change
// leave it alone, and one change sets it once.
TEST_F(Session, PanelIsNotTouchedWhileNothingChanges)
{
    Form();
    std::unique_ptr<QSignalSpy> spy;
    int quietChanges = -1;
    At(200, [&] { spy = std::make_unique<QSignalSpy>(&form->txtValues(), &QPlainTextEdit::textChanged); });
    At(5200, [&] { quietChanges = static_cast<int>(spy->count()); });
    Keys("s2", 5200);
    CloseAt(5600);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(quietChanges, 0) << "83 ticks on A1 with the clock running";
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(Panel().section(QStringLiteral("\r\n"), 1, 1), QStringLiteral("Poslední zmáč. tlač.: Tl.2"));
}

} // namespace
} // namespace kv5::windowtest
