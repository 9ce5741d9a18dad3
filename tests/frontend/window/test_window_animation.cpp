// Animations from the window: the LCD menu's two entries, a recording of
// presses through the real window on the virtual clock, its completion
// however the program ends, and a disk that fills while it records.

#include "frontend/window/AnimationRecording.h"
#include "frontend/window/WindowSession.h"
#include "imaging/GifAnimation.h"
#include "lcd/LcdSnapshot.h"
#include "support/FileSizeLimit.h"
#include "support/GifDecode.h"

#include <QAction>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <optional>
#include <vector>

namespace kv5::windowtest {
namespace {

using testing::DecodedGif;
using testing::DecodeGif;

class WindowAnimation : public WindowSession {
protected:
    QString Gif() const { return dir.file(QStringLiteral("lcd.gif")); }
    AnimationRecording& Animation() { return form->Animation(); }

    // The LCD's dots in every pump from `fromMs` to `toMs`, each different
    // picture once, in order, as the snapshot at `scale` shows them.
    void SampleFrom(std::int64_t fromMs, std::int64_t toMs, int scale)
    {
        for (std::int64_t ms = fromMs; ms <= toMs; ++ms)
            At(ms, [this] {
                QImage now = LcdSnapshot(form->LCD(), 1);
                if (dots.empty() || now != dots.back())
                    dots.push_back(std::move(now));
            });
        At(toMs, [this, scale] {
            for (const QImage& d : dots)
                shown.push_back(testing::Enlarged(d, scale));
        });
    }

    // Every frame is one of the pictures shown, in the order shown, and the
    // last one the picture at the end.
    void ExpectFramesAmongShown(const DecodedGif& gif) const
    {
        ASSERT_FALSE(gif.frames.empty());
        ASSERT_FALSE(shown.empty());
        std::size_t next = 0;
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            while (next < shown.size() && !(shown[next] == gif.frames[i].picture))
                ++next;
            ASSERT_LT(next, shown.size()) << "frame " << i << " is no picture the LCD showed, in order";
        }
        EXPECT_TRUE(gif.frames.back().picture == shown.back());
    }

    std::vector<QImage> dots;
    std::vector<QImage> shown;
};

TEST_F(WindowAnimation, TheMenuOffersToStartAndWhileRecordingToStop)
{
    Form();
    EXPECT_TRUE(Animation().startAction().isVisible());
    EXPECT_FALSE(Animation().stopAction().isVisible());
    ASSERT_EQ(ErrorText(Animation().start(Gif(), 1)), QString());
    EXPECT_TRUE(Animation().isRecording());
    EXPECT_FALSE(Animation().startAction().isVisible());
    EXPECT_TRUE(Animation().stopAction().isVisible());
    Animation().stopAction().trigger();
    EXPECT_FALSE(Animation().isRecording());
    EXPECT_TRUE(Animation().startAction().isVisible());
    EXPECT_FALSE(Animation().stopAction().isVisible());
    EXPECT_EQ(DecodeGif(Gif()).error, QString());
    // A folder that does not exist: the reason names the file, nothing records.
    const QString missing = dir.file(QStringLiteral("no/lcd.gif"));
    EXPECT_TRUE(ErrorText(Animation().start(missing, 1)).startsWith(QDir::toNativeSeparators(missing)));
    EXPECT_FALSE(Animation().isRecording());
    EXPECT_TRUE(Animation().startAction().isVisible());
}

TEST_F(WindowAnimation, RecordsWhatTheLcdShowsOnTheUnitsClock)
{
    Form();
    const std::int64_t from = 500;
    QString started = QStringLiteral("not started");
    At(from, [&] { started = ErrorText(Animation().start(Gif(), 2)); });
    const std::int64_t pressed = Keys("s1 l1 s3 s3 s2", from + 300);
    const std::int64_t stopAt = pressed + 2300;
    SampleFrom(from, stopAt, 2);
    At(stopAt, [this] { Animation().stopAction().trigger(); });
    CloseAt(stopAt + 50);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(started, QString());
    const DecodedGif gif = DecodeGif(Gif());
    ASSERT_EQ(gif.error, QString());
    EXPECT_EQ(QSize(gif.width, gif.height), QSize(301, 72) * 2);
    EXPECT_GE(gif.frames.size(), 6u);
    ExpectFramesAmongShown(gif);
    EXPECT_TRUE(gif.frames.front().picture == shown.front());
    // From the start to the stop on the unit's clock, and the last second.
    EXPECT_NEAR(gif.totalDelay(), (stopAt - from) / 10 + kGifEndHold, 1);
}

enum class EndBy { CloseBox, Sigterm, LostDisplay };

class AnimationAtTheEnd : public WindowAnimation, public ::testing::WithParamInterface<EndBy> {};

// However the program ends, a recording that runs is completed first.
TEST_P(AnimationAtTheEnd, IsCompleted)
{
    Form();
    At(300, [this] { ASSERT_EQ(ErrorText(Animation().start(Gif(), 1)), QString()); });
    const std::int64_t t = Keys("s1 l1", 400);
    SampleFrom(300, t + 500, 1);
    DecodedGif atExit;
    At(t + 500, [&] {
        switch (GetParam()) {
        case EndBy::CloseBox: form->close(); break;
        case EndBy::Sigterm: ::raise(SIGTERM); break;
        case EndBy::LostDisplay:
            // Qt's exit() follows at once; the file must be whole by then.
            form->SaveBeforeExit();
            atExit = DecodeGif(Gif());
            host.endProgram(1);
            break;
        }
    });
    Run();
    const DecodedGif gif = GetParam() == EndBy::LostDisplay ? atExit : DecodeGif(Gif());
    ASSERT_EQ(gif.error, QString());
    ExpectFramesAmongShown(gif);
    EXPECT_NEAR(gif.totalDelay(), (t + 500 - 300) / 10 + kGifEndHold, 1);
    EXPECT_EQ(dir.entries().filter(QStringLiteral(".gif")), QStringList{QStringLiteral("lcd.gif")});
}

INSTANTIATE_TEST_SUITE_P(Window, AnimationAtTheEnd,
                         ::testing::Values(EndBy::CloseBox, EndBy::Sigterm, EndBy::LostDisplay), [](const auto& info) {
                             switch (info.param) {
                             case EndBy::CloseBox: return "CloseBox";
                             case EndBy::Sigterm: return "SIGTERM";
                             case EndBy::LostDisplay: return "LostDisplay";
                             }
                             return "Unknown";
                         });

TEST_F(WindowAnimation, AFullDiskStopsTheRecordingWithOneMessage)
{
    Form();
    std::optional<FileSizeLimit> limit;
    At(100, [&] {
        limit.emplace(20000); // memory.bin (4976 bytes) still fits
        ASSERT_EQ(ErrorText(Animation().start(Gif(), 4)), QString());
    });
    const std::int64_t t = Keys("s1 l1 s3 s1 s2", 300);
    // The frames are written by threads of their own, on the machine's time:
    // give them that time before the recording looks for their failure.
    At(t + 1000, [&] {
        QElapsedTimer waited;
        waited.start();
        while (Animation().isRecording() && !Animation().writeFailed() && waited.elapsed() < 30'000)
            QThread::msleep(5);
    });
    bool recordingAfter = true;
    At(t + 1500, [&] { recordingAfter = Animation().isRecording(); });
    CloseAt(t + 1600);
    EXPECT_EQ(Run(), 0);
    limit.reset();
    EXPECT_FALSE(recordingAfter);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const auto& box = host.messageBoxes().front();
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Animaci nelze uložit.")));
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(Gif()) + QStringLiteral(": "))) << box.text.toStdString();
    EXPECT_EQ(box.icon, MsgIcon::Exclamation);
    EXPECT_TRUE(Animation().startAction().isVisible());
    EXPECT_FALSE(QFileInfo::exists(Gif()));
    EXPECT_EQ(dir.entries().filter(QStringLiteral(".gif")), QStringList());
}

} // namespace
} // namespace kv5::windowtest
