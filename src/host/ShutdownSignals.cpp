// The signal pipe read back by a QSocketNotifier on the event loop.

#include "host/ShutdownSignals.h"

#include "os/SignalPipe.h"

#include <QSocketNotifier>

namespace kv5 {

struct ShutdownSignals::Pipe {
    std::function<void(int)> onSignal;
    SignalPipe pipe;
    // Declared last, so destroyed first: the notifier goes before the pipe whose descriptor it
    // watches.
    std::unique_ptr<QSocketNotifier> notifier;
};

ShutdownSignals::ShutdownSignals(std::function<void(int)> onSignal) : m_pipe(std::make_unique<Pipe>())
{
    m_pipe->onSignal = std::move(onSignal);
    // A negative descriptor leaves no notifier, so onSignal never runs.
    if (m_pipe->pipe.readDescriptor() < 0)
        return;
    m_pipe->notifier = std::make_unique<QSocketNotifier>(m_pipe->pipe.readDescriptor(), QSocketNotifier::Read);
    // The lambda may keep this bare pointer: the Pipe owns the notifier that calls it.
    Pipe* pipe = m_pipe.get();
    QObject::connect(pipe->notifier.get(), &QSocketNotifier::activated, [pipe] {
        for (const int signalNumber : pipe->pipe.takeSignals())
            if (pipe->onSignal)
                pipe->onSignal(signalNumber);
    });
}

// Defined here because unique_ptr needs the complete Pipe to delete it.
ShutdownSignals::~ShutdownSignals() = default;

} // namespace kv5
