#pragma once
// Paths of the current edit as the window code sees them.

#include <string>

// Open Image's chosen picture path, kept in the project record.
void rememberSourcePath(const std::string& path);
