// End-to-end checks of velmora-batch: the built executable runs on a small
// generated scene in a folder of its own, and its files and messages are
// compared with what the document operations give in this process.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/parameter_keys.h"
#include "io/pfm_writer.h"
#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_parameters.h"
#include "io/bmp_file.h"
#include "io/exr_writer.h"
#include "velmora/version.h"

#include <png.h>
#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

// The scene is wider than it is tall, so swapped dimensions show up in headers and size checks.
// Both numbers also appear as literals further down, in the expected "48 x 40" message and in the
// Python check of the JSON figures, so a change here has to be carried there too.
constexpr int kWidth = 48;
constexpr int kHeight = 40;

// A file that cannot be opened gives an empty string rather than an error. Callers therefore check
// that the file exists, or that the string is not empty, before they draw a conclusion from equal
// contents. Binary mode keeps carriage returns and picture bytes as they are.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compared as a whole, without printing megabytes of picture on failure.
bool sameFile(const fs::path& a, const fs::path& b) {
    // Both existence checks are needed: two missing files would each read as an empty string and
    // count as equal.
    const std::string x = readFile(a);
    return fs::exists(a) && fs::exists(b) && x == readFile(b);
}

// Without the existence checks a missing file would differ from a written one, and a test would
// pass although a picture was never produced.
bool differentFiles(const fs::path& a, const fs::path& b) {
    return fs::exists(a) && fs::exists(b) && readFile(a) != readFile(b);
}

// The stream is flushed and closed when the function returns, so a command started next sees the
// complete file.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// One pixel as Radiance shared-exponent bytes R, G, B, E.
void appendRgbe(std::string& out, float r, float g, float b) {
    // The largest channel sets the exponent that all three share. For (1, 0.5, 0.25), frexp gives
    // 0.5 with e = 1, so m = 128 and the bytes are 128, 64, 32 and 129.
    const float v = std::max({r, g, b});
    // Near black the division by v below would fail or overflow, so the pixel becomes four zero
    // bytes, which is how the format stores black.
    if (v < 1e-32f) {
        out.append(4, '\0');
        return;
    }
    int e = 0;
    // frexp returns a mantissa from 0.5 up to but not including 1, so the factor 256 brings the
    // largest channel to a byte between 128 and 255 and uses the full precision of the format.
    const float m = std::frexp(v, &e) * 256.0f / v;
    out += char(int(r * m));
    out += char(int(g * m));
    out += char(int(b * m));
    out += char(e + 128);
}

// Tests the pixel's centre against a circle of radius 13 around the middle of the picture. In row
// 20 this takes x = 11 to 36: at x = 11 dx is -12.5 / 13, at x = 10 it is -13.5 / 13 and falls
// outside. The shading, the BMP matte and the PNG alpha matte all use this one test, so their
// outlines agree pixel for pixel.
bool insideObject(int x, int y) {
    const float dx = (x + 0.5f - kWidth / 2.0f) / 13.0f;
    const float dy = (y + 0.5f - kHeight / 2.0f) / 13.0f;
    return dx * dx + dy * dy < 1.0f;
}

// A shaded sphere with a highlight in front of a background that varies in
// both directions and in colour, so every stage has something to work on.
void writeScene(const fs::path& folder) {
    // "-Y" before "+X" declares rows from top to bottom. The pixels follow flat, four bytes each,
    // not run-length coded. A run-length row starts with 2, 2 and a third byte below 128; a pixel
    // from appendRgbe cannot look like that, because one of its three colour bytes is at least 128
    // unless it is black.
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kHeight) + " +X " +
                      std::to_string(kWidth) + "\n";
    ByteImage matte(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Red rises from 0.2 at the left edge to 0.7875 at x = 47. Green rises downwards with
            // a checker of 4-pixel squares on top, and blue is flat except in the window, where it
            // reaches 2.5.
            float r = 0.2f + 0.6f * float(x) / kWidth;
            float g = 0.3f + 0.4f * float(y) / kHeight + 0.1f * float((x / 4 + y / 4) % 2);
            float b = 0.5f + 2.0f * float(x > 40 && y < 8);  // a bright window as a light
            if (insideObject(x, y)) {
                const float nx = (x + 0.5f - kWidth / 2.0f) / 13.0f;
                const float ny = (y + 0.5f - kHeight / 2.0f) / 13.0f;
                // Rounding close to the rim can bring the difference slightly below 0, and the
                // square root would then be NaN; the clamp prevents that.
                const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
                // y grows downwards, so the negative factor on ny puts the light at the upper
                // right, in front of the sphere. The 0.1 added to diffuse below keeps the side
                // facing away from it above black.
                const float diffuse = std::max(0.0f, 0.5f * nx - 0.5f * ny + 0.7f * nz);
                // The power of 40 narrows the highlight to a small spot. It is added equally to
                // all channels, so it is white on an orange object, and it adds up to about 4.9,
                // well beyond the diffuse part.
                const float highlight = std::pow(std::max(0.0f, 0.3f * nx - 0.3f * ny + 0.9f * nz), 40.0f);
                r = 0.8f * (0.1f + diffuse) + 6.0f * highlight;
                g = 0.5f * (0.1f + diffuse) + 6.0f * highlight;
                b = 0.3f * (0.1f + diffuse) + 6.0f * highlight;
                matte.at(x, y) = ColorB{{255, 255, 255}};
            }
            appendRgbe(hdr, r, g, b);
        }
    }
    writeFile(folder / "scene.hdr", hdr);
    // A failed ASSERT returns from this helper only. Since SetUp calls it last, the failure still
    // counts as fatal there and GoogleTest skips the test body.
    ASSERT_TRUE(writeBmp(matte, (folder / "matte.bmp").c_str()));
    ByteImage texture(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Squares of 4 pixels alternate between 230 and 40, with green as the complement (25
            // or 215). Elements run blue, green, red. The 16 x 16 size differs from the scene on
            // purpose of the tests: the same file also serves as a matte of the wrong size.
            const std::uint8_t v = ((x / 4 + y / 4) % 2) ? 230 : 40;
            texture.at(x, y) = ColorB{{v, std::uint8_t(255 - v), 128}};
        }
    ASSERT_TRUE(writeBmp(texture, (folder / "texture.bmp").c_str()));
}

// Makes one shell word of any string. Nothing is special between single quotes except the quote
// itself, which is written by closing, adding an escaped quote and opening again: it's becomes
// 'it'\''s'. A line break passes through unchanged, which the case with a broken file name depends
// on.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct RunResult {
    // The tests expect 0 for success, 1 for a run that failed on the way and 2 for a command line
    // that was refused. -1 stands for a shell that did not exit normally and matches none of
    // these.
    int status = -1;
    std::string err;  // standard error
    std::string out;  // standard output
};

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real name afterwards. A folder per test keeps tests that run at the
        // same time from seeing each other's files.
        std::string pattern = (fs::temp_directory_path() / "velmora-batch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        writeScene(dir);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed removal there instead of throwing, so
        // cleaning up does not turn into a test failure.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the executable with its current folder set to cwd (default: dir).
    RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        // The folder change happens in the child shell, so the current folder of the test process
        // stays as it is; tests must therefore look for outputs under dir. If cd fails, "&&" keeps
        // the executable from starting and the shell's own nonzero status comes back.
        std::string command = "cd ";
        command.append(quoted((cwd.empty() ? dir : cwd).string())).append(" && ").append(quoted(VELMORA_BATCH_EXE));
        for (const std::string& a : args) command.append(" ").append(quoted(a));
        // Both captures have absolute paths in dir, whatever cwd is, so they do not depend on the
        // folder the executable runs in.
        const fs::path errFile = dir / ".stderr", outFile = dir / ".stdout";
        command.append(" 2>").append(quoted(errFile.string()));
        command.append(" >").append(quoted(outFile.string()));
        // std::system returns a wait status and not the exit code, so the macros below have to
        // unpack it.
        const int raw = std::system(command.c_str());
        RunResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = readFile(errFile);
        r.out = readFile(outFile);
        // The capture names start with a dot, just like the temporaries leftovers() searches for.
        // Left in place, they would be reported as remains of a failed write.
        fs::remove(errFile);
        fs::remove(outFile);
        return r;
    }

    // The names are relative, so these arguments suit only a run in the default folder.
    static std::vector<std::string> sceneInputs() {
        return {"--image", "scene.hdr", "--matte", "matte.bmp", "--texture", "texture.bmp"};
    }
    // The order carries meaning, because the executable works through its options from left to
    // right. Retexture is refused without a depth and brdf without an inpainted background, so
    // depth and inpaint come before them.
    static std::vector<std::string> allStages() {
        return {"--run", "highlights", "--run", "depth",     "--run", "inpaint",
                "--run", "gloss",      "--run", "retexture", "--run", "brdf"};
    }
    // The first list is taken by value and extended, so the caller's list stays unchanged and can
    // serve as the base for several runs. Order is kept, which matters because options act in the
    // order given.
    static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Temporaries that a failed write might have left behind.
    std::vector<std::string> leftovers() const {
        // Subfolders are searched as well, since projects and dumps are written there. Any name
        // with a leading dot counts, so a test that calls this must not keep such files of its
        // own.
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().front() == '.') found.push_back(e.path().string());  // .NAME.XXXXXX
        return found;
    }

    fs::path dir;
};

// Counts line ends, not lines: text after the last newline adds nothing, so a message counted as
// one line has to end in a newline.
int countLines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// These are the names --save and --preview accept before the "=". The tests also build file names
// from them, and loop over the list to cover every result.
const std::vector<std::string> kResults = {"source", "matte", "depth", "inpainted", "gloss", "retexture", "brdf"};

// ---------------------------------------------------------------- command line

TEST_F(BatchTest, VersionIsTheProjectsAndNeedsNothingElse) {
    // The run gets no picture and no other option, and the output is compared whole, so any extra
    // line on either stream fails the test.
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("velmora-batch ") + VELMORA_VERSION + "\n");
    // regex_match has to cover the entire string, so a suffix after the third number is refused.
    EXPECT_TRUE(std::regex_match(std::string(VELMORA_VERSION), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_EQ(r.err, "");
}

// The manual page follows the usage text: every option and key it names.
TEST(BatchManualPageTest, NamesEveryOptionAndKeyOfTheUsageText) {
    const std::string page = readFile(fs::path(VELMORA_MAN_DIR) / "velmora-batch.1");
    ASSERT_FALSE(page.empty());
    const std::string usage = usageText();
    std::set<std::string> options;
    // The pattern takes hyphens greedily, so "--save-project" is collected as one option and not
    // cut off at "--save". The set then removes options the usage text names more than once.
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    // Guards the loop below: if the pattern stopped matching the usage text, the set would be
    // empty and every check would pass without testing anything.
    EXPECT_GT(options.size(), 10u);
    for (const std::string& o : options) {
        // groff spells a minus sign "\-".
        std::string spelled;
        for (char c : o) spelled += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(spelled), std::string::npos) << o << " is not in man/velmora-batch.1";
    }
    // The word boundaries stop a key from being found inside a longer one. An underscore counts as
    // a word character, so a key is not matched where another name merely continues it.
    for (const std::string& key : parameterKeys())
        EXPECT_TRUE(std::regex_search(page, std::regex("\\b" + key + "\\b"))) << key << " is not in man/velmora-batch.1";
}

TEST_F(BatchTest, HelpListsEveryOptionStageResultAndKey) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: velmora-batch"), std::string::npos);
    for (const char* word : {"--project", "--image", "--matte", "--texture", "--set", "--seed", "--threads", "--run",
                             "--save", "--preview", "--save-project", "--dump", "--quiet", "--exr-float",
                             "--stats-json", "--histogram", "highlights",
                             "retexture", "inpainted"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    for (const std::string& key : parameterKeys()) EXPECT_NE(r.out.find(key), std::string::npos) << key;

    // With no arguments the usage text goes to standard error with status 2, whereas --help above
    // prints it on standard output with status 0.
    const RunResult none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Usage:"), std::string::npos);
}

TEST_F(BatchTest, BadCommandLinesFailBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "\"--frobnicate\""},
        {{"--set", "BOGUS_KEY=1"}, "\"BOGUS_KEY\""},
        {{"--set", "GROSS_ALPHA=abc"}, "\"abc\" for GROSS_ALPHA"},
        {{"--set", "GROSS_ALPHA=nan"}, "\"nan\" for GROSS_ALPHA"},
        {{"--set", "TX_MODE=1.5"}, "\"1.5\" for TX_MODE"},
        {{"--set", "IS_GROSS=2"}, "\"2\" for IS_GROSS"},
        {{"--set", "GROSS_ALPHA"}, "KEY=VALUE"},
        {{"--set", "DO_DEPTH=1"}, "DO_DEPTH is set by running its stage"},
        {{"--set", "SRCIMG=x.hdr"}, "SRCIMG"},
        {{"--run", "sharpen"}, "\"sharpen\""},
        {{"--save", "alpha=a.bmp"}, "\"alpha\""},
        {{"--preview", "gloss"}, "RESULT=FILE"},
        {{"--matte", "matte.bmp"}, "--matte needs --image"},
        {{"--project", "p.prj", "--image", "scene.hdr"}, "--project cannot be combined"},
        {{"--image", "scene.hdr", "--image", "scene.hdr"}, "--image given twice"},
        {{"--threads", "0"}, "--threads"},
        {{"--seed", "-3"}, "--seed"},
        {{"--dump"}, "--dump needs a value"},
    };
    for (const Case& c : cases) {
        // A valid load and save come first: neither may happen.
        std::vector<std::string> args = {"--image", "scene.hdr", "--save", "source=s.bmp"};
        // These cases bring input options of their own. The valid prefix would change what is
        // tested: its --image would satisfy the "--matte needs --image" rule, and would itself
        // count as a repeated or forbidden option in the other cases.
        if (c.args[0] == "--matte" || c.args[0] == "--project" || c.args[0] == "--image") args.clear();
        args = join(args, c.args);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line means a single error and no progress messages, so nothing was started before
        // the refusal.
        EXPECT_EQ(countLines(r.err), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "s.bmp")) << c.message;
        // A run that loads a picture writes histogram.txt into its folder by default, so its
        // absence shows that the load did not take place either.
        EXPECT_FALSE(fs::exists(dir / "histogram.txt")) << c.message;
    }
}

TEST(BatchParameterTest, SetTakesAndRefusesKeysByTheTable) {
    // Paths, stage flags and the seed have options of their own; every other
    // key is taken, and stores into the member the project file writes.
    const std::set<std::string> refused = {"SRCIMG", "ALPHAIMG", "DO_GROSS", "DO_HL",     "DO_INPAINT",
                                           "DO_DEPTH", "DO_BRDF", "TEXIMG",   "LIGHT_SEED"};
    auto doc = std::make_unique<EditDocument>();
    std::vector<std::string> taken;
    // Going through the table itself means that a key added later is tested without a change here,
    // unless it is one that must be refused; then it also belongs in the set above.
    for (const ParameterEntry& e : parameterTable()) {
        SCOPED_TRACE(e.key);
        std::string error;
        const bool flag = e.kind == ParameterKind::Bool;
        const bool whole = e.kind == ParameterKind::Int || e.kind == ParameterKind::Mode;
        // The value fits the type of the key. 0.625 is 5/8 and exact in binary, so the stored
        // float can be compared without a tolerance.
        const std::string value = flag ? "1" : whole ? "4" : "0.625";
        const bool set = setParameter(*doc, e.key, value, error);
        EXPECT_EQ(set, !refused.count(e.key));
        // checkParameter has to give the same verdict as setParameter without a document, since a
        // command line is judged before anything is loaded.
        EXPECT_EQ(checkParameter(e.key, value, error), set);
        if (!set) {
            // The refusal is the key, a space and the reason from the table, so the texts in the
            // table must read on from the key's name.
            EXPECT_EQ(error, std::string(e.key) + " " + e.notSettable);
            continue;
        }
        // Keys are gathered in table order, and the comparison at the end is one of vectors:
        // parameterKeys() has to return the same keys in the same order.
        taken.emplace_back(e.key);
        if (flag) EXPECT_TRUE(*e.flag(*doc));
        else if (whole) EXPECT_EQ(*e.integer(*doc), 4);
        else EXPECT_EQ(*e.number(*doc), 0.625f);
        // A value of the wrong type is refused by the key's type.
        EXPECT_FALSE(checkParameter(e.key, flag ? "2" : whole ? "1.5" : "x", error));
    }
    EXPECT_EQ(taken, parameterKeys());
}

TEST(BatchParameterTest, ValuesParseByTheKeysType) {
    // One document is used throughout, so a later step can check that a refused value left behind
    // what an earlier step had stored.
    auto doc = std::make_unique<EditDocument>();
    std::string error;
    ASSERT_TRUE(setParameter(*doc, "GROSS_ALPHA", "1e-3", error)) << error;
    EXPECT_EQ(doc->glossParameters.GROSS_ALPHA, 1e-3f);
    ASSERT_TRUE(setParameter(*doc, "TX_MODE", "0", error)) << error;
    EXPECT_EQ(doc->TX_MODE, 0);  // the document's value, not the file's inverted one
    ASSERT_TRUE(setParameter(*doc, "IS_GROSS", "0", error)) << error;
    EXPECT_FALSE(doc->glossParameters.IS_GROSS);
    ASSERT_TRUE(setParameter(*doc, "DEPTH_RESHAPE", "5", error)) << error;
    EXPECT_EQ(doc->depthEstimator.reshapeIterations, 5);
    ASSERT_TRUE(setParameter(*doc, "VIEW_DISTANCE", "900", error)) << error;
    EXPECT_EQ(doc->brdfModel.VIEW_DISTANCE, 900.0f);

    // A refused value leaves the member as it was.
    for (const char* bad : {"", " 1", "1 ", "inf", "1e99", "0.5x"}) {
        // Covers an empty value, blanks on either side, infinity, a number beyond the range of
        // float (1e99 would still fit a double) and trailing text. The whole string has to be one
        // finite number.
        EXPECT_FALSE(setParameter(*doc, "SCALAR_S", bad, error)) << bad;
        EXPECT_NE(error.find("SCALAR_S"), std::string::npos);
    }
    // Nothing in this test has stored SCALAR_S successfully, so 15 is the value a new document
    // starts with.
    EXPECT_EQ(doc->SCALAR_S, 15.0f);
    // The number does not fit a 32-bit int. It must be refused and not wrapped or cut to the
    // limit, so the 5 stored above is still there.
    EXPECT_FALSE(setParameter(*doc, "DEPTH_RESHAPE", "99999999999", error));
    EXPECT_EQ(doc->depthEstimator.reshapeIterations, 5);

    // Every finite value the conversion gives is taken, the smallest
    // denormals and an underflow to zero included.
    struct Finite {
        const char* text;
        float value;
    };
    // 1e-45 rounds to the smallest denormal float, 1e-50 to 0, and 3.4028234e38 is the largest
    // finite float. strtof may report a range error for the tiny ones too, so such a report alone
    // is no ground for refusal.
    for (const Finite f : {Finite{"1e-45", 1e-45f}, Finite{"-1.4e-45", -1.4e-45f}, Finite{"1e-40", 1e-40f},
                           Finite{"1e-50", 0.0f}, Finite{"3.4028234e38", 3.4028234e38f}}) {
        EXPECT_TRUE(setParameter(*doc, "SCALAR_F", f.text, error)) << f.text << ": " << error;
        EXPECT_EQ(doc->SCALAR_F, f.value) << f.text;
    }

    // The tone mapping's key and white are above 0.
    ASSERT_TRUE(setParameter(*doc, "TM_A", "0.18", error)) << error;
    ASSERT_TRUE(setParameter(*doc, "TM_LW", "12.5", error)) << error;
    EXPECT_EQ(doc->TM_A, 0.18f);
    EXPECT_EQ(doc->TM_LW, 12.5f);
    for (const char* key : {"TM_A", "TM_LW"})
        for (const char* bad : {"0", "-0.5", "-0"}) {
            // "-0" belongs in the list because it compares equal to 0 and so is not above it. A
            // test for a negative number alone would let both zeros through.
            EXPECT_FALSE(setParameter(*doc, key, bad, error)) << key << "=" << bad;
            EXPECT_EQ(error, std::string("bad value \"") + bad + "\" for " + key + ": expected a number above 0");
        }
    EXPECT_EQ(doc->TM_A, 0.18f);
    EXPECT_EQ(doc->TM_LW, 12.5f);
}

TEST(BatchParameterTest, EveryProjectKeyIsSettableOrRefusedWithAReason) {
    for (const char* key : kProjectKeys) {
        std::string error;
        // "1" is valid for every type of key, so a refusal here can only be about the key itself
        // and not about its value.
        if (checkParameter(key, "1", error)) continue;
        EXPECT_EQ(error.find("unknown key"), std::string::npos) << key << ": " << error;
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // key.
        EXPECT_EQ(error.rfind(key, 0), 0u) << error;
    }
}

// ---------------------------------------------------------------- PFM files

struct PfmFile {
    // "PF" for three channels per pixel, "Pf" for one.
    std::string kind;
    int width = 0, height = 0;
    // Kept as text. By the PFM convention a negative scale marks little-endian data, which is what
    // readPfm assumes.
    std::string scale;
    std::vector<float> values;  // as stored: rows bottom up
};

// Splits a PFM file into header fields and stored values without turning rows or channels round.
// The number of values comes from the bytes after the header and not from width and height, so
// tests can compare the two.
PfmFile readPfm(const fs::path& path) {
    PfmFile f;
    const std::string bytes = readFile(path);
    std::istringstream in(bytes);
    in >> f.kind >> f.width >> f.height >> f.scale;
    // Exactly one whitespace byte separates the header from the data. Skipping all whitespace
    // would also swallow leading data bytes that happen to look like blanks. For "PF\n3 2\n-1.0\n"
    // the data then starts at byte 12.
    in.get();
    const std::size_t start = std::size_t(in.tellg());
    const std::size_t count = (bytes.size() - start) / 4;
    f.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + 4 * i;
        // Putting the bits together from single bytes reads little-endian data correctly on any
        // host, and the copy below turns them into a float without breaking the aliasing rules.
        const std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24;
        std::memcpy(&f.values[i], &bits, 4);
    }
    return f;
}

TEST(BatchPfmTest, ColourIsRedFirstAndRowsRunBottomUp) {
    // Each pixel holds its x in blue, its y in green and a number unique to it in red, so a
    // swapped channel or a wrong row order shows in the stored values.
    ColorImage picture(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.at(x, y) = ColorF{{float(x), float(y), 10.0f + float(x + 3 * y)}};
    // This test has no folder of its own. The process id keeps runs at the same time apart, and
    // the file is removed at the end of the test.
    const fs::path path = fs::temp_directory_path() / ("pfm-" + std::to_string(getpid()) + ".pfm");
    std::string error;
    ASSERT_TRUE(writePfm(picture, path.string(), error)) << error;
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, 12), "PF\n3 2\n-1.0\n");
    const PfmFile f = readPfm(path);
    ASSERT_EQ(f.values.size(), 18u);
    // First stored pixel: bottom-left, red (element 2) first.
    EXPECT_EQ(f.values[0], 13.0f);
    // The pixel at x = 0, y = 1 has red 10 + 0 + 3 = 13, green 1 and blue 0. The last one stored
    // is x = 2, y = 0, with red 12 at index 15 and blue 2 at index 17.
    EXPECT_EQ(f.values[1], 1.0f);
    EXPECT_EQ(f.values[2], 0.0f);
    // Last stored pixel: top-right.
    EXPECT_EQ(f.values[15], 12.0f);
    EXPECT_EQ(f.values[17], 2.0f);

    // A picture without pixels must be refused before the target is touched; the check after it
    // shows that the earlier contents survive.
    GrayImage empty;
    EXPECT_FALSE(writePfm(empty, path.string(), error));
    EXPECT_NE(error.find(path.string()), std::string::npos);
    EXPECT_EQ(readFile(path), bytes);  // the earlier file is untouched
    fs::remove(path);
}

// ---------------------------------------------------------------- the pipeline

TEST_F(BatchTest, EveryStageAndEveryResultIsWritten) {
    std::vector<std::string> args = join(sceneInputs(), {"--set", "TX_MODE=1"});
    // Previews of source before its final render, to tell the two apart.
    args = join(args, {"--preview", "source=preview-before.bmp"});
    args = join(args, allStages());
    // All saves come before all previews. Saving source renders it anew, and only a preview taken
    // after that shows the same picture as the saved file.
    for (const std::string& r : kResults) args = join(args, {"--save", r + "=save-" + r + ".bmp"});
    for (const std::string& r : kResults) args = join(args, {"--preview", r + "=preview-" + r + ".bmp"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;

    for (const std::string& name : kResults) {
        for (const char* prefix : {"save-", "preview-"}) {
            const fs::path file = dir / (std::string(prefix) + name + ".bmp");
            ASSERT_TRUE(fs::exists(file)) << file;
            const ByteImage picture = readBmp(file.c_str());
            EXPECT_EQ(picture.width, kWidth) << file;
            EXPECT_EQ(picture.height, kHeight) << file;
        }
        EXPECT_NE(r.err.find("save " + name + " to save-" + name + ".bmp: "), std::string::npos) << r.err;
    }
    for (const char* stage : {"highlights", "depth", "inpaint", "gloss", "retexture", "brdf"})
        EXPECT_NE(r.err.find(std::string("run ") + stage + ": "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "histogram.txt"));

    // The matte is written as loaded; the saved source is the local
    // operator's rendering, which the preview shows afterwards.
    EXPECT_TRUE(sameFile(dir / "save-matte.bmp", dir / "matte.bmp"));
    EXPECT_TRUE(differentFiles(dir / "save-source.bmp", dir / "preview-before.bmp"));
    EXPECT_TRUE(sameFile(dir / "save-source.bmp", dir / "preview-source.bmp"));

    // The saved source matches the document operation run in this process.
    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource((dir / "scene.hdr").c_str()));
    const ByteImage preview = readBmp((dir / "preview-before.bmp").c_str());
    // The size check has to come first, because memcmp reads as many pixels as preview has from
    // both buffers.
    ASSERT_TRUE(preview.sameSize(doc->sourceDisplay));
    EXPECT_EQ(std::memcmp(preview.pixels(), doc->sourceDisplay.pixels(), preview.size() * sizeof(ColorB)), 0);
    // Puts this document through the final rendering, so that its display picture can stand
    // against the one the executable saved.
    doc->renderFinal(4);
    const ByteImage saved = readBmp((dir / "save-source.bmp").c_str());
    EXPECT_EQ(std::memcmp(saved.pixels(), doc->sourceDisplay.pixels(), saved.size() * sizeof(ColorB)), 0);

    // Runs depth alone and without messages. The file must equal the one from the full run, so
    // neither --quiet nor the other stages may influence the depth picture.
    const RunResult quiet = run(join(join(sceneInputs(), {"--quiet", "--run", "depth"}), {"--save", "depth=q.bmp"}));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(sameFile(dir / "q.bmp", dir / "save-depth.bmp"));
}

TEST_F(BatchTest, ExternalTextureAndSettingsChangeTheirResults) {
    const std::vector<std::string> base = join(sceneInputs(), {"--run", "depth", "--run", "inpaint"});
    // Each stage runs once before and once after the setting it depends on, all in one process.
    // Options act in order, so each preview catches the result as it is at that point, and the
    // pairs differ only by the setting between them.
    ASSERT_EQ(run(join(base, {"--run", "retexture", "--preview", "retexture=glass.bmp", "--set", "TX_MODE=0",
                              "--run", "retexture", "--preview", "retexture=wrapped.bmp", "--run", "gloss",
                              "--preview", "gloss=g1.bmp", "--set", "GROSS_BETA=0.5", "--run", "gloss",
                              "--preview", "gloss=g2.bmp"}))
                  .status,
              0);
    EXPECT_TRUE(differentFiles(dir / "glass.bmp", dir / "wrapped.bmp"));
    EXPECT_TRUE(differentFiles(dir / "g1.bmp", dir / "g2.bmp"));
}

TEST_F(BatchTest, ToneSettingsChangeThePreviewsAtOnceAndTheSavedResults) {
    // Gloss runs only once, so a difference between ga.bmp and gb.bmp comes from the tone setting
    // alone. TM_A is back at 0.36 before TM_LW changes, so sa.bmp and sb.bmp differ by TM_LW only.
    // c.bmp also shows that a tone setting replaces the final rendering made for sa.bmp with the
    // ordinary preview.
    const RunResult r = run(join(sceneInputs(),
                                 {"--run", "gloss", "--preview", "source=a.bmp", "--preview", "gloss=ga.bmp",
                                  "--save", "source=sa.bmp", "--set", "TM_A=0.18", "--preview", "source=b.bmp",
                                  "--preview", "gloss=gb.bmp", "--set", "TM_A=0.36", "--preview", "source=c.bmp",
                                  "--set", "TM_LW=1.5", "--save", "source=sb.bmp"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(differentFiles(dir / "a.bmp", dir / "b.bmp"));
    EXPECT_TRUE(differentFiles(dir / "ga.bmp", dir / "gb.bmp"));
    // Back at the defaults, the picture of before.
    EXPECT_TRUE(sameFile(dir / "a.bmp", dir / "c.bmp"));
    EXPECT_TRUE(differentFiles(dir / "sa.bmp", dir / "sb.bmp"));

    // The value is refused while the command line is checked, hence status 2 and no picture,
    // although all the inputs are valid.
    const RunResult refused = run(join(sceneInputs(), {"--set", "TM_LW=0", "--preview", "source=z.bmp"}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("TM_LW"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "z.bmp"));
}

TEST_F(BatchTest, SeedRepeatsTheLightsAndThreadsChangeNothing) {
    // Runs the stages up to brdf with the extra options, dumps into a folder named after tag and
    // returns the bytes of two dumped pictures joined together: the light colours and the image
    // lit by them.
    auto render = [&](const std::string& tag, std::vector<std::string> extra) {
        const RunResult r = run(join(join(sceneInputs(), extra),
                                     {"--run", "depth", "--run", "inpaint", "--run", "brdf", "--dump", tag}));
        // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and so
        // cannot be used in a function that returns a string.
        EXPECT_EQ(r.status, 0) << r.err;
        return readFile(dir / tag / "lightColors.pfm") + readFile(dir / tag / "brdfImage.pfm");
    };
    const std::string a = render("a", {"--seed", "7"});
    const std::string b = render("b", {"--seed", "7", "--threads", "1"});
    // Changes seed and thread count together. As a and b show that the thread count has no effect,
    // the difference between a and c comes from the seed.
    const std::string c = render("c", {"--seed", "8", "--threads", "3"});
    // Missing dumps would read as empty strings, and a == b would then hold for nothing.
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    // Counts past the processors are capped, not handed to the threading runtime.
    EXPECT_TRUE(render("d", {"--seed", "7", "--threads", "100000"}) == a);
    EXPECT_TRUE(render("e", {"--seed", "7", "--threads", "2147483647"}) == a);
}

// ---------------------------------------------------------------- dump

TEST_F(BatchTest, DumpWritesEveryPictureNamedAfterItsMember) {
    // Neither out nor inner exists beforehand, so the dump has to create the whole path.
    const RunResult r = run(join(join(sceneInputs(), allStages()), {"--dump", "out/inner"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = dir / "out" / "inner";
    // The number is the channel count. It decides between "PF" and "Pf" in the expected header and
    // enters the file size.
    const std::map<std::string, int> pfms = {
        {"sourceImage", 3},    {"sourceLuminance", 1}, {"displayLuminance", 1}, {"filteredResponse", 1},
        {"gradientImage", 3},  {"normalImage", 3},     {"mirrorFill", 3},       {"inpaintedImage", 3},
        {"glossLuminance", 1}, {"retextureImage", 3},  {"brdfImage", 3},        {"depth", 1},
    };
    for (const auto& [name, channels] : pfms) {
        const fs::path file = out / (name + ".pfm");
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string header = std::string(channels == 3 ? "PF" : "Pf") + "\n" + std::to_string(kWidth) + " " +
                                   std::to_string(kHeight) + "\n-1.0\n";
        EXPECT_EQ(readFile(file).substr(0, header.size()), header) << file;
        // For three channels the header takes 14 bytes and the data 48 * 40 * 3 * 4 = 23040, so
        // the file must have 23054 bytes. Missing or surplus data fails even with a correct
        // header.
        EXPECT_EQ(fs::file_size(file), header.size() + std::size_t(kWidth) * kHeight * channels * 4) << file;
    }
    for (const char* name : {"sourceDisplay", "matte", "histogramPicture", "glossDisplay", "highlightMask",
                             "inpaintedDisplay", "retextureDisplay", "depthDisplay", "brdfDisplay"})
        EXPECT_TRUE(fs::exists(out / (std::string(name) + ".bmp"))) << name;
    EXPECT_EQ(readFile(out / "textureImage.pfm").substr(0, 14), "PF\n16 16\n-1.0\n");  // the texture's own size

    // The float pictures and figures are the document's own.
    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource((dir / "scene.hdr").c_str()));
    ASSERT_TRUE(doc->loadMatte((dir / "matte.bmp").c_str()));
    const PfmFile source = readPfm(out / "sourceImage.pfm");
    // The loops below index into the values, so a wrong count has to end the test here.
    ASSERT_EQ(source.values.size(), doc->sourceImage.size() * 3);
    std::size_t mismatches = 0;
    // PFM rows run bottom up and red first, so both are turned back: the pixel at x = 0, y = 0
    // starts at value 39 * 48 * 3 = 5616. Mismatches are counted, so a failure prints one number
    // and not thousands of lines.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                if (source.values[(std::size_t(kHeight - 1 - y) * kWidth + x) * 3 + c] != doc->sourceImage.at(x, y)[2 - c])
                    ++mismatches;
    EXPECT_EQ(mismatches, 0u);

    std::map<std::string, std::string> stats;
    std::istringstream lines(readFile(out / "stats.txt"));
    // The file is a sequence of names and values separated by whitespace. A value containing a
    // blank would shift every pair after it.
    for (std::string name, value; lines >> name >> value;) stats[name] = value;
    for (const char* name : {"autoThreshold", "peakLuminance", "maxLuminance", "logLow", "logStep",
                             "semiSaturation", "probeRadius", "probeCenterX", "probeCenterY"})
        EXPECT_TRUE(stats.count(name)) << name;
    // The comparison is exact, so the text must carry enough digits for strtof to return the very
    // same float.
    EXPECT_EQ(std::strtof(stats["autoThreshold"].c_str(), nullptr), doc->autoThreshold);
    EXPECT_EQ(std::strtof(stats["maxLuminance"].c_str(), nullptr), doc->maxLuminance);
    EXPECT_EQ(std::strtof(stats["logStep"].c_str(), nullptr), doc->logStep);
    EXPECT_GT(std::strtof(stats["probeRadius"].c_str(), nullptr), 0.0f);
}

// ---------------------------------------------------------------- projects

TEST_F(BatchTest, SavedProjectReopensToTheSamePictures) {
    fs::create_directories(dir / "work");
    // BRDF_RHOD is set after the brdf stage has run. That is why both runs below add another
    // "--run brdf" at the end, so that the saved picture is made with the new value.
    const std::vector<std::string> edit = {"--run", "highlights", "--run", "depth",     "--run",  "inpaint",
                                           "--run", "gloss",      "--run", "retexture", "--run",  "brdf",
                                           "--set", "BRDF_RHOD=0.5"};
    std::vector<std::string> saves;
    auto savesTo = [&](const std::string& tag) {
        std::vector<std::string> s;
        for (const std::string& r : kResults) s = join(s, {"--save", r + "=" + tag + "-" + r + ".bmp"});
        return s;
    };
    const std::vector<std::string> settings = {"--set", "GROSS_ALPHA=0.2", "--set", "SCALAR_S=30", "--set",
                                               "TX_MODE=1",       "--set", "G_VALUE=4.5",
                                               "--set", "DEPTH_RESPONSE=0.5", "--set", "HL_LMIN=0.9"};
    // The settings come before the stages, so every stage sees them. The fixed seed is given again
    // when the project is reopened, so that both runs sample the same lights.
    const RunResult first = run(join(join(join(join({"--image", "scene.hdr", "--matte", "matte.bmp", "--seed", "3"},
                                                    settings),
                                               edit),
                                          {"--run", "brdf"}),
                                     join(savesTo("first"), {"--save-project", "work/edit.prj"})));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string project = readFile(dir / "work" / "edit.prj");
    EXPECT_EQ(project.rfind("KOV PROJ", 0), 0u);
    EXPECT_NE(project.find("GROSS_ALPHA 0.2"), std::string::npos) << project;
    EXPECT_NE(project.find("TX_MODE 0"), std::string::npos) << project;  // the file stores External Texture off
    EXPECT_NE(project.find("BRDF_RHOD 0.5"), std::string::npos) << project;

    // A new run, from another folder, with the same stages: the project
    // brings the pictures and parameters back.
    const RunResult second = run(join(join({"--project", "edit.prj", "--seed", "3"}, edit),
                                      join({"--run", "brdf"}, savesTo("../second"))),
                                 dir / "work");
    ASSERT_EQ(second.status, 0) << second.err;
    for (const std::string& r : kResults)
        EXPECT_TRUE(sameFile(dir / ("first-" + r + ".bmp"), dir / ("second-" + r + ".bmp"))) << r;
}

TEST_F(BatchTest, AProjectAloneGivesBackEveryResultOfTheEditItSaved) {
    // No --seed: the lights come from a new seed, which the project keeps,
    // and the texture is named in it. The reopening run runs no stage.
    fs::create_directories(dir / "work");
    // The tag goes in front of every file name, so it may also carry a path: "../second" writes
    // one folder up.
    auto savesTo = [&](const std::string& tag) {
        std::vector<std::string> s;
        for (const std::string& r : kResults) s = join(s, {"--save", r + "=" + tag + "-" + r + ".bmp"});
        return s;
    };
    const RunResult first =
        run(join(join({"--image", "scene.hdr", "--matte", "matte.bmp", "--texture", "texture.bmp", "--set", "TX_MODE=0",
                       "--set", "DO_RETEX=1", "--set", "BRDF_RHOS=0.2", "--run", "highlights", "--run", "gloss",
                       "--run", "depth", "--run", "inpaint", "--run", "retexture", "--run", "brdf"},
                      savesTo("first")),
                 {"--save-project", "work/edit.prj"}));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string project = readFile(dir / "work" / "edit.prj");
    // The project uses CR LF line ends and backslashes, and names the texture relative to its own
    // folder: from work, the file one level up is ..\texture.bmp. The seed is recorded although
    // none was given.
    EXPECT_NE(project.find("\r\nTEXIMG ..\\texture.bmp\r\nLIGHT_SEED "), std::string::npos) << project;

    // No stage is run here, so every result saved has to be restored by loading the project.
    const RunResult second = run(join({"--project", "edit.prj"}, savesTo("../second")), dir / "work");
    ASSERT_EQ(second.status, 0) << second.err;
    for (const std::string& r : kResults)
        EXPECT_TRUE(sameFile(dir / ("first-" + r + ".bmp"), dir / ("second-" + r + ".bmp"))) << r;

    // A texture that is gone is named in the failure.
    fs::remove(dir / "texture.bmp");
    const RunResult third = run({"--project", "edit.prj"}, dir / "work");
    EXPECT_EQ(third.status, 1);
    // The message names the full path the stored relative name resolved to, not the text in the
    // project.
    EXPECT_NE(third.err.find("cannot load texture " + (dir / "texture.bmp").string()), std::string::npos) << third.err;
}

TEST_F(BatchTest, EverySettableKeyReachesTheProjectFile) {
    // Distinct values per key; the project writer must show each under its key.
    std::vector<std::string> args = {"--image", "scene.hdr"};
    std::map<std::string, std::string> expected;
    int n = 0;
    // Walks through every settable key, so a new key is included without a change here as long as
    // a number ending in .25 suits it. Flags, modes and whole numbers need a branch of their own.
    for (const std::string& key : parameterKeys()) {
        std::string value;
        if (key == "IS_GROSS" || key == "USE_HIS") value = "0";
        else if (key == "DO_RETEX" || key == "BLACK_GLASS" || key == "PRE_HL" || key == "USE_GROSS" ||
                 key == "DEPTH_EXACT")
            value = "1";
        else if (key == "TX_MODE") value = "0";
        else if (key == "DEPTH_RESHAPE") value = "5";
        else value = std::to_string(2 + n++) + ".25";
        args = join(args, {"--set", key + "=" + value});
        expected[key] = key == "TX_MODE" ? "1" : value;  // External Texture is stored as 1
    }
    args = join(args, {"--save-project", "all.prj"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(readFile(dir / "all.prj"));
    std::map<std::string, std::string> written;
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the line feed. The carriage return would otherwise remain part of
        // every value and fail the comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the first blank separates key and value. Lines that hold something else do no harm,
        // since only expected keys are looked up.
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) written[line.substr(0, space)] = line.substr(space + 1);
    }
    // Looking up a key that was not written yields an empty string, which equals no expected
    // value, so a missing key fails as well.
    for (const auto& [key, value] : expected) EXPECT_EQ(written[key], value) << key;
}

// ---------------------------------------------------------------- failures

TEST_F(BatchTest, FailuresNameTheirCauseAndKeepEarlierResults) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
        const char* kept;     // written before the failure
        const char* missing;  // asked for after it, or the failed file itself
    };
    // All these command lines are well formed and fail only while they are carried out, which is
    // why status 1 is expected and not 2.
    const Case cases[] = {
        {{"--image", "absent.hdr", "--save", "source=s.bmp"}, "absent.hdr: no such file", nullptr, "s.bmp"},
        {{"--image", "matte.bmp"}, "cannot load picture matte.bmp", nullptr, nullptr},
        {{"--image", "scene.hdr", "--matte", "absent.bmp"}, "absent.bmp: no such file", nullptr, nullptr},
        {{"--image", "scene.hdr", "--matte", "texture.bmp"}, "the matte is 16 x 16, the picture 48 x 40", nullptr,
         nullptr},
        {{"--image", "scene.hdr", "--matte", "matte.bmp", "--texture", "scene.hdr"}, "cannot load texture scene.hdr",
         nullptr, nullptr},
        {{"--project", "absent.prj"}, "absent.prj", nullptr, nullptr},
        // Refused after its first 128 bytes rather than read without end.
        {{"--project", "/dev/zero"}, "cannot open project /dev/zero", nullptr, nullptr},
        {{"--image", "scene.hdr", "--save", "source=s.bmp", "--run", "depth", "--save", "depth=d.bmp"},
         "stage depth refused: no matte is loaded", "s.bmp", "d.bmp"},
        {{"--image", "scene.hdr", "--matte", "matte.bmp", "--run", "depth", "--save", "depth=d.bmp", "--run", "brdf",
          "--save", "brdf=b.bmp"},
         "stage brdf refused: there is no inpainted background", "d.bmp", "b.bmp"},
        {{"--image", "scene.hdr", "--matte", "matte.bmp", "--run", "retexture"}, "stage retexture refused: there is no depth",
         nullptr, nullptr},
        {{"--image", "scene.hdr", "--matte", "matte.bmp", "--set", "TX_MODE=0", "--run", "depth", "--run",
          "retexture"},
         "needs a texture: give --texture", nullptr, nullptr},
        {{"--image", "scene.hdr", "--matte", "matte.bmp", "--preview", "gloss=g.bmp"},
         "gloss has no picture to write: run gloss first", nullptr, "g.bmp"},
        {{"--image", "scene.hdr", "--save", "brdf=b.bmp"}, "brdf has no picture to write", nullptr, "b.bmp"},
        {{"--image", "scene.hdr", "--save", "gloss=g.bmp"}, "cannot render gloss for saving: no matte is loaded",
         nullptr, "g.bmp"},
        {{"--image", "scene.hdr", "--save", "source=nowhere/s.bmp"}, "nowhere/s.bmp: its folder does not exist",
         nullptr, nullptr},
        {{"--image", "scene.hdr", "--save-project", "nowhere/p.prj"}, "nowhere/p.prj", nullptr, nullptr},
        {{"--image", "scene.hdr", "--dump", "matte.bmp"}, "cannot create the folder matte.bmp", nullptr, nullptr},
        {{"--image", "line\nbreak.hdr", "--save-project", "p.prj"}, "a picture path holds a line break", nullptr,
         "p.prj"},
    };
    // The file has to exist under this name so that the picture loads and the failure comes from
    // saving the project, whose line-based format cannot hold such a path.
    fs::copy_file(dir / "scene.hdr", dir / "line\nbreak.hdr");
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find("velmora-batch: error: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        if (c.kept) {
            EXPECT_TRUE(fs::exists(dir / c.kept)) << c.kept;
        }
        if (c.missing) {
            EXPECT_FALSE(fs::exists(dir / c.missing)) << c.missing;
        }
        std::error_code ec;
        // The cases share one folder. Without this, a file kept by one case would break the check
        // for a missing file in a later one.
        for (const char* f : {"s.bmp", "d.bmp", "b.bmp", "g.bmp"}) fs::remove(dir / f, ec);
    }
    // Checked once after all cases: none of these failures may leave a temporary file behind.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(BatchTest, DumpThatCannotReplaceAFileLeavesNoPartialFile) {
    // A folder where a picture's file should go makes its rename fail after
    // the temporary was complete.
    fs::create_directories(dir / "out" / "sourceLuminance.pfm");
    fs::create_directories(dir / "out2" / "stats.txt");
    // Without a matte the dump still has the pictures derived from the source, so it gets as far
    // as the blocked file.
    const RunResult r = run({"--image", "scene.hdr", "--dump", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out/sourceLuminance.pfm"), std::string::npos) << r.err;
    const RunResult r2 = run({"--image", "scene.hdr", "--dump", "out2"});
    EXPECT_EQ(r2.status, 1);
    EXPECT_NE(r2.err.find("out2/stats.txt"), std::string::npos) << r2.err;
    // Here the text file with the figures is the blocked one. A picture already written stays, so
    // a failed dump does not take back its finished files.
    EXPECT_TRUE(fs::exists(dir / "out2" / "sourceLuminance.pfm"));  // written before the failure
    EXPECT_TRUE(leftovers().empty());
}

// ---------------------------------------------------------------- other formats

// The matte as an RGBA PNG written by libpng: black everywhere, the object
// given by alpha alone (200 inside, 60 outside: only alpha >= 50 % counts).
void writeAlphaMatte(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The row starts out as zeros and the loop rewrites only every fourth byte, so the colours
    // stay black. 200 is about 78 % of 255 and 60 about 24 %, one on each side of the limit.
    std::vector<std::uint8_t> row(kWidth * 4, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[4 * x + 3] = insideObject(x, y) ? 200 : 60;
        png_write_row(png, row.data());
    }
    // png_end must come before the structures are destroyed, and the file is closed last: libpng
    // writes through the handle from png_init_io but does not own it.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The typical edit on an OpenEXR picture with a PNG alpha matte gives the
// pictures it gives on the same scene as Radiance and BMP. The scene's
// Radiance values have 8-bit mantissas, which half holds exactly, so the
// results agree to the last bit: display bytes and linear floats alike.
// PFM and float TIFF copies of the scene take the same path.
TEST_F(BatchTest, TypicalEditOnOpenExrAndPngMatchesRadianceAndBmp) {
    writeAlphaMatte(dir / "matte.png");
    // The OpenEXR picture by Velmora's writer, and by pfstools where installed.
    std::vector<std::string> pictures = {"scene.exr"};
    // The extension selects the format, and these two receive the linear values of the source, not
    // its display rendering. Otherwise the edits below could not agree with the one on scene.hdr.
    const RunResult made = run({"--image", "scene.hdr", "--quiet", "--save", "source=scene.exr", "--save", "source=scene.pfm"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The same floats as a PFM (Velmora's) and a float TIFF (libtiff's), rows turned top first.
    pictures.push_back("scene.pfm");
    {
        const std::string pfm = readFile(dir / "scene.pfm");
        // Finds the pixels from the end of the file, 48 * 40 * 12 = 23040 bytes back, so the
        // header need not be parsed. The pointer refers into pfm and is good only as long as that
        // string lives.
        const char* rows = pfm.data() + pfm.size() - std::size_t(kWidth) * kHeight * 12;
        TIFF* t = TIFFOpen((dir / "scene.tif").c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
        // Without this tag, 32-bit samples count as unsigned integers, the default in TIFF.
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        std::vector<char> row(std::size_t(kWidth) * 12);
        for (int y = 0; y < kHeight; ++y) {
            // TIFF rows run from the top and PFM rows from the bottom, so row 0 here takes stored
            // row 39. The channels are red first in both and need no change.
            std::memcpy(row.data(), rows + std::size_t(kHeight - 1 - y) * row.size(), row.size());
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0), 1);
        }
        // Closing writes the directory that describes the picture, so it must happen before the
        // executable opens the file.
        TIFFClose(t);
        pictures.push_back("scene.tif");
    }
    // The shell returns 0 only when both tools are found. Without them the test goes on with the
    // three pictures it already has.
    if (std::system("command -v pfsinpfm >/dev/null 2>&1 && command -v pfsoutexr >/dev/null 2>&1") == 0) {
        const std::string cmd = "cd " + quoted(dir.string()) + " && pfsinpfm scene.pfm | pfsoutexr --compression PIZ pfs.exr";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        pictures.push_back("pfs.exr");
    }
    // Runs the same edit, with the same seed and texture, on any pair of picture and matte. The
    // tag starts every output name, so two runs can be compared file by file.
    auto edit = [&](const std::string& picture, const std::string& matte, const std::string& tag) {
        std::vector<std::string> args = {"--image", picture, "--matte", matte, "--texture", "texture.bmp",
                                         "--seed", "7", "--set", "TX_MODE=0"};
        args = join(args, allStages());
        for (const std::string& r : kResults)
            args = join(args, {"--save", r + "=" + tag + "-" + r + ".bmp", "--save", r + "=" + tag + "-" + r + ".pfm"});
        args = join(args, {"--save", "depth=" + tag + "-depth.exr", "--stats-json", tag + ".json"});
        return run(args);
    };
    const RunResult radiance = edit("scene.hdr", "matte.bmp", "radiance");
    ASSERT_EQ(radiance.status, 0) << radiance.err;
    // Every picture writes under the tag "exr" and replaces the files of the one before, so all
    // comparisons have to be made inside this loop.
    for (const std::string& picture : pictures) {
        SCOPED_TRACE(picture);
        const RunResult exr = edit(picture, "matte.png", "exr");
        ASSERT_EQ(exr.status, 0) << exr.err;
        EXPECT_NE(exr.err.find("load picture " + picture + " ("), std::string::npos) << exr.err;
        for (const std::string& r : kResults)
            for (const char* ext : {".bmp", ".pfm"}) {
                EXPECT_TRUE(sameFile(dir / ("exr-" + r + ext), dir / ("radiance-" + r + ext))) << r << ext;
            }
        EXPECT_TRUE(sameFile(dir / "exr-depth.exr", dir / "radiance-depth.exr"));
        // The same figures, apart from the format and the times.
        auto figures = [&](const char* tag) {
            std::string j = readFile(dir / (std::string(tag) + ".json"));
            // Cuts out the part from "histogram" up to "steps". This leaves out the picture's
            // format before it and the times after it, and depends on that order of the sections
            // in the file.
            return j.substr(j.find("\"histogram\""), j.find("\"steps\"") - j.find("\"histogram\""));
        };
        EXPECT_EQ(figures("exr"), figures("radiance"));
    }
}

TEST_F(BatchTest, StatsJsonIsValidJsonWithTheRunsFigures) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    // A PFM copy of the scene with three values no stage can use.
    const RunResult made = run({"--image", "scene.hdr", "--quiet", "--save", "source=scene.pfm"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string pfm = readFile(dir / "scene.pfm");
    const std::size_t data = pfm.size() - std::size_t(kWidth) * kHeight * 12;
    const float bad[3] = {-1.0f, std::nanf(""), INFINITY};
    // Overwrites the first 12 data bytes, the three channels of the bottom-left pixel, with one
    // value of each unusable kind. That gives the count of 3 in the note and in the JSON.
    std::memcpy(&pfm[data], bad, sizeof bad);
    writeFile(dir / "bad.pfm", pfm);

    const RunResult r = run(join(join({"--image", "bad.pfm", "--matte", "matte.bmp", "--seed", "3"}, allStages()),
                                 {"--stats-json", "stats.json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: 3 negative, NaN or infinite values of the picture set to 0"), std::string::npos) << r.err;
    // A Python script reads the file, so its syntax is judged by an independent parser. Beyond
    // that, it checks relations between figures: the counts match in length, the threshold equals
    // the histogram's, and each light direction has length 1 within a small tolerance.
    const std::string check =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "p = d['picture']\n"
        "assert (p['width'], p['height'], p['format'], p['valuesSetToZero']) == (48, 40, 'PFM', 3), p\n"
        "h = d['histogram']\n"
        "assert h['ready'] is True and len(h['counts']) == 71 and len(h['slope']) == 71, h\n"
        "assert sum(h['counts']) > 0 and h['maxLuminance'] >= h['peakLuminance'] > 0\n"
        "assert d['threshold']['highlights'] is True and d['threshold']['HL_LMIN'] == h['autoThreshold']\n"
        "assert len(d['lights']) > 0\n"
        "for l in d['lights']:\n"
        "    assert len(l['direction']) == 3 and len(l['color']) == 3\n"
        "    assert abs(sum(v * v for v in l['direction']) - 1) < 1e-3, l\n"
        "steps = [s['step'] for s in d['steps']]\n"
        "assert steps[0] == 'load picture bad.pfm (PFM)' and 'run brdf' in steps, steps\n"
        "assert all(s['seconds'] >= 0 for s in d['steps'])\n";
    writeFile(dir / "check.py", check);
    const std::string cmd = "cd " + quoted(dir.string()) + " && python3 check.py stats.json 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile(dir / "stats.json");

    // Without inpainting no lights have been sampled, and none are listed.
    const RunResult early = run({"--image", "scene.hdr", "--matte", "matte.bmp", "--run", "highlights",
                                 "--stats-json", "early.json"});
    ASSERT_EQ(early.status, 0) << early.err;
    // The key must be present with an empty list; if it were missing, the lookup would raise an
    // error and the script would fail.
    writeFile(dir / "early.py", "import json\nassert json.load(open('early.json'))['lights'] == []\n");
    EXPECT_EQ(std::system(("cd " + quoted(dir.string()) + " && python3 early.py 2>&1").c_str()), 0)
        << readFile(dir / "early.json");
}

TEST_F(BatchTest, HistogramFileStandardOutputAndExtensions) {
    fs::create_directories(dir / "tables");
    const RunResult r = run({"--image", "scene.hdr", "--matte", "matte.bmp", "--histogram", "tables/h.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Naming a histogram file replaces the default one, so no second copy may appear in the
    // current folder.
    EXPECT_FALSE(fs::exists(dir / "histogram.txt"));
    EXPECT_EQ(countLines(readFile(dir / "tables" / "h.txt")), 71);
    const RunResult plain = run({"--image", "scene.hdr", "--matte", "matte.bmp"});
    EXPECT_EQ(readFile(dir / "histogram.txt"), readFile(dir / "tables" / "h.txt"));

    // "-": the very bytes the file would get, on standard output alone.
    const RunResult out = run({"--image", "scene.hdr", "--matte", "matte.bmp", "--run", "depth", "--save", "depth=-",
                               "--save", "depth=d.bmp"});
    ASSERT_EQ(out.status, 0) << out.err;
    // The progress messages go to standard error. One stray byte among the picture's bytes would
    // make the two differ.
    EXPECT_EQ(out.out, readFile(dir / "d.bmp"));
    // 54 bytes is the size of the usual BMP headers, 14 + 40, so the output has to contain pixels
    // as well.
    EXPECT_GT(out.out.size(), 54u);

    struct Bad {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"--image", "scene.hdr", "--save", "source=-", "--preview", "source=-"}, "only one result"},
        {{"--image", "scene.hdr", "--save", "source=s.gif"}, ".bmp .png .jpg .tif .exr .pfm .hdr"},
        {{"--image", "scene.hdr", "--stats-json", "a.json", "--stats-json", "b.json"}, "--stats-json given twice"},
    };
    // These are faults in the command line and are found before anything is loaded, hence status
    // 2.
    for (const Bad& b : bad) {
        const RunResult e = run(b.args);
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
    }
    // Every extension gives its format: each file loads or reads back.
    const RunResult all = run({"--image", "scene.hdr", "--quiet", "--save", "source=s.png", "--save", "source=s.jpg",
                               "--save", "source=s.TIF", "--save", "source=s.hdr", "--save", "source=s.exr", "--save",
                               "source=s"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(readFile(dir / "s.png").substr(1, 3), "PNG");
    EXPECT_EQ(readFile(dir / "s.jpg").substr(0, 2), "\xff\xd8");
    EXPECT_EQ(readFile(dir / "s.TIF").substr(0, 2), "II");
    EXPECT_EQ(readFile(dir / "s.hdr").substr(0, 10), "#?RADIANCE");
    EXPECT_EQ(readFile(dir / "s.exr").substr(0, 4), "\x76\x2f\x31\x01");
    EXPECT_EQ(readFile(dir / "s").substr(0, 2), "BM");
    // A picture in a format no reader takes, and a broken OpenEXR, each say why.
    writeFile(dir / "photo.png", readFile(dir / "s.png"));
    // 100 bytes keep the signature, so the file is still recognised as OpenEXR and the message has
    // to come from that reader.
    writeFile(dir / "cut.exr", readFile(dir / "s.exr").substr(0, 100));
    const RunResult png = run({"--image", "photo.png"});
    EXPECT_EQ(png.status, 1);
    EXPECT_NE(png.err.find("photo.png: not a picture Velmora reads (Radiance, OpenEXR, PFM or TIFF)"), std::string::npos)
        << png.err;
    const RunResult cut = run({"--image", "cut.exr"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("cannot load picture cut.exr: The OpenEXR "), std::string::npos) << cut.err;
    const std::string hdr = readFile(dir / "scene.hdr");
    // The pixels are stored flat, so 100 bytes less means the last 25 pixels are missing while the
    // header still promises all of them.
    writeFile(dir / "cut.hdr", hdr.substr(0, hdr.size() - 100));
    const RunResult cutHdr = run({"--image", "cut.hdr"});
    EXPECT_EQ(cutHdr.status, 1);
    EXPECT_NE(cutHdr.err.find("cut.hdr: not a readable Radiance picture (it is cut short"),
              std::string::npos)
        << cutHdr.err;
    // Through a pipe the reason is the reader's: the pipe read again would be
    // empty and blame the format.
    const fs::path pipedErr = dir / ".piped";
    // Written out by hand because run() offers no way to feed standard input. The shell returns
    // the status of the last command in a pipe, which is the executable's.
    const std::string piped = "cd " + quoted(dir.string()) + " && cat s.exr | " + quoted(VELMORA_BATCH_EXE) +
                              " --image /dev/stdin 2>" + quoted(pipedErr.string());
    const int pipedRaw = std::system(piped.c_str());
    EXPECT_TRUE(WIFEXITED(pipedRaw) && WEXITSTATUS(pipedRaw) == 1);
    EXPECT_NE(readFile(pipedErr).find("cannot load picture /dev/stdin: The OpenEXR file cannot be read at random."),
              std::string::npos)
        << readFile(pipedErr);

    auto reread = std::make_unique<EditDocument>();
    auto original = std::make_unique<EditDocument>();
    ASSERT_TRUE(original->loadSource((dir / "scene.hdr").c_str()));
    ASSERT_TRUE(reread->loadSource((dir / "s.hdr").c_str()));
    ASSERT_TRUE(reread->sourceImage.sameSize(original->sourceImage));
    // The saved Radiance file must give back every float bit for bit. The scene came from that
    // format, so its values fit the 8-bit mantissas again without loss.
    EXPECT_EQ(std::memcmp(reread->sourceImage.pixels(), original->sourceImage.pixels(),
                          original->sourceImage.size() * sizeof(ColorF)), 0);
}

}  // namespace
