#pragma once
// Output files that appear complete or not at all: the content goes to a
// temporary next to the target, which replaces the target once it is on disk.

#include <cstdio>
#include <functional>
#include <string>

// Calls write with the temporary's stream; a false result, a write error or
// a failed rename leaves the target as it was and removes the temporary.
// On failure, error holds one line naming the file.
bool writeFileSafely(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& error);
