#include "io/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool writeFileSafely(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string& error) {
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // A replaced file keeps its permissions; a new one gets the usual ones
    // rather than the temporary's private 0600.
    struct stat existing;
    const mode_t mode =
        (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ? (existing.st_mode & 07777) : newFileMode();
    fchmod(fd, mode);

    std::FILE* out = fdopen(fd, "wb");
    if (!out) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        error = "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    errno = 0;
    bool ok = write(out);
    ok = ok && std::fflush(out) == 0 && !std::ferror(out);
    int err = ok ? 0 : (errno ? errno : EIO);
    if (ok && fsync(fileno(out)) != 0) {
        ok = false;
        err = errno;
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        error = "cannot write " + path + ": " + std::strerror(err);
    }
    return ok;
}
