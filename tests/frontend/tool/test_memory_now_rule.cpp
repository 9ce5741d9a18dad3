// kv5 memory now gives each room the step that the week chart draws at that
// moment: a table of moments around the starts of slots, a day's turn and a
// day that carries the last slot of the day before.

#include "chart/WeekChart.h"
#include "frontend/tool/ToolProcess.h"
#include "memory/MemoryFile.h"
#include "memory/WeekProfile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kv5::tooltest {
namespace {

TEST(MemoryNowRule, EachRoomGetsTheStepTheChartDraws)
{
    ProgramMemory memory;
    memory.tSlots(7, 1) = TimeSlot{6, 0, 21, True16};
    memory.tSlots(7, 2) = TimeSlot{22, 0, 17, True16};
    memory.tSlots(2, 3) = TimeSlot{12, 30, 19, True16};
    memory.tSlots(2, 5) = TimeSlot{0, 0, 99, True16}; // outside the scale
    memory.lAssignment(3, 5) = 7;
    memory.lAssignment(3, 6) = 7;
    memory.lAssignment(1, 1) = 2;
    memory.lAssignment(8, 7) = 2;
    memory.lAssignment(5, 2) = 42; // a program without a used slot
    ToolDir dir;
    Save(dir.path(QStringLiteral("m.bin")), memory);
    const WeekChart chart(memory);
    // 2024-01-01 is a Monday.
    for (const char* at : {"2024-01-05 05:59", "2024-01-05 06:00", "2024-01-05 21:59", "2024-01-05 22:00",
                           "2024-01-06 00:00", "2024-01-06 05:59", "2024-01-01 00:00", "2024-01-01 12:29",
                           "2024-01-01 12:30", "2024-01-07 23:59", "2024-01-02 08:00"}) {
        SCOPED_TRACE(at);
        const ToolRun r = dir.kv5({QStringLiteral("memory"), QStringLiteral("now"), QStringLiteral("m.bin"),
                                   QStringLiteral("--at"), QString::fromLatin1(at), QStringLiteral("--json")});
        ASSERT_EQ(r.status, 0) << r.err;
        const QDateTime moment = QDateTime::fromString(QString::fromLatin1(at), QStringLiteral("yyyy-MM-dd HH:mm"));
        const int day = moment.date().dayOfWeek();
        const int minute = moment.time().hour() * 60 + moment.time().minute();
        const QJsonArray rooms =
            QJsonDocument::fromJson(QByteArray::fromStdString(r.out))[QStringLiteral("rooms")].toArray();
        ASSERT_EQ(rooms.size(), kRooms) << r.out;
        for (int room = 1; room <= kRooms; ++room) {
            const QJsonObject got = rooms[room - 1].toObject();
            const std::optional<TemperatureStep> step = StepAt(chart.week(room), day, minute);
            EXPECT_EQ(got[QStringLiteral("room")].toInt(), room);
            if (step) {
                EXPECT_EQ(got[QStringLiteral("setpoint")].toInt(-1), step->temperature) << "room " << room;
                EXPECT_EQ(got[QStringLiteral("slot")].toInt(), step->slot) << "room " << room;
                EXPECT_EQ(got[QStringLiteral("carried")].toBool(), step->carried) << "room " << room;
            } else {
                EXPECT_TRUE(got[QStringLiteral("setpoint")].isNull()) << "room " << room;
            }
        }
    }
}

} // namespace
} // namespace kv5::tooltest
