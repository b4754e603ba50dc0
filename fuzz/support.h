#pragma once
// What every fuzz target shares: a private scratch folder that is also the
// working folder (loading a matte writes "histogram.txt" there), input bytes
// written to files in it, and a check that aborts so libFuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <string>

// Creates the scratch folder, makes it the working folder, limits pixel
// loops to one thread and silences the readers' error lines (the
// sanitizers' reports still reach the terminal: they do not go through stdio).
void fuzzSetUp();

// Path of a file in the scratch folder.
std::string scratchPath(const char* name);

// Writes the bytes to the file, replacing it.
void writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size);

[[noreturn]] void fuzzFail(const char* what, const char* file, int line);

#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) fuzzFail(#cond, __FILE__, __LINE__); \
    } while (0)
