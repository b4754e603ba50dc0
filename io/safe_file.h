#pragma once
// Output files that appear complete or not at all, as every writer of the
// program saves them (through symbolic links, keeping permissions).

#include <cstdio>
#include <functional>
#include <string>

// Calls write with the temporary's stream; a false result, a write error or
// a failed rename leaves the target as it was and removes the temporary.
// On failure, error holds one line naming the file.
bool writeFileSafely(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& error);
