// The home screen's clock on the virtual host across daylight-saving changes:
// it is redrawn exactly when the local time's second changes, and shows the
// local time after the jump at once.
#include "ControllerSession.h"
#include "support/ZoneGuard.h"

#include <ostream>
#include <string>

namespace kv5::testing {
namespace {

struct ClockCase {
    const char* name;
    QDate date;
    QTime start;                                             // local, 2 s before the change
    std::vector<std::pair<std::int64_t, const char*>> draws; // when row 4 changed, and to what
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockAcrossAChange : public ControllerSession, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockAcrossAChange, RedrawsOnTheSecondWithTheLocalTime)
{
    const ClockCase& c = GetParam();
    const ZoneGuard zone(kPragueZone);
    host.setLocalDateTime(QDateTime(c.date, c.start));
    // A tick at the start of every pass sees what the pass before drew.
    std::vector<std::pair<std::int64_t, std::string>> draws;
    auto watch = host.createTimer();
    watch->setInterval(1);
    watch->setHandler([&] {
        if (draws.empty() || draws.back().second != Row(4).toStdString())
            draws.emplace_back(host.nowMs(), Row(4).toStdString());
    });
    watch->setEnabled(true);
    RunUntil(4500);
    std::vector<std::pair<std::int64_t, std::string>> expected{{1, Padded(QString()).toStdString()}};
    for (const auto& [ms, text] : c.draws)
        expected.emplace_back(ms, Centred(QString::fromLatin1(text)).toStdString());
    EXPECT_EQ(draws, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Prague, ClockAcrossAChange,
    ::testing::Values(
        // 01:59:59 is followed by 03:00:00.
        ClockCase{"Spring",
                  QDate(2024, 3, 31),
                  QTime(1, 59, 58),
                  {{4, "01 59"}, {1000, "01:59"}, {2000, "03 00"}, {3000, "03:00"}, {4000, "03 00"}}},
        // 02:59:59 summer time is followed by 02:00:00 standard time.
        ClockCase{"Autumn",
                  QDate(2024, 10, 27),
                  QTime(2, 59, 58),
                  {{4, "02 59"}, {1000, "02:59"}, {2000, "02 00"}, {3000, "02:00"}, {4000, "02 00"}}}));

} // namespace
} // namespace kv5::testing
