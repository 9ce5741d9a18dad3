// The shutdown signals on POSIX: sigaction handlers that write to a socket
// pair, read back by a QSocketNotifier on the event loop.

#include "ShutdownSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv5 {

namespace {

int g_fds[2] = {-1, -1};
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[kSignals.size()];

extern "C" void writeSignalByte(int signalNumber)
{
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    // Nothing else is safe here; a full socket just drops the byte, and one
    // byte already waiting closes the window anyway.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

struct ShutdownSignals::Pipe {
    std::function<void(int)> onSignal;
    std::unique_ptr<QSocketNotifier> notifier;

    void readSignal()
    {
        char byte = 0;
        while (::read(g_fds[1], &byte, 1) == 1)
            if (onSignal)
                onSignal(static_cast<unsigned char>(byte));
    }
};

ShutdownSignals::ShutdownSignals(std::function<void(int)> onSignal)
    : m_pipe(std::make_unique<Pipe>())
{
    m_pipe->onSignal = std::move(onSignal);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    m_pipe->notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    Pipe* pipe = m_pipe.get();
    QObject::connect(pipe->notifier.get(), &QSocketNotifier::activated,
                     [pipe] { pipe->readSignal(); });
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = writeSignalByte;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

ShutdownSignals::~ShutdownSignals()
{
    if (!m_pipe->notifier)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    m_pipe->notifier.reset();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

} // namespace kv5
