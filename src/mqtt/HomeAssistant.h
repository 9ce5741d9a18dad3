#pragma once
// What the unit tells Home Assistant over MQTT, as plain messages: the
// discovery of one device with a temperature sensor per room (the setpoint
// its schedule gives now), the rooms' states, the availability, and the
// answer to a memory document sent to the command topic.
//
// Topics, for a device id ID:
//   homeassistant/sensor/kv5_ID/room_N/config   discovery (retained)
//   kv5/ID/availability                         "online" / "offline" (retained, the will)
//   kv5/ID/room/N                               {"setpoint": 21, "program": 1, "slot": 1,
//                                                "since": "06:00", "carried": false} (retained)
//   kv5/ID/memory/set                           a kv5-memory/1 document to import
//   kv5/ID/memory/result                        {"ok": true} or {"ok": false, "errors": [...], "total": N}

#include "memory/ProgramMemory.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv5::mqtt {

struct Message {
    QByteArray topic;
    QByteArray payload;
    bool retain = true;
    bool operator==(const Message&) const = default;
};

// A broker as --mqtt names it: mqtt://[user@]host[:port] (1883) or
// mqtts://[user@]host[:port] (8883, TLS against the system's certificates).
// A password is never part of the URL (it would show in the process list);
// it comes from the environment variable KV5_MQTT_PASSWORD.
struct BrokerAddress {
    QString host;
    quint16 port = 1883;
    QString user;
    bool tls = false;
    QString display() const; // "host:port"
};
std::optional<BrokerAddress> ParseBrokerUrl(const QString& url, QString& error);

// An id is 1..32 of [a-z0-9_]; others are refused, so that a topic cannot be
// steered by it.
bool IsValidDeviceId(const QString& id);
// The device id of a memory file: "kv5_" and 8 hex digits of its resolved
// path, the same for every program and start on that file.
QString DefaultDeviceId(const QString& memoryPath);
// A document from the command topic read as `kv5 memory import` reads it:
// the memory, or none with every error (each naming its place) in `errors`.
std::optional<ProgramMemory> ReadCommandDocument(const QByteArray& document, QStringList& errors);

// The largest document the command topic takes; the broker is asked not to
// send larger packets at all.
inline constexpr int kMaxCommandBytes = 1 << 20;
// The errors a result lists at most; "total" counts them all.
inline constexpr int kMaxResultErrors = 100;

QByteArray AvailabilityTopic(const QString& id);
QByteArray CommandTopic(const QString& id);
QByteArray ResultTopic(const QString& id);

// The discovery messages of the device and its 8 rooms; with `remove`, the
// empty retained payloads that take them out of Home Assistant again.
std::vector<Message> DiscoveryMessages(const QString& id, const QString& version, bool remove = false);
// The state of each room at `at`.
std::vector<Message> StateMessages(const QString& id, const ProgramMemory& memory, const QDateTime& at);
// The answer to an import: no errors, or the first kMaxResultErrors of them.
Message ResultMessage(const QString& id, const QStringList& errors);

} // namespace kv5::mqtt
