#pragma once
// Why a picture file would be refused by loadSource, for a message after a
// load that ran elsewhere (opening a project).

#include <string>

// The reason loadSource gives for path, or empty when the picture reads.
// Reads a plain file aside (a pipe is not read again); the document is not
// touched.
std::string sourcePictureProblem(const char* path);
