#pragma once
// What a function expects of its caller, checked in the sanitizer builds
// (VELMORA_ASSERTIONS) and compiled away in a release build. Only for
// conditions that cost nothing next to the work they guard: never inside a
// per-pixel loop.

#ifdef VELMORA_ASSERTIONS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void velmoraAssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: expected %s\n", file, line, condition);
    std::abort();
}

#define VELMORA_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : velmoraAssertionFailed(#condition, __FILE__, __LINE__))
#else
// Not evaluated, but its names count as used.
#define VELMORA_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
