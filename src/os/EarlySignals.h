#pragma once
// The signals that end the program (SIGTERM, SIGINT, SIGHUP) held back from
// the first instruction of main until the window can handle them, so that a
// signal in the first milliseconds saves the memory like a later one instead
// of killing the process with the default action.
//
// Held back means blocked: the kernel keeps such a signal pending, and it is
// delivered, to the handlers in place by then, when the program lets go.
// Threads started meanwhile (Qt starts some) inherit the block and keep it,
// so the signals then reach the main thread only.

namespace kv5 {

// Blocks the three signals in the calling thread.
void HoldShutdownSignals();
// Unblocks them in the calling thread; one that is pending is delivered
// before this returns.
void ReleaseShutdownSignals();

} // namespace kv5
