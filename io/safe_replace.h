#pragma once
// Saving a file so that it is either the old one or the complete new one:
// the content goes to a temporary beside the file and is renamed over it
// only once it is on disk. Used by every writer of the program.

#include <cstdio>
#include <functional>
#include <string>

// The file a save to path replaces: path itself, or, through symbolic links,
// the file they name (which need not exist yet). Empty when the links loop
// or cannot be read.
std::string saveTarget(const std::string& path);

// The temporary's name pattern for a target: ".NAME.XXXXXX" in the target's
// folder, NAME shortened where the whole would exceed a file name's limit,
// so that a file left by a killed save shows which file it belonged to.
std::string temporaryPattern(const std::string& target);

// Saves through symbolic links: write fills the temporary's stream, which
// then replaces saveTarget(path) and keeps the replaced file's permission
// bits (a new file gets the usual ones). A false from write, a write error
// or a failed rename leaves the target as it was and removes the temporary.
// On failure errno tells why (EIO when write gave false without a reason).
// Run for a command, a Cancel asked before the rename leaves the target too
// (ECANCELED); once the rename is due the command's Cancel is refused.
bool replaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write);
