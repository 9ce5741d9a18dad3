#pragma once
// The shutdown signals (SIGTERM, SIGINT, SIGHUP) turned into bytes on a pipe.
// A signal handler may safely do little more than write a byte; the program
// reads the bytes back on its own thread when the pipe's read end is ready.

#include <vector>

namespace kv5 {

class SignalPipe {
public:
    // Installs the handlers. Only one object may be alive at a time.
    SignalPipe();
    // Puts the previous handlers back and closes the pipe.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // The descriptor that becomes readable when a signal has arrived; -1 when
    // the pipe could not be made (then no handler is installed).
    int readDescriptor() const { return m_readFd; }
    // The signals that arrived since the last call, in order.
    std::vector<int> takeSignals();

private:
    int m_readFd = -1;
};

// "SIGTERM", "SIGINT", "SIGHUP" (the signals above); "(another)" otherwise.
const char* SignalName(int signalNumber);

// In a child process: it gets SIGTERM when the process that started it
// ends, however that ends (Linux; nothing elsewhere).
void EndWithParent();

} // namespace kv5
