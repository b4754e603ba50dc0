/*
 * Turns the errno that replaceFile leaves into a message; on success error keeps its old value.
 */
#include "io/safe_file.h"

#include <cerrno>
#include <cstring>

#include "io/safe_replace.h"

bool writeFileSafely(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& error) {
    if (replaceFile(path, write)) return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}
