#include "io/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/job_control.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
constexpr std::size_t kNameMax = 255;

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Permission bits for a new file: what creat() would give. Read rather
// than set and restored, since saves run beside other threads.
mode_t newFileMode() {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

}  // namespace

std::string saveTarget(const std::string& path) {
    std::string p = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info;
        if (lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return p;
        std::vector<char> buffer(std::size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(p.c_str(), buffer.data(), buffer.size());
        if (n < 0 || std::size_t(n) >= buffer.size()) return {};
        const std::string link(buffer.data(), std::size_t(n));
        // A relative link is read from the folder that holds it.
        p = (link.empty() || link[0] == '/') ? link : folderOf(p) + link;
    }
    errno = ELOOP;
    return {};
}

std::string temporaryPattern(const std::string& target) {
    const std::string folder = folderOf(target);
    std::string name = target.substr(folder.size());
    const std::size_t room = kNameMax - std::string("..XXXXXX").size();
    if (name.size() > room) name.resize(room);
    return folder + "." + name + ".XXXXXX";
}

bool replaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    std::string target, temp;
    try {
        target = saveTarget(path);
        if (target.empty()) {
            if (errno == 0) errno = ELOOP;
            return false;
        }
        temp = temporaryPattern(target);
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;

    // A replaced file keeps its permissions; a new one gets the usual ones
    // rather than the temporary's private 0600.
    struct stat existing;
    const mode_t mode =
        (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ? (existing.st_mode & 07777) : newFileMode();
    int err = 0;
    if (fchmod(fd, mode) != 0) err = errno;
    std::FILE* out = err ? nullptr : fdopen(fd, "wb");
    if (!out) {
        if (!err) err = errno;
        close(fd);
        unlink(temp.c_str());
        errno = err;
        return false;
    }
    errno = 0;
    bool ok = false;
    try {
        ok = write(out);
    } catch (...) {
        ok = false;
    }
    if (!ok) err = errno ? errno : EIO;
    if (ok && (std::fflush(out) != 0 || std::ferror(out))) {
        ok = false;
        err = errno ? errno : EIO;
    }
    if (ok && fsync(fileno(out)) != 0) {
        ok = false;
        err = errno;
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // A command's Cancel still counts up to here and leaves the old file;
    // from the rename on it is refused.
    if (ok) {
        JobControl* job = currentJob();
        if (job && !job->commit()) {
            ok = false;
            err = ECANCELED;
        }
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = err;
    }
    return ok;
}
