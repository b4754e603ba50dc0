#pragma once
// What this machine allows at best, on the threads setThreadLimit leaves.

#include <cstddef>
#include <cstdint>

// Seconds for 729 vectorised double exponentials per pixel of `pixels`
// pixels, spread over the threads, with the arguments in registers.
double expFloorSeconds(std::int64_t pixels);
// Seconds for a plain copy that reads `readBytes` and writes `writeBytes`
// (the source is reused cyclically when it is the smaller), over the threads.
double copyFloorSeconds(std::size_t readBytes, std::size_t writeBytes);
