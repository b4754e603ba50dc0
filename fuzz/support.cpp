#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/parallel.h"

namespace {
std::string gScratch;
}

void fuzzSetUp() {
    namespace fs = std::filesystem;
    // Memory-backed when the machine has it: every input is written to a file.
    const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("velmora_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    gScratch = dir.string();
    fs::current_path(dir);
    setThreadLimit(1);
    // Reader messages go to the stdio stream only; libFuzzer took its own
    // copy of the stream pointer before this runs.
    if (std::FILE* quiet = std::fopen("/dev/null", "w")) stderr = quiet;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gScratch, ec);
    });
}

std::string scratchPath(const char* name) { return gScratch + "/" + name; }

void writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzzFail("cannot write the scratch file", __FILE__, __LINE__);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fuzzFail("short scratch write", __FILE__, __LINE__);
    std::fclose(f);
}

void fuzzFail(const char* what, const char* file, int line) {
    // Straight to the terminal: stderr is silenced.
    char message[512];
    const int n = std::snprintf(message, sizeof message, "FUZZ CHECK FAILED: %s at %s:%d\n", what, file, line);
    if (n > 0) (void)!::write(2, message, std::size_t(n) < sizeof message ? std::size_t(n) : sizeof message - 1);
    std::abort();
}
