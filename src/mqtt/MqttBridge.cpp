/*
 * Keeps one MQTT client connected and publishes a unit's discovery, availability and room states
 * through it. A network thread connects, runs the library's loop and waits between tries. The
 * library's callbacks run in that thread and only queue calls to the bridge's own thread, where
 * the memory, the published payloads and the connection flags are used. Each accepted connection
 * announces everything again; after that a minute timer and setMemory send just the rooms whose
 * payload changed. The thread has to be joined before the client is destroyed, which stop() takes
 * care of.
 */
#include "mqtt/MqttBridge.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace kv5::mqtt {

namespace {

// With nothing else to send, the client pings at this interval. By the MQTT rules a broker gives
// up on a silent client after one and a half times the interval, here 45 s unless it sets its own,
// and then publishes the will.
constexpr int kKeepAliveSeconds = 30;
// At least once: the broker acknowledges each message, and removeDiscovery counts those
// acknowledgements.
constexpr int kQos = 1;

// libmosquitto's global set-up, once for the process.
void InitLibrary()
{
    // A static local is initialised exactly once even when several threads get here together.
    static const int once = [] {
        mosquitto_lib_init();
        return 0;
    }();
    (void)once;
}

// A client with the options every connection of ours uses: MQTT 5, the
// will, the user and password, TLS for mqtts.
mosquitto* NewClient(const BrokerAddress& broker, const QString& id, void* owner, QString& error)
{
    InitLibrary();
    // Without a client id the library makes up a random one, which requires the clean session. A
    // removeDiscovery connection therefore does not push a running bridge off the broker, as a
    // shared id would. `owner` is what the callbacks get back as their user data.
    mosquitto* client = mosquitto_new(nullptr, true, owner);
    if (!client) {
        error = QStringLiteral("cannot make an MQTT client (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // Needed before connecting: the packet size limit sent by Connect exists in MQTT 5 only.
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    const QByteArray will = AvailabilityTopic(id);
    // The will travels with the connect request, so it must be set before it. It is retained like
    // the "online" it replaces; 7 is the length of "offline".
    mosquitto_will_set_v5(client, will.constData(), 7, "offline", kQos, true, nullptr);
    if (!broker.user.isEmpty()) {
        const QByteArray user = broker.user.toUtf8();
        // When the variable is unset this is null and the user name goes out without a password.
        // For a URL without a user it is not read at all.
        const char* password = std::getenv("KV5_MQTT_PASSWORD");
        mosquitto_username_pw_set(client, user.constData(), password);
    }
    if (broker.tls) {
        mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // The library wants a CA file or directory before it enables TLS, hence the path beside
        // the system certificates option.
        if (const int rc = mosquitto_tls_set(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
            rc != MOSQ_ERR_SUCCESS) {
            error = QStringLiteral("TLS cannot be set up (%1)").arg(QString::fromUtf8(mosquitto_strerror(rc)));
            // On failure the client is released here, so a caller that gets nullptr has nothing to
            // free.
            mosquitto_destroy(client);
            return nullptr;
        }
    }
    return client;
}

// The connection's properties: the broker must not send us packets larger
// than a document the command topic takes.
struct ConnectProperties {
    mosquitto_property* list = nullptr;
    // The limit covers the whole packet, so 1024 bytes are added for header and topic. A document
    // slightly over kMaxCommandBytes can thus still arrive, which is why the message callback
    // checks the size again.
    ConnectProperties() { mosquitto_property_add_int32(&list, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxCommandBytes + 1024); }
    ~ConnectProperties() { mosquitto_property_free_all(&list); }
};

// Success means only that the network connection stands and the request is under way. Whether the
// broker accepts it is learnt later, in the connect callback run by mosquitto_loop.
int Connect(mosquitto* client, const BrokerAddress& broker)
{
    const ConnectProperties properties;
    const QByteArray host = broker.host.toUtf8();
    return mosquitto_connect_bind_v5(client, host.constData(), broker.port, kKeepAliveSeconds, nullptr,
                                     properties.list);
}

// Call it right after the failure and in the same thread: errno is per thread and the next system
// call may overwrite it.
QString Reason(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

// The client's own thread: connects, runs the network loop, and after a
// failure or a lost connection waits 1 s, 2 s, 4 s ... up to 60 s before the
// next try. A stop wakes it at once.
struct NetworkThread {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by `mutex`, so that a stop cannot slip in between pause() testing it and going to
    // sleep.
    bool stopping = false;
    // Atomic because the network thread doubles it while onConnected resets it from the bridge's
    // thread.
    std::atomic<int> delaySeconds{1};

    // Sleeps `seconds` unless stopped; true when it should go on.
    bool pause(int seconds)
    {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value: false after the full time, so the result is
        // true, go on. A stop set before the call returns at once, and a spurious wake-up does not
        // shorten the wait.
        return !wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping; });
    }
    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

MqttBridge::MqttBridge(BrokerAddress broker, QString deviceId, QString version, Clock clock, ImportHandler import,
                       QObject* parent)
    : QObject(parent), m_broker(std::move(broker)), m_id(std::move(deviceId)), m_version(std::move(version)),
      m_clock(std::move(clock)), m_import(std::move(import))
{
    // Single shot, because each firing computes the next delay from the clock; a repeating timer
    // would drift away from the full minute.
    m_minute.setSingleShot(true);
    // A coarse timer may be off by 5 %, up to 3 s on a whole minute.
    m_minute.setTimerType(Qt::PreciseTimer);
    connect(&m_minute, &QTimer::timeout, this, [this] {
        publishStates(false);
        scheduleNextMinute();
    });
}

// With 0 no "offline" is published and no regular disconnect sent; the connection just closes and
// the broker publishes the will instead. The thread uses `this`, so it must end before the members
// go.
MqttBridge::~MqttBridge() { stop(0); }

// The memory, the report function and the callbacks must be in place before the thread starts, as
// the first connection may succeed at once. On false no thread runs and `error` holds the reason;
// a broker that is down is not such a failure but is retried in the background.
bool MqttBridge::start(const ProgramMemory& memory, std::function<void(const QString&)> report, QString& error)
{
    m_memory = memory;
    m_report = std::move(report);
    m_client = NewClient(m_broker, m_id, this, error);
    if (!m_client)
        return false;
    // The library takes a plain function pointer, so the lambda captures nothing and finds the
    // bridge through `owner`. Queued calls with `self` as context are dropped by Qt once the
    // bridge is destroyed.
    mosquitto_connect_v5_callback_set(m_client, [](mosquitto*, void* owner, int rc, int, const mosquitto_property*) {
        auto* self = static_cast<MqttBridge*>(owner);
        QMetaObject::invokeMethod(
            self,
            [self, rc] {
                if (rc == 0) {
                    self->onConnected();
                } else if (!self->m_outageReported) {
                    // All three places that report an outage share this flag, and only onConnected
                    // clears it, so a night of failed tries gives one line.
                    self->m_outageReported = true;
                    self->m_report(QStringLiteral("the broker at %1 refuses the connection (%2); retrying")
                                       .arg(self->m_broker.display(), QString::fromUtf8(mosquitto_reason_string(rc))));
                }
            },
            Qt::QueuedConnection);
    });
    mosquitto_disconnect_v5_callback_set(m_client, [](mosquitto*, void* owner, int rc, const mosquitto_property*) {
        auto* self = static_cast<MqttBridge*>(owner);
        QMetaObject::invokeMethod(
            self,
            [self, rc] {
                // Only a connection that was accepted has been announced, so only its loss is
                // signalled and reported. An rc of 0 is a disconnect this side asked for, not an
                // outage.
                const bool was = self->m_connected;
                self->m_connected = false;
                if (was) {
                    emit self->connectedChanged(false);
                    if (rc != 0 && !self->m_outageReported) {
                        self->m_outageReported = true;
                        self->m_report(QStringLiteral("the connection to the broker at %1 was lost; retrying")
                                           .arg(self->m_broker.display()));
                    }
                }
            },
            Qt::QueuedConnection);
    });
    mosquitto_message_v5_callback_set(
        m_client, [](mosquitto*, void* owner, const mosquitto_message* m, const mosquitto_property*) {
            auto* self = static_cast<MqttBridge*>(owner);
            // The library owns the message and frees it after the callback, so topic and payload
            // are copied before the call is queued.
            QByteArray topic(m->topic);
            // Oversized payloads are refused before they are copied.
            QByteArray payload = m->payloadlen > kMaxCommandBytes
                                     ? QByteArray()
                                     : QByteArray(static_cast<const char*>(m->payload), m->payloadlen);
            // Passed on separately, because an empty payload can also be a real message and then
            // goes to the import.
            const bool oversized = m->payloadlen > kMaxCommandBytes;
            QMetaObject::invokeMethod(
                self,
                [self, topic, payload, oversized] {
                    if (oversized)
                        self->publish(ResultMessage(self->m_id, {QStringLiteral("the document is larger than %1 bytes; "
                                                                                "nothing changed")
                                                                     .arg(kMaxCommandBytes)}));
                    else
                        self->onMessage(topic, payload);
                },
                Qt::QueuedConnection);
        });

    m_network = std::make_unique<NetworkThread>();
    NetworkThread& net = *m_network;
    net.thread = std::thread([this, &net] {
        while (!net.stopped()) {
            int rc = Connect(m_client, m_broker);
            if (rc == MOSQ_ERR_SUCCESS) {
                // Each turn waits at most 500 ms for traffic, so a stop is noticed within about
                // that time. Any other result means the connection is gone, and the code falls
                // through to the delay.
                while (!net.stopped() && (rc = mosquitto_loop(m_client, 500, 1)) == MOSQ_ERR_SUCCESS) {}
                if (net.stopped())
                    break;
            } else {
                // Worded here, not in the queued call, because errno belongs to this thread.
                const QString reason = Reason(rc);
                QMetaObject::invokeMethod(
                    this,
                    [this, reason] {
                        if (m_outageReported)
                            return;
                        m_outageReported = true;
                        m_report(QStringLiteral("the broker at %1 cannot be reached (%2); retrying")
                                     .arg(m_broker.display(), reason));
                    },
                    Qt::QueuedConnection);
            }
            // The old value is waited and the doubled one stored: 1, 2, 4, 8, 16, 32, then 60
            // since 64 is capped. Refused and lost connections come through here too.
            const int delay = net.delaySeconds.load();
            net.delaySeconds = std::min(delay * 2, 60);
            if (!net.pause(delay))
                break;
        }
    });
    scheduleNextMinute();
    return true;
}

// Runs after every accepted connection, not just the first. The session is clean, so the
// subscription must be made anew, and the broker may have lost its retained messages, so
// everything is sent again.
void MqttBridge::onConnected()
{
    if (m_outageReported)
        m_report(QStringLiteral("connected to the broker at %1").arg(m_broker.display()));
    m_outageReported = false;
    // Reset only once the broker has accepted; a broker that takes the connection but refuses the
    // client still gets growing delays.
    m_network->delaySeconds = 1;
    m_connected = true;
    const QByteArray command = CommandTopic(m_id);
    mosquitto_subscribe_v5(m_client, nullptr, command.constData(), kQos, 0, nullptr);
    for (const Message& m : DiscoveryMessages(m_id, m_version))
        publish(m);
    // Replaces the retained "offline" that the will or an earlier stop left behind.
    publish({AvailabilityTopic(m_id), "online", true});
    publishStates(true);
    emit connectedChanged(true);
}

void MqttBridge::onMessage(const QByteArray& topic, const QByteArray& payload)
{
    if (topic != CommandTopic(m_id))
        return;
    // The import runs right here and holds up this thread until it returns; its empty list becomes
    // {"ok": true}.
    publish(ResultMessage(m_id, m_import(payload)));
}

void MqttBridge::publish(const Message& m)
{
    // After stop() or before start() there is no client and the message is dropped. States lost
    // this way are made up for by the full publish in onConnected.
    if (!m_client)
        return;
    mosquitto_publish_v5(m_client, nullptr, m.topic.constData(), static_cast<int>(m.payload.size()),
                         m.payload.constData(), kQos, m.retain, nullptr);
}

void MqttBridge::publishStates(bool all)
{
    for (const Message& m : StateMessages(m_id, m_memory, m_clock())) {
        // A topic seen for the first time gets an empty entry, which no JSON payload equals, so it
        // is published. The payload holds no current time and stays equal from minute to minute;
        // at midnight a carried step changes `carried` and is sent although the temperature is the
        // same.
        QByteArray& last = m_published[m.topic];
        if (!all && last == m.payload)
            continue;
        last = m.payload;
        publish(m);
    }
}

void MqttBridge::setMemory(const ProgramMemory& memory)
{
    m_memory = memory;
    publishStates(false);
}

void MqttBridge::scheduleNextMinute()
{
    const QDateTime now = m_clock();
    // At 12:00:42.250 this is 42250 and the timer waits 17750 ms. The wait is between 1 and 60000
    // ms, the latter exactly on the full minute.
    const qint64 intoMinute = now.time().second() * 1000LL + now.time().msec();
    m_minute.start(static_cast<int>(60'000 - intoMinute));
}

// Blocks the calling thread until the network thread has ended. A second call finds no client and
// returns, so the destructor may follow an explicit stop.
void MqttBridge::stop(int ms)
{
    m_minute.stop();
    if (!m_client)
        return;
    // The pause below is capped at 300 ms: stop(2000) sleeps 300 ms, stop(100) sleeps 100 ms.
    if (m_connected && ms > 0) {
        const QByteArray topic = AvailabilityTopic(m_id);
        int mid = 0;
        mosquitto_publish_v5(m_client, &mid, topic.constData(), 7, "offline", kQos, true, nullptr);
        // The network thread sends it; give it the time to.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 300)));
        // After a regular disconnect the broker discards the will, so "offline" had to be
        // published explicitly first.
        mosquitto_disconnect_v5(m_client, 0, nullptr);
    }
    if (m_network) {
        {
            std::lock_guard lock(m_network->mutex);
            m_network->stopping = true;
        }
        m_network->wake.notify_all();
        if (m_network->thread.joinable())
            m_network->thread.join();
    }
    // Only after the join, since the thread calls mosquitto_loop on this client until it ends.
    mosquitto_destroy(m_client);
    m_client = nullptr;
    m_connected = false;
}

// Works without a bridge, a thread or an event loop: it drives a client of its own by calling
// mosquitto_loop here, and blocks meanwhile.
bool MqttBridge::removeDiscovery(const BrokerAddress& broker, const QString& deviceId, int ms, QString& error)
{
    mosquitto* client = NewClient(broker, deviceId, nullptr, error);
    if (!client)
        return false;
    // No will: this connection says nothing of the unit's availability.
    mosquitto_will_clear(client);
    if (const int rc = Connect(client, broker); rc != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("the broker at %1 cannot be reached (%2)").arg(broker.display(), Reason(rc));
        mosquitto_destroy(client);
        return false;
    }
    std::vector<Message> messages = DiscoveryMessages(deviceId, QString(), true);
    messages.push_back({AvailabilityTopic(deviceId), {}, true});
    // The states are computed from an empty memory for their topics alone; the payloads are thrown
    // away. With 8 rooms this makes 8 + 1 + 8 = 17 messages.
    for (Message& m : StateMessages(deviceId, ProgramMemory{}, QDateTime::currentDateTime()))
        messages.push_back({m.topic, {}, true});
    int sent = 0;
    mosquitto_user_data_set(client, &sent);
    // At QoS 1 this is called when the broker has acknowledged a message. It runs inside
    // mosquitto_loop in this same thread, so a plain local counter will do.
    mosquitto_publish_callback_set(client, [](mosquitto*, void* count, int) { ++*static_cast<int*>(count); });
    for (const Message& m : messages)
        mosquitto_publish_v5(client, nullptr, m.topic.constData(), 0, nullptr, kQos, true, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Ends when all are acknowledged, the time is up or the connection fails; the last two leave
    // `sent` short and give false.
    while (sent < static_cast<int>(messages.size()) && std::chrono::steady_clock::now() < deadline)
        if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS)
            break;
    const bool done = sent == static_cast<int>(messages.size());
    mosquitto_disconnect_v5(client, 0, nullptr);
    // One more turn of the loop lets the disconnect go out before the client is destroyed.
    mosquitto_loop(client, 100, 1);
    mosquitto_destroy(client);
    if (!done)
        error = QStringLiteral("the broker at %1 did not take every message in time").arg(broker.display());
    return done;
}

} // namespace kv5::mqtt
