/*
 * Blocks and unblocks the same three shutdown signals, in the calling thread's mask only.
 */
#include "os/EarlySignals.h"

#include <csignal>
#include <pthread.h>

namespace kv5 {

namespace {

sigset_t ShutdownSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

// Threads created by the caller after this inherit the blocked mask.
void HoldShutdownSignals()
{
    const sigset_t set = ShutdownSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// If held signals are pending, at least one is delivered before this returns.
void ReleaseShutdownSignals()
{
    const sigset_t set = ShutdownSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace kv5
