#pragma once
// SIGTERM, SIGINT and SIGHUP close the window like its close box, so that the
// program memory is saved however the process is asked to end.
//
// The signals arrive as bytes on the signal pipe (os/SignalPipe.h); a socket
// notifier on its read end runs the callback on the thread that created this
// object, inside its event pump.

#include <functional>
#include <memory>

namespace kv5 {

class ShutdownSignals {
public:
    // Installs the handlers; `onSignal` runs for each signal that arrives.
    // Only one object may be alive at a time.
    explicit ShutdownSignals(std::function<void(int signalNumber)> onSignal);
    // Puts the previous handlers back.
    ~ShutdownSignals();

    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

private:
    struct Pipe;
    std::unique_ptr<Pipe> m_pipe;
};

} // namespace kv5
