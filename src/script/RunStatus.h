#pragma once
// How a run of scripts ends, as `kv5` reports it in its exit status: 0 every
// check held, 1 a check failed, 2 a usage, script or input error, 3 the
// firmware raised a run-time error, 4 the wall-clock limit of a run ran out.

namespace kv5::script {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCheckFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRuntimeError = 3;
inline constexpr int kExitTimeout = 4;

} // namespace kv5::script
