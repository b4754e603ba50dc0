#pragma once
// What this machine allows at best, on the threads setThreadLimit leaves.

#include <cstddef>
#include <cstdint>

// Seconds for 729 vectorised double exponentials per pixel of `pixels`
// pixels, spread over the threads, with the arguments in registers.
double expFloorSeconds(std::int64_t pixels);
// Seconds for a plain parallel copy moving as many bytes as a pass that reads
// `readBytes` and writes `writeBytes` (half the sum each way).
double copyFloorSeconds(std::size_t readBytes, std::size_t writeBytes);
