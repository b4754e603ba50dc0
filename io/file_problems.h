#pragma once
// Why a file could not be read or written, as a sentence for the user:
// what the file system said, or what the reader found in the file.

#include <string>

#include "core/image.h"

// strerror's text for err as a sentence: "No such file or directory."
std::string systemReason(int err);

// Why path cannot be opened for reading ("Permission denied.", "It is a
// folder."), or empty when it can.
std::string unreadableFileReason(const std::string& path);

// True for a regular file, which can be read again to say why it failed.
bool isPlainFile(const std::string& path);

// Why path cannot be read as a project: unreadable, or a first line that is
// not "KOV PROJ". Empty when it reads.
std::string projectFileProblem(const std::string& path);

// Why path does not read as a 24-bit BMP, or empty when it does. A pipe is
// not read again.
std::string bmpFileProblem(const std::string& path);

// Reads path as a 24-bit BMP into picture; false with the reason in why:
// the file system's, or the reader's own words.
bool readBmpExplained(const char* path, ByteImage& picture, std::string& why);

// As readBmpExplained, for a matte in any of its formats (PNG, 32- or 24-bit
// BMP) and a texture in any of its own (JPEG too); a file in none of them
// gets the 24-bit reader's words.
bool readMatteExplained(const char* path, ByteImage& matte, std::string& why);
bool readTextureExplained(const char* path, ByteImage& texture, std::string& why);

// Why path does not read as a texture, or empty when it does. A pipe is not
// read again.
std::string textureFileProblem(const std::string& path);
