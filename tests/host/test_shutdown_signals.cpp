// The shutdown signals: each one reaches the callback on the event loop, and
// the handlers that were there before come back afterwards.
#include "host/ShutdownSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace kv5 {
namespace {

// A signal handler may write only this kind of variable portably. Nothing sets it back to 0, so a
// 1 means that PreviousHandler has run at some time in this process.
volatile std::sig_atomic_t g_previousHandlerRan = 0;
extern "C" void PreviousHandler(int) { g_previousHandlerRan = 1; }

void PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TEST(ShutdownSignals, EachSignalReachesTheCallbackInsideThePumpOnly)
{
    std::vector<int> received;
    ShutdownSignals watch([&](int number) { received.push_back(number); });
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        // raise() returns only after the handler has run, so the check that follows sees whatever
        // the handler did by itself.
        ASSERT_EQ(::raise(number), 0);
        EXPECT_EQ(received.size(), 0u) << "nothing runs in the signal handler itself";
        PumpEvents();
        EXPECT_EQ(received, std::vector<int>{number});
        received.clear();
    }
}

TEST(ShutdownSignals, PutsThePreviousHandlersBack)
{
    struct sigaction mine {
    }, old{};
    mine.sa_handler = PreviousHandler;
    sigemptyset(&mine.sa_mask);
    // PreviousHandler must be in place before the watch exists, to be the one the watch finds.
    // `old` keeps the handler from before the test for the last line.
    ASSERT_EQ(::sigaction(SIGHUP, &mine, &old), 0);
    {
        int calls = 0;
        // The inner scope ends the watch before the second raise. If SIGHUP had then gone back to
        // its default action instead, the raise would end the whole test process.
        ShutdownSignals watch([&](int) { ++calls; });
        ::raise(SIGHUP);
        PumpEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(g_previousHandlerRan, 0);
    }
    ::raise(SIGHUP);
    EXPECT_EQ(g_previousHandlerRan, 1);
    ::sigaction(SIGHUP, &old, nullptr);
}

} // namespace
} // namespace kv5
