/*
 * Links the unit's memory to an MQTT bridge in both directions. A command document is decoded and
 * replaces the memory through changeMemory, while a memory listener hands the current memory to
 * the bridge. start() builds the bridge before it registers the listener, and an exit hook calls
 * stop() when the process ends through exit().
 */
#include "frontend/window/UnitMqtt.h"

#include "base/ErrorLine.h"
#include "firmware/Kv5Unit.h"
#include "mqtt/HomeAssistant.h"
#include "mqtt/MqttBridge.h"

#include <QCoreApplication>

#include <cstdlib>

namespace kv5 {

UnitMqtt::UnitMqtt(Kv5Unit& unit, QString url, QString memoryPath)
    : m_unit(unit), m_url(std::move(url)), m_memoryPath(std::move(memoryPath))
{}

UnitMqtt::~UnitMqtt()
{
    // An id of 0 means start() never got as far as registering. Otherwise the listener holds
    // `this` and must go first.
    if (m_listener != 0)
        m_unit.removeMemoryListener(m_listener);
}

bool UnitMqtt::start(QString& error)
{
    const std::optional<mqtt::BrokerAddress> broker = mqtt::ParseBrokerUrl(m_url, error);
    if (!broker)
        return false;
    const auto importDocument = [this](const QByteArray& document) -> QStringList {
        QStringList errors;
        const std::optional<ProgramMemory> read = mqtt::ReadCommandDocument(document, errors);
        // A document that cannot be read leaves the memory untouched; its errors go back to the
        // bridge.
        if (!read)
            return errors;
        const ProgramMemory memory = *read;
        m_unit.changeMemory([&memory](ProgramMemory& m) { m = memory; });
        return {};
    };
    m_bridge = std::make_unique<mqtt::MqttBridge>(
        *broker, mqtt::DefaultDeviceId(m_memoryPath), QCoreApplication::applicationVersion(),
        [this] { return m_unit.clock(); }, importDocument);
    if (!m_bridge->start(
            m_unit.memory(), [](const QString& line) { WriteErrorLine(QStringLiteral("MQTT: ") + line); }, error))
        return false;
    // Registered last, so the callback always finds a started bridge.
    m_listener = m_unit.addMemoryListener([this] { m_bridge->setMemory(m_unit.memory()); });
    return true;
}

void UnitMqtt::stop()
{
    if (m_bridge)
        m_bridge->stop();
}

namespace {
UnitMqtt* g_exitMqtt = nullptr;
void StopMqttBeforeExit()
{
    if (g_exitMqtt)
        g_exitMqtt->stop();
}
} // namespace

void StopMqttOnExit(UnitMqtt& mqtt)
{
    // The static initialiser registers the hook on the first call alone; a later call just
    // replaces the pointer.
    static const bool registered = std::atexit(StopMqttBeforeExit) == 0;
    if (registered)
        g_exitMqtt = &mqtt;
}

} // namespace kv5
