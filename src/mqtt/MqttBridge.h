#pragma once
// The unit's rooms in Home Assistant: a client of an MQTT broker (libmosquitto,
// MQTT 5) that publishes the discovery, the availability (its will says
// "offline") and each room's setpoint, republishes whenever the memory or
// the minute changes what a room gets, and takes memory documents from the
// command topic. A broker that is down or refuses is retried with growing
// delays (1 s to 1 min) by the client's own thread; the owner hears of each
// outage once.

#include "memory/ProgramMemory.h"
#include "mqtt/HomeAssistant.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

struct mosquitto;

namespace kv5::mqtt {

struct NetworkThread;

class MqttBridge : public QObject {
    Q_OBJECT
public:
    // Checks a document's bytes and applies it: the errors (each naming its
    // place), or none when the memory was changed.
    using ImportHandler = std::function<QStringList(const QByteArray& document)>;
    // The unit's clock.
    using Clock = std::function<QDateTime()>;

    MqttBridge(BrokerAddress broker, QString deviceId, QString version, Clock clock, ImportHandler import,
               QObject* parent = nullptr);
    ~MqttBridge() override;

    // Connects in the background and keeps connected; `report` gets one line
    // for each outage and its end.
    bool start(const ProgramMemory& memory, std::function<void(const QString&)> report, QString& error);
    // The memory changed: the rooms are published again where they differ.
    void setMemory(const ProgramMemory& memory);
    // Publishes "offline" and disconnects, waiting up to `ms` for the broker
    // to take it.
    void stop(int ms = 2000);

    // Publishes the empty retained discovery messages (and clears the
    // availability and the rooms' states), then disconnects: Home Assistant
    // forgets the device. False with `error` when the broker cannot be reached
    // within `ms`.
    static bool removeDiscovery(const BrokerAddress& broker, const QString& deviceId, int ms, QString& error);

signals:
    void connectedChanged(bool connected);

private:
    void onConnected();
    void onMessage(const QByteArray& topic, const QByteArray& payload);
    void publish(const Message& m);
    void publishStates(bool all);
    void scheduleNextMinute();

    BrokerAddress m_broker;
    QString m_id;
    QString m_version;
    Clock m_clock;
    ImportHandler m_import;
    ProgramMemory m_memory;
    mosquitto* m_client = nullptr;
    bool m_connected = false;
    bool m_outageReported = false;
    std::function<void(const QString&)> m_report;
    std::map<QByteArray, QByteArray> m_published; // topic -> last payload of a room
    QTimer m_minute;
    std::unique_ptr<NetworkThread> m_network;
};

} // namespace kv5::mqtt
