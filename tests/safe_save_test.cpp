// Saving when the disk says no: a full file system, a read-only one, a
// read-only folder and a file-size limit. Every saver must report the
// failure, keep the previous file whole and leave no partial file behind.
//
// The file systems are small tmpfs mounts made in a private mount namespace
// of a child process, so the test needs no set-up and leaves nothing mounted.
// Where mounts are not allowed those cases are skipped with a message.

#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <variant>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "io/bmp_file.h"
#include "io/project_file.h"
#include "io/safe_replace.h"

namespace {

namespace fs = std::filesystem;

// One way of saving a file: writes version 1 or 2 of its content to a path,
// and tells whether a file holds exactly a given version.
struct Saver {
    const char* name;
    const char* fileName;
    std::function<bool(const fs::path&, int version)> save;
    std::function<bool(const fs::path&, int version)> holds;
};

ByteImage pattern(int w, int h, int seed) {
    ByteImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i)
        for (int c = 0; c < 3; ++c) img[i][c] = std::uint8_t((i * 31 + std::size_t(c) * 7 + std::size_t(seed) * 11) % 253);
    return img;
}

ByteImage resultPicture(int version) { return version == 1 ? pattern(3, 2, 1) : pattern(120, 90, 2); }

bool samePicture(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

// A project's version shows in one parameter; a file holds it only when it
// is complete up to its last key.
bool projectHolds(const fs::path& p, int version) {
    auto doc = std::make_unique<EditDocument>();
    ProjectRecord record;
    ProjectValues values;
    if (!openProject(*doc, record, p.string(), &values)) return false;
    return values[kProjectKeyCount - 1].present && doc->G_VALUE == (version == 1 ? 3.5f : 7.25f);
}

// Saves a project with the given version; with asFile false the second
// version goes through Save Project (to the current file) rather than
// Save Project As. The record keeps the file across both saves.
std::function<bool(const fs::path&, int)> projectSaver(bool asFile) {
    auto record = std::make_shared<ProjectRecord>();
    return [record, asFile](const fs::path& p, int version) {
        auto doc = std::make_unique<EditDocument>();
        doc->G_VALUE = version == 1 ? 3.5f : 7.25f;
        record->sourcePath = (p.parent_path() / "scene.hdr").string();
        if (version == 1 || asFile) return saveProject(*doc, *record, p.string());
        const std::string before = record->projectFile;
        const bool ok = saveProject(*doc, *record);
        return ok && record->projectFile == before;
    };
}

#ifdef VELMORA_BATCH_EXE
extern "C" char** environ;

// The batch tool's input pictures, written once outside the folders the
// cases make full or read-only.
// Named by the test process itself, before any child is forked, and
// removed when the tests end.
const fs::path kBatchFolder = fs::temp_directory_path() / ("velmora-batch-input-" + std::to_string(::getpid()));

struct RemoveBatchFolder : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(kBatchFolder, ec);
    }
};
[[maybe_unused]] ::testing::Environment* const kRemoveBatchFolder =
    ::testing::AddGlobalTestEnvironment(new RemoveBatchFolder);

fs::path batchInput(int version) {
    const fs::path& folder = kBatchFolder;
    fs::create_directories(folder);
    const fs::path p = folder / ("scene" + std::to_string(version) + ".hdr");
    if (!fs::exists(p)) {
        const int w = version == 1 ? 4 : 40, h = version == 1 ? 3 : 30;
        std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
        for (int i = 0; i < w * h; ++i) bytes += std::string{char(40 + i % 200), char(90), char(20 + version), char(128)};
        std::ofstream(p, std::ios::binary) << bytes;
    }
    return p;
}

bool runBatch(std::vector<std::string> args) {
    args.insert(args.begin(), VELMORA_BATCH_EXE);
    args.push_back("--quiet");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What "--save source=..." writes for a version: the same command into a
// folder of its own, once.
bool batchResultHolds(const fs::path& p, int version) {
    const fs::path reference = batchInput(version).parent_path() / ("reference" + std::to_string(version) + ".bmp");
    if (!fs::exists(reference) &&
        !runBatch({"--image", batchInput(version).string(), "--save", "source=" + reference.string()}))
        return false;
    try {
        return samePicture(readBmp(p.c_str()), readBmp(reference.c_str()));
    } catch (...) {
        return false;
    }
}
#endif

std::vector<Saver> savers() {
    std::vector<Saver> list;
    list.push_back({"result picture", "result.bmp",
                    [](const fs::path& p, int v) { return writeBmp(resultPicture(v), p.c_str()); },
                    [](const fs::path& p, int v) {
                        try {
                            return samePicture(readBmp(p.c_str()), resultPicture(v));
                        } catch (...) {
                            return false;
                        }
                    }});
    list.push_back({"Save Project As", "edit.prj", projectSaver(true), projectHolds});
    list.push_back({"Save Project", "edit.prj", projectSaver(false), projectHolds});
#ifdef VELMORA_BATCH_EXE
    list.push_back({"batch save", "result.bmp",
                    [](const fs::path& p, int v) {
                        batchResultHolds(p, 1);  // references first, while the disk still takes them
                        batchResultHolds(p, 2);
                        return runBatch({"--image", batchInput(v).string(), "--save", "source=" + p.string()});
                    },
                    batchResultHolds});
    list.push_back({"batch save-project", "edit.prj",
                    [](const fs::path& p, int v) {
                        return runBatch({"--image", batchInput(v).string(), "--set",
                                         std::string("G_VALUE=") + (v == 1 ? "3.5" : "7.25"), "--save-project",
                                         p.string()});
                    },
                    projectHolds});
#endif
    return list;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool writeText(const char* path, const std::string& text) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// What the child found wrong, as text; empty when every check held.
using Report = std::string;

struct Skipped {
    std::string why;
};

// Runs body in a child process. With mountKib > 0 the folder handed to the
// body is a fresh tmpfs of that size in a mount namespace of the child's own.
// Returns the body's report, or the reason the set-up was not possible.
std::variant<Report, Skipped> inChild(std::size_t mountKib, const std::function<Report(const fs::path&)>& body) {
    std::string tmpl = (fs::temp_directory_path() / "velmora-save-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return Skipped{"cannot make a temporary folder"};
    const fs::path dir = tmpl;
    int fds[2];
    if (pipe(fds) != 0) return Skipped{"no pipe"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto send = [&](const std::string& s) {
            std::size_t off = 0;
            while (off < s.size()) {
                const ssize_t n = write(fds[1], s.data() + off, s.size() - off);
                if (n <= 0) break;
                off += std::size_t(n);
            }
            _exit(0);
        };
        if (mountKib > 0) {
            const bool root = geteuid() == 0;
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0)
                send(std::string("\x01unshare: ") + std::strerror(errno));
            // Without root, become root of a user namespace of our own so
            // that the new file system is ours to write.
            if (!root && !(writeText("/proc/self/setgroups", "deny") &&
                           writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                           writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
                send(std::string("\x01user namespace maps: ") + std::strerror(errno));
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                send(std::string("\x01private mounts: ") + std::strerror(errno));
            const std::string options = "size=" + std::to_string(mountKib) + "k";
            if (mount("velmora-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
                send(std::string("\x01mount tmpfs: ") + std::strerror(errno));
        }
        Report r;
        try {
            r = body(dir);
        } catch (const std::exception& e) {
            r = std::string("exception: ") + e.what();
        }
        send(r);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Report{"child ended abnormally"};
    if (!out.empty() && out[0] == '\x01') return Skipped{out.substr(1)};
    return Report{out};
}

// Checks common to every refused save: the save said so, the old version
// is whole and the folder holds only what it held before.
Report checkRefused(const Saver& s, const fs::path& target, bool saved, const std::vector<std::string>& before) {
    Report r;
    if (saved) r += "save reported success; ";
    if (!s.holds(target, 1)) r += "previous file damaged; ";
    if (entries(target.parent_path()) != before) r += "folder changed (partial or temporary file left); ";
    return r;
}

// Fills the file system until it refuses another byte.
void fill(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fputc('x', f) != EOF) {
    }
    std::fclose(f);
}

void PrintTo(const Saver& s, std::ostream* os) { *os << s.name; }

class SafeSave : public ::testing::TestWithParam<Saver> {
protected:
    void expectClean(const std::variant<Report, Skipped>& outcome) {
        if (const Skipped* s = std::get_if<Skipped>(&outcome))
            GTEST_SKIP() << "cannot mount a small file system here (" << s->why << ")";
        EXPECT_EQ(std::get<Report>(outcome), "") << GetParam().name;
    }
};

TEST_P(SafeSave, FullFileSystemKeepsThePreviousFile) {
    const Saver s = GetParam();
    expectClean(inChild(256, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        if (!s.save(target, 1) || !s.holds(target, 1)) return "first save failed";
        fill(dir / "filler");
        const std::vector<std::string> before = entries(dir);
        Report r = checkRefused(s, target, s.save(target, 2), before);
        // Once there is room again the same save goes through.
        fs::remove(dir / "filler");
        if (!s.save(target, 2) || !s.holds(target, 2)) r += "save after freeing space failed; ";
        if (entries(dir) != std::vector<std::string>{s.fileName}) r += "leftovers after the good save; ";
        return r;
    }));
}

TEST_P(SafeSave, ReadOnlyFileSystemKeepsThePreviousFile) {
    const Saver s = GetParam();
    expectClean(inChild(256, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        if (!s.save(target, 1)) return "first save failed";
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("remount read-only: ") + std::strerror(errno);
        return checkRefused(s, target, s.save(target, 2), entries(dir));
    }));
}

TEST_P(SafeSave, ReadOnlyFolderKeepsThePreviousFile) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes (the read-only file system case covers it)";
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        if (!s.save(target, 1)) return "first save failed";
        fs::permissions(dir, fs::perms(0555));
        Report r = checkRefused(s, target, s.save(target, 2), entries(dir));
        fs::permissions(dir, fs::perms(0755));
        return r;
    }));
}

// A file-size limit stops the write part-way, even for root and without mounts.
TEST_P(SafeSave, FileSizeLimitKeepsThePreviousFile) {
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        if (!s.save(target, 1)) return "first save failed";
        signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 40;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit failed";
        return checkRefused(s, target, s.save(target, 2), entries(dir));
    }));
}

// A folder where the file should go: nothing inside it is touched.
TEST_P(SafeSave, TargetThatIsAFolderIsLeftAlone) {
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        fs::create_directories(target / "inside");
        Report r;
        if (s.save(target, 1)) r += "save over a folder reported success; ";
        if (!fs::is_directory(target / "inside")) r += "folder contents lost; ";
        if (entries(dir) != std::vector<std::string>{s.fileName}) r += "leftovers; ";
        return r;
    }));
}

// A name as long as the file system allows, in a folder path thousands of
// characters long, saves like any other.
TEST_P(SafeSave, LongestNamesSave) {
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        fs::path folder = dir;
        while (folder.native().size() < 3000) folder /= std::string(200, 'd');
        fs::create_directories(folder);
        const std::string ext = fs::path(s.fileName).extension().string();
        const fs::path target = folder / (std::string(255 - ext.size(), 'n') + ext);
        Report r;
        if (!s.save(target, 1) || !s.holds(target, 1)) r += "first save failed; ";
        if (!s.save(target, 2) || !s.holds(target, 2)) r += "replacing save failed; ";
        if (entries(folder).size() != 1) r += "leftovers; ";
        return r;
    }));
}

// A save through a symbolic link replaces the file the link names and
// keeps the link; a dangling link gets its file; a link to a folder is
// refused with both left alone.
TEST_P(SafeSave, SavingThroughALinkWritesTheFileItNames) {
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        Report r;
        fs::create_directories(dir / "real");
        const fs::path real = dir / "real" / s.fileName;
        const fs::path link = dir / (std::string("link-") + s.fileName);
        if (!s.save(real, 1)) return "first save failed";
        fs::create_symlink(fs::path("real") / s.fileName, link);
        if (!s.save(link, 2)) r += "save through the link failed; ";
        if (!fs::is_symlink(link)) r += "the link was replaced; ";
        if (!s.holds(real, 2)) r += "the linked file does not hold the new save; ";
        if (entries(dir / "real") != std::vector<std::string>{s.fileName}) r += "leftovers beside the file; ";

        const fs::path dangling = dir / "dangling";
        fs::create_symlink(fs::path("real") / "new-file", dangling);
        if (!s.save(dangling, 1)) r += "save through a dangling link failed; ";
        if (!fs::is_symlink(dangling) || !s.holds(dir / "real" / "new-file", 1)) r += "dangling link not written through; ";

        fs::create_directories(dir / "folder" / "inside");
        const fs::path toFolder = dir / "to-folder";
        fs::create_symlink("folder", toFolder);
        if (s.save(toFolder, 1)) r += "save through a link to a folder reported success; ";
        if (!fs::is_symlink(toFolder) || !fs::is_directory(dir / "folder" / "inside")) r += "link or folder changed; ";
        if (entries(dir / "folder") != std::vector<std::string>{"inside"}) r += "leftovers in the folder; ";

        const fs::path loop = dir / "loop";
        fs::create_symlink("loop", loop);
        if (s.save(loop, 1)) r += "save through a link to itself reported success; ";
        if (!fs::is_symlink(loop)) r += "the looping link was replaced; ";
        return r;
    }));
}

TEST_P(SafeSave, AReplacedFileKeepsItsPermissions) {
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        if (!s.save(target, 1)) return "first save failed";
        Report r;
        for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0604)}) {
            fs::permissions(target, mode);
            if (!s.save(target, 2) || !s.holds(target, 2)) r += "save failed; ";
            const fs::perms now = fs::status(target).permissions() & fs::perms::mask;
            if (now != mode) r += "mode " + std::to_string(int(now)) + " after a save over " + std::to_string(int(mode)) + "; ";
        }
        return r;
    }));
}

// A save killed part-way (here by the file-size signal) leaves the old file
// whole, and what it leaves behind is named after the file it was for.
TEST_P(SafeSave, AKilledSaveLeavesThePreviousFileAndATemporaryNamedAfterIt) {
    const Saver s = GetParam();
    expectClean(inChild(0, [&](const fs::path& dir) -> Report {
        const fs::path target = dir / s.fileName;
        // Both versions once elsewhere first, so that the inputs a saver
        // makes for itself exist before the limit.
        fs::create_directories(dir / "warm-up");
        if (!s.save(dir / "warm-up" / s.fileName, 1) || !s.save(dir / "warm-up" / s.fileName, 2))
            return "warm-up save failed";
        fs::remove_all(dir / "warm-up");
        if (!s.save(target, 1)) return "first save failed";
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 40;
            setrlimit(RLIMIT_FSIZE, &small);
            s.save(target, 2);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Report r;
        if (!s.holds(target, 1)) r += "previous file damaged; ";
        int left = 0;
        const std::string prefix = std::string(".") + s.fileName + ".";
        for (const std::string& name : entries(dir)) {
            if (name == s.fileName) continue;
            ++left;
            if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) r += "temporary named " + name + "; ";
        }
        if (left != 1) r += std::to_string(left) + " files left by the killed save; ";
        return r;
    }));
}

// A save run for a command: a Cancel asked while the content is written
// keeps the previous file and leaves nothing beside it; once the rename is
// due, Cancel is refused and the new file is the one on disk.
TEST(SafeSaveForACommand, CancelBeforeTheRenameKeepsThePreviousFileAndAfterItIsRefused) {
    std::string tmpl = (fs::temp_directory_path() / "velmora-cancel-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const std::string target = (dir / "result.bmp").string();
    ASSERT_TRUE(writeText(target.c_str(), "previous"));
    const auto content = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const bool cancel : {true, false}) {
        JobControl job;
        JobScope scope(job);
        errno = 0;
        const bool saved = replaceFile(target, [&](std::FILE* f) {
            const bool ok = std::fputs("new content", f) >= 0;
            if (cancel) job.requestCancel();  // as the Cancel button does meanwhile
            return ok;
        });
        const int err = errno;
        if (cancel) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(err, ECANCELED);
            EXPECT_TRUE(job.cancelRequested());
            EXPECT_EQ(content(), "previous");
        } else {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(job.committed());
            job.requestCancel();
            EXPECT_FALSE(job.cancelRequested());
            EXPECT_EQ(content(), "new content");
        }
        EXPECT_EQ(entries(dir), std::vector<std::string>{"result.bmp"}) << (cancel ? "cancelled" : "saved");
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Savers, SafeSave, ::testing::ValuesIn(savers()),
                         [](const ::testing::TestParamInfo<Saver>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
