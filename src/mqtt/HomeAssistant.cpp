/*
 * Builds the MQTT messages that present one unit and its rooms to Home Assistant, and checks what
 * arrives from outside: the broker URL, the device id and a memory document. Nothing here connects
 * or sends; values go in and `Message`s come out, which MqttBridge publishes. Discovery, states,
 * will and subscription take their shared topics from the same small functions, so they agree. A
 * room's state starts as a memory and a moment, goes through SetpointsAt and ends as one retained
 * JSON payload.
 */
#include "mqtt/HomeAssistant.h"
#include "document/MemoryDocument.h"
#include "memory/MemoryFile.h"

#include <QCryptographicHash>

#include "memory/WeekProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>


namespace kv5::mqtt {

namespace {

// QJsonObject keeps its keys sorted, so equal states give equal bytes. MqttBridge::publishStates
// relies on that when it compares payloads to find the rooms that changed.
QByteArray Json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Discovery announces this topic and StateMessages publishes to it; if the two differed, the
// sensor would get no value.
QByteArray RoomTopic(const QString& id, int room)
{
    return QStringLiteral("kv5/%1/room/%2").arg(id).arg(room).toUtf8();
}

// Both parts are padded to two digits: 390 gives "06:30" and 5 gives "00:05".
QString Clock(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString BrokerAddress::display() const { return QStringLiteral("%1:%2").arg(host).arg(port); }

// Returns none at the first check that fails and sets `error` only then. User and port are
// optional; a path other than "/", a query or a fragment is refused rather than ignored.
std::optional<BrokerAddress> ParseBrokerUrl(const QString& url, QString& error)
{
    const QUrl u(url, QUrl::StrictMode);
    BrokerAddress a;
    if (!u.isValid() || (u.scheme() != QLatin1String("mqtt") && u.scheme() != QLatin1String("mqtts"))) {
        error = QStringLiteral("\"%1\" is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])").arg(url);
        return std::nullopt;
    }
    if (!u.password().isEmpty()) {
        error = QStringLiteral("the broker URL holds a password, which every user could read in the process list; "
                               "give it in the environment variable KV5_MQTT_PASSWORD");
        return std::nullopt;
    }
    // The password check has passed by now, so this message can quote the URL without showing one.
    if (u.host().isEmpty() || (!u.path().isEmpty() && u.path() != QLatin1String("/")) || u.hasQuery()
        || u.hasFragment()) {
        error = QStringLiteral("\"%1\" is not a broker URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])").arg(url);
        return std::nullopt;
    }
    a.tls = u.scheme() == QLatin1String("mqtts");
    a.host = u.host();
    a.port = static_cast<quint16>(u.port(a.tls ? 8883 : 1883));
    a.user = u.userName();
    return a;
}

// The first 4 bytes of the SHA-1 make the 8 hex digits, so the id has 12 characters and satisfies
// IsValidDeviceId. A path that resolves to nothing is hashed as given. Another way of deriving it
// would give existing units new topics and leave their old retained messages at the broker.
QString DefaultDeviceId(const QString& memoryPath)
{
    const QString resolved = ResolvedMemoryPath(memoryPath);
    const QByteArray hash =
        QCryptographicHash::hash((resolved.isEmpty() ? memoryPath : resolved).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("kv5_") + QString::fromLatin1(hash.toHex().left(8));
}

std::optional<ProgramMemory> ReadCommandDocument(const QByteArray& document, QStringList& errors)
{
    const memdoc::ReadResult result = memdoc::ReadDocument(document);
    // Errors are appended, so whatever the caller's list already holds stays in it.
    for (const memdoc::DocumentError& e : result.errors)
        errors << e.textIn(QStringLiteral("document"));
    return result.memory;
}

bool IsValidDeviceId(const QString& id)
{
    static const QRegularExpression kId(QStringLiteral("^[a-z0-9_]{1,32}$"));
    return kId.match(id).hasMatch();
}

QByteArray AvailabilityTopic(const QString& id) { return QStringLiteral("kv5/%1/availability").arg(id).toUtf8(); }
QByteArray CommandTopic(const QString& id) { return QStringLiteral("kv5/%1/memory/set").arg(id).toUtf8(); }
QByteArray ResultTopic(const QString& id) { return QStringLiteral("kv5/%1/memory/result").arg(id).toUtf8(); }

// Gives one message per room, in room order. The topics do not depend on `remove`, which is what
// lets a removal hit exactly the messages an earlier call announced.
std::vector<Message> DiscoveryMessages(const QString& id, const QString& version, bool remove)
{
    // Each room is a temperature sensor: the unit follows its schedule only,
    // it takes no target, mode or action over MQTT, which a climate entity
    // would offer; its memory changes through the command topic instead.
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{QStringLiteral("kv5_") + id}},
                             {QStringLiteral("name"), QStringLiteral("KV5 %1").arg(id)},
                             {QStringLiteral("manufacturer"), QStringLiteral("Kv5_emulator")},
                             {QStringLiteral("model"), QStringLiteral("KV5")},
                             {QStringLiteral("sw_version"), version}};
    std::vector<Message> messages;
    for (int room = 1; room <= kRooms; ++room) {
        // Home Assistant recognises an entity by this id, so a changed format would show up as new
        // sensors beside the old ones.
        const QString uniqueId = QStringLiteral("kv5_%1_room_%2").arg(id).arg(room);
        Message m{QStringLiteral("homeassistant/sensor/kv5_%1/room_%2/config").arg(id).arg(room).toUtf8(), {}, true};
        // For a removal the payload stays empty: an empty retained message makes the broker drop
        // the one it holds. Otherwise state and attributes share the room's topic; the template
        // picks the setpoint and the other fields appear as attributes.
        if (!remove)
            m.payload = Json({{QStringLiteral("name"), QStringLiteral("Místnost %1").arg(room)},
                              {QStringLiteral("unique_id"), uniqueId},
                              {QStringLiteral("state_topic"), QString::fromUtf8(RoomTopic(id, room))},
                              {QStringLiteral("value_template"), QStringLiteral("{{ value_json.setpoint }}")},
                              {QStringLiteral("json_attributes_topic"), QString::fromUtf8(RoomTopic(id, room))},
                              {QStringLiteral("availability_topic"), QString::fromUtf8(AvailabilityTopic(id))},
                              {QStringLiteral("payload_available"), QStringLiteral("online")},
                              {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
                              {QStringLiteral("device_class"), QStringLiteral("temperature")},
                              {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
                              {QStringLiteral("icon"), QStringLiteral("mdi:thermostat")},
                              {QStringLiteral("device"), device},
                              {QStringLiteral("origin"), QJsonObject{{QStringLiteral("name"), QStringLiteral("kv5")},
                                                                     {QStringLiteral("sw_version"), version}}}});
        messages.push_back(m);
    }
    return messages;
}

std::vector<Message> StateMessages(const QString& id, const ProgramMemory& memory, const QDateTime& at)
{
    // Qt counts Monday as 1 and Sunday as 7, the numbering SetpointsAt expects.
    const int day = at.date().dayOfWeek();
    // Seconds are dropped: 06:30:59 is still minute 390, so a step takes effect on the full
    // minute.
    const int minute = at.time().hour() * 60 + at.time().minute();
    std::vector<Message> messages;
    for (const RoomSetpoint& r : SetpointsAt(memory, day, minute)) {
        QJsonObject state{{QStringLiteral("assigned"), static_cast<qint64>(r.assigned)}};
        // Without a step in effect the fields are sent as null rather than left out, so the
        // payload has the same keys in both cases.
        state[QStringLiteral("setpoint")] = r.step ? QJsonValue(r.step->temperature) : QJsonValue();
        state[QStringLiteral("program")] = r.step ? QJsonValue(r.step->program) : QJsonValue();
        state[QStringLiteral("slot")] = r.step ? QJsonValue(r.step->slot) : QJsonValue();
        // For a carried step this is the start on its own day: a 22:00 slot still holding at 03:00
        // reads "22:00" with `carried` true, not "00:00".
        state[QStringLiteral("since")] = r.step ? QJsonValue(Clock(r.slotStart)) : QJsonValue();
        state[QStringLiteral("carried")] = r.step && r.step->carried;
        messages.push_back({RoomTopic(id, r.room), Json(state), true});
    }
    return messages;
}

// With 250 errors the list holds the first 100 and `total` says 250. The answer is not retained,
// since it belongs to one document and would mislead a client that subscribes later.
Message ResultMessage(const QString& id, const QStringList& errors)
{
    QJsonObject result{{QStringLiteral("ok"), errors.isEmpty()}};
    if (!errors.isEmpty()) {
        result[QStringLiteral("errors")] = QJsonArray::fromStringList(errors.mid(0, kMaxResultErrors));
        result[QStringLiteral("total")] = static_cast<int>(errors.size());
    }
    return {ResultTopic(id), Json(result), false};
}

} // namespace kv5::mqtt
