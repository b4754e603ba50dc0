/*
 * Explains as a sentence why a file cannot be used, with empty text meaning that no problem was
 * found. The file system is asked first, and a reader runs only when that finds nothing, so its
 * reason takes precedence over the reader's. The functions that return a problem as text read the
 * file again and discard the result, which they do for regular files alone.
 */
#include "io/file_problems.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

#include "io/bmp_file.h"
#include "io/eight_bit_inputs.h"

std::string systemReason(int err) {
    std::string text = std::strerror(err);
    if (text.empty()) return "An unknown error.";
    return text + ".";
}

std::string unreadableFileReason(const std::string& path) {
    if (path.empty()) return "No file was named.";
    // Nothing is opened here: a pipe read twice would lose what the reader
    // itself should get.
    struct stat info;
    // The fallback code keeps an errno of 0 from producing a sentence that reports success.
    if (stat(path.c_str(), &info) != 0) return systemReason(errno ? errno : ENOENT);
    // Tested separately because a folder can pass the access check below and would otherwise be
    // reported as readable.
    if (S_ISDIR(info.st_mode)) return "It is a folder.";
    if (access(path.c_str(), R_OK) != 0) return systemReason(errno ? errno : EACCES);
    return {};
}

// stat follows symbolic links, so a link to a regular file counts as one. A path that cannot be
// examined gives false.
bool isPlainFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string projectFileProblem(const std::string& path) {
    std::string reason = unreadableFileReason(path);
    if (!reason.empty()) return reason;
    // Only a plain file is read again; a pipe has given its bytes already.
    if (!isPlainFile(path)) return {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return systemReason(errno ? errno : ENOENT);
    // Only as far as the first line can usefully be: "KOV PROJ" and its line end.
    char line[16] = {};
    // fgets takes at most 15 characters here. "KOV PROJ" with CR and LF needs 10, so a valid line
    // fits whole, and a longer line is cut but still fails the comparison.
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return "It is empty.";
    std::string first(line);
    // The LF must go first, since the CR of a CR LF pair is last only after that.
    if (!first.empty() && first.back() == '\n') first.pop_back();
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (first != "KOV PROJ") return "Its first line is not \"KOV PROJ\".";
    return {};
}

bool readBmpExplained(const char* path, ByteImage& picture, std::string& why) {
    // The file system's reason beats the reader's "doesn't exist!".
    why = unreadableFileReason(path ? path : "");
    // A null path has become an empty one above and ends here with "No file was named.", so the
    // reader is not called with null.
    if (!why.empty()) return false;
    try {
        picture = readBmp(path);
    } catch (const std::exception& e) {
        why = e.what();
        // Completes the reader's words as a sentence: "bad header" gains a full stop, while text
        // ending in "!" stays as it is.
        if (why.empty() || why.back() != '!') why += ".";
        return false;
    }
    return true;
}

std::string bmpFileProblem(const std::string& path) {
    const std::string unreadable = unreadableFileReason(path);
    // One return serves two cases: the reason for an unreadable path, or empty text for something
    // readable that is not a regular file.
    if (!unreadable.empty() || !isPlainFile(path)) return unreadable;
    ByteImage picture;
    std::string why;
    return readBmpExplained(path.c_str(), picture, why) ? std::string() : why;
}

namespace {

// The steps of readBmpExplained with the reader passed in, shared by mattes and textures. The
// picture is assigned only after the reader returns, so a throwing reader leaves it as it was.
bool readExplained(ByteImage (*reader)(const char*), const char* path, ByteImage& picture, std::string& why) {
    why = unreadableFileReason(path ? path : "");
    if (!why.empty()) return false;
    try {
        picture = reader(path);
    } catch (const std::exception& e) {
        why = e.what();
        if (why.empty() || why.back() != '!') why += ".";
        return false;
    }
    return true;
}

}  // namespace

bool readMatteExplained(const char* path, ByteImage& matte, std::string& why) {
    return readExplained(readMatteFile, path, matte, why);
}

bool readTextureExplained(const char* path, ByteImage& texture, std::string& why) {
    return readExplained(readTextureFile, path, texture, why);
}

// Decodes the whole texture to find out, so it costs as much as loading it.
std::string textureFileProblem(const std::string& path) {
    const std::string unreadable = unreadableFileReason(path);
    if (!unreadable.empty() || !isPlainFile(path)) return unreadable;
    ByteImage picture;
    std::string why;
    return readTextureExplained(path.c_str(), picture, why) ? std::string() : why;
}
