/*
 * Lets libtiff work on a FILE the caller has already opened. openTiffStream allocates a Handle,
 * which the library passes back to the callbacks as their thandle_t. After a successful open the
 * Handle belongs to the TIFF and is deleted by closeProc; the stream and the message string remain
 * the caller's and must outlive the TIFF.
 */
#include "io/tiff_stream.h"

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>

namespace {

struct Handle {
    std::FILE* file;
    std::string* messages;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
    return n < 0 ? -1 : tmsize_t(std::fread(buf, 1, std::size_t(n), static_cast<Handle*>(h)->file));
}
tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n) {
    return n < 0 ? -1 : tmsize_t(std::fwrite(buf, 1, std::size_t(n), static_cast<Handle*>(h)->file));
}
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    std::FILE* f = static_cast<Handle*>(h)->file;
    // A larger offset would turn negative when cast to a signed off_t.
    if (off > toff_t(INT64_MAX) || fseeko(f, off_t(off), whence) != 0) return toff_t(-1);
    const off_t at = ftello(f);
    return at < 0 ? toff_t(-1) : toff_t(at);
}
int closeProc(thandle_t h) {
    delete static_cast<Handle*>(h);
    return 0;
}
// Goes to the end and back, so the library finds its position unchanged.
toff_t sizeProc(thandle_t h) {
    std::FILE* f = static_cast<Handle*>(h)->file;
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end < 0 ? 0 : toff_t(end);
}
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Overwrites the previous message, so the last one stays; text beyond 511 characters is cut.
// Returning 1 marks the error as handled, which keeps libtiff's global handler from printing it.
int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::string& messages = *static_cast<std::string*>(user);
    messages = std::string(module ? module : "libtiff") + ": " + text;
    return 1;
}
int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* openTiffStream(std::FILE* file, const char* mode, std::string& messages) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    // 512 << 20 is 536,870,912 bytes, or 512 MiB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(512) << 20);
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, nullptr);
    Handle* handle = new Handle{file, &messages};
    // "m": no memory mapping, every byte goes through the stream.
    const std::string fullMode = std::string(mode) + "m";
    TIFF* tif = TIFFClientOpenExt("picture", fullMode.c_str(), handle, readProc, writeProc, seekProc, closeProc,
                                  sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    // closeProc does not run after a failed open, so the Handle is freed here.
    if (!tif) delete handle;
    return tif;
}
