// The broker URLs and device ids that kv5 mqtt takes, and what it publishes
// for a memory at a moment.
#include "mqtt/HomeAssistant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

namespace kv5::testing {
namespace {

TEST(BrokerUrl, HostPortUserAndTls)
{
    struct Case {
        const char* url;
        const char* host; // nullptr: refused
        int port;
        const char* user;
        bool tls;
    };
    const Case cases[] = {
        {"mqtt://127.0.0.1", "127.0.0.1", 1883, "", false},
        {"mqtt://broker.lan:1884", "broker.lan", 1884, "", false},
        {"mqtts://ha@broker.lan", "broker.lan", 8883, "ha", true},
        {"mqtt://[::1]:2000", "::1", 2000, "", false},
        {"mqtt://ha:secret@broker.lan", nullptr, 0, "", false}, // a password shows in the process list
        {"http://broker.lan", nullptr, 0, "", false},
        {"mqtt://", nullptr, 0, "", false},
        {"mqtt://broker.lan/topic", nullptr, 0, "", false},
        {"mqtt://broker.lan?x=1", nullptr, 0, "", false},
        {"broker.lan:1883", nullptr, 0, "", false},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<mqtt::BrokerAddress> a = mqtt::ParseBrokerUrl(QString::fromLatin1(c.url), error);
        SCOPED_TRACE(c.url);
        ASSERT_EQ(a.has_value(), c.host != nullptr) << error.toStdString();
        if (!a) {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(error.contains(QLatin1String("secret")));
            continue;
        }
        EXPECT_EQ(a->host, QLatin1String(c.host));
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->user, QLatin1String(c.user));
        EXPECT_EQ(a->tls, c.tls);
    }
}

TEST(DeviceId, OnlyWhatATopicLevelCanHoldSafely)
{
    for (const char* id : {"kv5", "kv5_1a2b3c4d", "a", "x_________________________________"})
        EXPECT_EQ(mqtt::IsValidDeviceId(QLatin1String(id)), std::strlen(id) <= 32) << id;
    for (const char* id : {"", "Kv5", "a/b", "a+", "#", "a b", "é"})
        EXPECT_FALSE(mqtt::IsValidDeviceId(QString::fromUtf8(id))) << id;
}

TEST(RoomStates, TheSetpointOfEachRoomAndNullWhereNothingHolds)
{
    ProgramMemory m;
    m.lAssignment(2, 1) = 4;
    m.tSlots(4, 3) = {6, 30, 22, True16};
    const std::vector<mqtt::Message> states =
        mqtt::StateMessages(QStringLiteral("t"), m, QDateTime(QDate(2027, 1, 4), QTime(7, 0)));
    ASSERT_EQ(states.size(), 8u);
    EXPECT_EQ(states[1].topic, "kv5/t/room/2");
    const QJsonObject room2 = QJsonDocument::fromJson(states[1].payload).object();
    EXPECT_EQ(room2.value(QLatin1String("setpoint")).toInt(), 22);
    EXPECT_EQ(room2.value(QLatin1String("slot")).toInt(), 3);
    EXPECT_EQ(room2.value(QLatin1String("since")).toString(), QLatin1String("06:30"));
    EXPECT_TRUE(QJsonDocument::fromJson(states[0].payload).object().value(QLatin1String("setpoint")).isNull());
    EXPECT_TRUE(states[0].retain);
}

TEST(ImportResult, ListsAtMostAHundredErrorsWithTheirTotal)
{
    QStringList errors;
    for (int i = 0; i < 250; ++i)
        errors << QStringLiteral("e%1").arg(i);
    const QJsonObject result =
        QJsonDocument::fromJson(mqtt::ResultMessage(QStringLiteral("t"), errors).payload).object();
    EXPECT_FALSE(result.value(QLatin1String("ok")).toBool());
    EXPECT_EQ(result.value(QLatin1String("errors")).toArray().size(), 100);
    EXPECT_EQ(result.value(QLatin1String("total")).toInt(), 250);
    EXPECT_EQ(mqtt::ResultMessage(QStringLiteral("t"), {}).payload, "{\"ok\":true}");
}

} // namespace
} // namespace kv5::testing
