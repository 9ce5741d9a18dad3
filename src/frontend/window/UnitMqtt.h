#pragma once
// The window's unit in Home Assistant (--mqtt URL): a bridge on the unit's
// clock and memory. Every change of the memory (the keys, the editor, an
// import) is published again; a document sent to the command topic is
// checked as `kv5 memory import` checks it and goes into the unit through
// changeMemory, so memory.bin is saved as after any change. The program ends
// from inside a pump by exit(): StopMqttOnExit says "offline" then.

#include <QString>

#include <memory>

namespace kv5 {

class Kv5Unit;
namespace mqtt {
class MqttBridge;
}

class UnitMqtt {
public:
    // `unit` must outlive it; the broker is at `url` (checked by the command
    // line), the device id that of `memoryPath`, as kv5 mqtt gives it for
    // the same file.
    UnitMqtt(Kv5Unit& unit, QString url, QString memoryPath);
    ~UnitMqtt();
    UnitMqtt(const UnitMqtt&) = delete;
    UnitMqtt& operator=(const UnitMqtt&) = delete;

    // Connects in the background; outages are reported on standard error.
    bool start(QString& error);
    // Publishes "offline" and disconnects (again: nothing).
    void stop();

private:
    Kv5Unit& m_unit;
    QString m_url;
    QString m_memoryPath;
    std::unique_ptr<mqtt::MqttBridge> m_bridge;
    int m_listener = 0;
};

// Stops `mqtt` when the process exits; once per process.
void StopMqttOnExit(UnitMqtt& mqtt);

} // namespace kv5
