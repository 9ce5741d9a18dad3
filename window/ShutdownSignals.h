#pragma once
// SIGTERM, SIGINT and SIGHUP close the window like its close box, so that the
// program memory is saved however the process is asked to end.
//
// The signal handler only writes one byte to a socket pair (the one thing it
// may safely do); a QSocketNotifier on the other end runs the callback on the
// window's thread, inside the event pump.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace kv5 {

class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `onSignal` runs for each signal that arrives.
    explicit ShutdownSignals(std::function<void(int signalNumber)> onSignal,
                             QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~ShutdownSignals() override;

private:
    void readSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kv5
