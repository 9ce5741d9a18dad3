// The signal pipe on POSIX: sigaction handlers that write the signal's
// number to a socket pair.

#include "os/SignalPipe.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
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
    // byte already waiting ends the program anyway.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    m_readFd = g_fds[1];
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = writeSignalByte;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

SignalPipe::~SignalPipe()
{
    if (m_readFd < 0)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

std::vector<int> SignalPipe::takeSignals()
{
    std::vector<int> out;
    char byte = 0;
    while (m_readFd >= 0 && ::read(m_readFd, &byte, 1) == 1)
        out.push_back(static_cast<unsigned char>(byte));
    return out;
}

const char* SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    }
    return "(another)";
}

void EndWithParent()
{
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

} // namespace kv5
