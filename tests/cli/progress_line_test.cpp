// The batch tool's step lines: on a terminal each step's line shows at once
// and is redrawn in place with the time so far and, where the step counts
// its work, the percentage; elsewhere only the closing line; with --quiet
// nothing but errors.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress.h"
#include "core/work_progress.h"
#include "io/bmp_file.h"

namespace {

namespace fs = std::filesystem;

// A file the progress writes to, read back through its own handle (the
// progress flushes every line it draws).
struct Output {
    fs::path path;
    std::FILE* file = nullptr;
    Output() {
        std::string pattern = (fs::temp_directory_path() / "velmora-line-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        path = pattern;
        file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    }
    ~Output() {
        if (file) std::fclose(file);
        std::error_code ec;
        fs::remove(path, ec);
    }
    std::string text() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Waits (up to a generous limit) until the file holds `part`.
    bool eventuallyHolds(const std::string& part) const {
        for (int i = 0; i < 500; ++i) {
            if (text().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Where text holds "velmora-batch: run depth: N.NNN s" followed by `after`,
// or npos.
std::size_t closingLine(const std::string& text, const std::string& after = "") {
    const std::string head = "velmora-batch: run depth: ";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        std::size_t i = at + head.size();
        const std::size_t digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == digits || text.compare(i, 1, ".") != 0) continue;
        ++i;
        int decimals = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++decimals;
        if (decimals == 3 && text.compare(i, 2 + after.size(), " s" + after) == 0) return at;
    }
    return std::string::npos;
}

TEST(ProgressLine, OnATerminalTheLineIsRedrawnWithPercentAndTime) {
    Output out;
    ASSERT_NE(out.file, nullptr);
    {
        Progress progress(false, true, out.file);
        WorkProgress work;
        progress.start("run depth", [&work] { return work.total() > 0 ? work.fraction() : -1.0; });
        // The line is there before the step has counted anything.
        EXPECT_EQ(out.text().rfind("\rvelmora-batch: run depth: 0.0 s\033[K", 0), 0u) << out.text();
        work.start(8);
        work.advance(4);
        EXPECT_TRUE(out.eventuallyHolds("\rvelmora-batch: run depth:  50% ")) << out.text();
        work.advance(4);
        EXPECT_TRUE(out.eventuallyHolds("run depth: 100% ")) << out.text();
        progress.done();
    }
    const std::string text = out.text();
    // The closing line takes the line's place and ends it.
    const std::size_t last = text.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    const std::string closing = text.substr(last + 1);
    EXPECT_EQ(closingLine(closing, "\033[K\n"), 0u) << closing;
    EXPECT_EQ(closing.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(ProgressLine, ElsewhereOnlyTheClosingLineAndQuietOnlyErrors) {
    for (bool quiet : {false, true}) {
        Output out;
        ASSERT_NE(out.file, nullptr);
        {
            Progress progress(quiet, false, out.file);
            progress.start("run depth", [] { return 0.5; });
            std::this_thread::sleep_for(2 * Progress::kRedraw);
            progress.done();
            progress.start("run inpaint");
            progress.fail("stage inpaint refused");
        }
        const std::string text = out.text();
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
        EXPECT_EQ(closingLine(text, "\n") != std::string::npos, !quiet) << text;
        EXPECT_NE(text.find("velmora-batch: error: stage inpaint refused\n"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), quiet ? 1 : 2) << text;
    }
}

// A step that fails while its line is showing ends that line first.
TEST(ProgressLine, AFailureOnATerminalEndsTheLineBeforeTheError) {
    Output out;
    ASSERT_NE(out.file, nullptr);
    {
        Progress progress(false, true, out.file);
        progress.start("run brdf");
        progress.fail("stage brdf refused: there is no depth: run depth first");
    }
    const std::string text = out.text();
    EXPECT_NE(text.find("run brdf: 0.0 s\033[K\nvelmora-batch: error: stage brdf refused"), std::string::npos) << text;
}

// ---------------------------------------------------------------- the tool

void appendRgbe(std::string& out, float r, float g, float b) {
    const float v = std::max(r, std::max(g, b));
    int e = 0;
    const float m = std::frexp(v, &e) * 256.0f / v;
    out += char(std::uint8_t(r * m));
    out += char(std::uint8_t(g * m));
    out += char(std::uint8_t(b * m));
    out += char(std::uint8_t(e + 128));
}

// A 64 x 48 picture with a shaded ball and its matte.
void writeScene(const fs::path& dir) {
    constexpr int w = 64, h = 48;
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 48 +X 64\n";
    ByteImage matte(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (float(x) - 32.0f) / 16.0f, dy = (float(y) - 24.0f) / 16.0f;
            float lum = 0.5f;
            if (dx * dx + dy * dy < 1.0f) {
                lum = 0.2f + 2.0f * std::sqrt(1.0f - dx * dx - dy * dy);
                matte.at(x, y) = ColorB{{255, 255, 255}};
            }
            appendRgbe(hdr, lum, 0.8f * lum, 0.6f * lum);
        }
    std::ofstream(dir / "scene.hdr", std::ios::binary) << hdr;
    ASSERT_TRUE(writeBmp(matte, (dir / "matte.bmp").c_str()));
}

struct TerminalRun {
    int status = -1;
    std::string output;
};

// Runs the tool with its standard error (and output) on a terminal.
TerminalRun onTerminal(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = VELMORA_BATCH_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun r;
    if (pid < 0) return r;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.output.append(buf, std::size_t(n));
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(master);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

class BatchOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-progress-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        writeScene(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> job(bool quiet) const {
        // One thread: the line's own redrawing thread is the one to watch.
        std::vector<std::string> a = {"--threads", "1", "--image", (dir / "scene.hdr").string(), "--matte",
                                      (dir / "matte.bmp").string(), "--run", "depth", "--save",
                                      "depth=" + (dir / "d.bmp").string()};
        if (quiet) a.push_back("--quiet");
        return a;
    }
    fs::path dir;
};

TEST_F(BatchOnTerminal, EachStepHasOneLineRedrawnInPlace) {
    const TerminalRun r = onTerminal(job(false));
    ASSERT_EQ(r.status, 0) << r.output;
    // The terminal turns each line end into CR LF.
    for (const char* step : {"load picture ", "load matte ", "run depth", "save depth to "}) {
        const std::size_t at = r.output.find(std::string("\rvelmora-batch: ") + step);
        EXPECT_NE(at, std::string::npos) << step << "\n" << r.output;
    }
    EXPECT_NE(closingLine(r.output), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\033[K"), std::string::npos);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 4) << r.output;

    const TerminalRun quiet = onTerminal(job(true));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
    EXPECT_TRUE(fs::exists(dir / "d.bmp"));
}

}  // namespace
