#pragma once
// What every fuzz target checks its results with: a broken promise aborts,
// with the promise on standard error, so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

inline void Expect(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}
