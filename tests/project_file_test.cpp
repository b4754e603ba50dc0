/*
 * Checks the text form of a project: what saveProject writes, what openProject reads back, and how
 * picture paths become relative to the project's folder and absolute again. Most tests run in the
 * ProjectFile fixture, which gives them a temporary folder, a new document and an empty record.
 * The list from parameters() ties a key to its member, so the round trips can set and compare a
 * document through setValue and valueOf. Tests of single keys use writeProjectKeys and
 * readProjectKeys on string streams and need no file. The path functions and the record's
 * splitting of a path are tested on plain text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_record.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the carriage returns as they are in the file, so the comparisons see the exact
// bytes. A file that cannot be opened gives an empty string, not an error.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An ofstream creates a file but not its folder, so missing parent folders are made first. The
// stream closes on return, so an open that follows sees the complete file.
void writeAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Every stored parameter, with a value unlike its initial one and exact in
// six significant digits.
struct Parameter {
    const char* key;
    // Exactly one of the three accessors is set in an entry from parameters(). The empty ones are
    // how valueOf and setValue tell which type the member has.
    std::function<float&(EditDocument&)> floatMember;
    std::function<bool&(EditDocument&)> boolMember;
    std::function<std::int32_t&(EditDocument&)> intMember;
    // Holds a bool as 1.0 or 0.0 and an integer as its double, so that one field serves the three
    // types.
    double value;
};

// The helpers f, b and i each fill one accessor and leave the other two empty. The accessors spell
// out a reference as their return type, since a lambda would otherwise return a plain value; this
// is what lets one entry both read and write its member. The picture and texture paths, LIGHT_SEED
// and VIEW_DISTANCE are not in this list, so expectSameParameters does not compare them.
std::vector<Parameter> parameters() {
    auto f = [](const char* k, std::function<float&(EditDocument&)> m, double v) { return Parameter{k, m, {}, {}, v}; };
    auto b = [](const char* k, std::function<bool&(EditDocument&)> m, bool v) { return Parameter{k, {}, m, {}, v ? 1.0 : 0.0}; };
    auto i = [](const char* k, std::function<std::int32_t&(EditDocument&)> m, int v) { return Parameter{k, {}, {}, m, double(v)}; };
    return {
        f("TM_A", [](EditDocument& d) -> float& { return d.TM_A; }, 0.5),
        f("TM_LW", [](EditDocument& d) -> float& { return d.TM_LW; }, 7.5),
        b("DO_GROSS", [](EditDocument& d) -> bool& { return d.DO_GROSS; }, true),
        f("GROSS_ALPHA", [](EditDocument& d) -> float& { return d.glossParameters.GROSS_ALPHA; }, 0.125),
        f("GROSS_BETA", [](EditDocument& d) -> float& { return d.glossParameters.GROSS_BETA; }, 0.375),
        b("IS_GROSS", [](EditDocument& d) -> bool& { return d.glossParameters.IS_GROSS; }, false),
        b("USE_HIS", [](EditDocument& d) -> bool& { return d.glossParameters.USE_HIS; }, false),
        f("USR_DEF_LMIN", [](EditDocument& d) -> float& { return d.glossParameters.USR_DEF_LMIN; }, 2.5),
        b("DO_HL", [](EditDocument& d) -> bool& { return d.DO_HL; }, true),
        f("HL_LMIN", [](EditDocument& d) -> float& { return d.HL_LMIN; }, 1.75),
        b("DO_INPAINT", [](EditDocument& d) -> bool& { return d.DO_INPAINT; }, true),
        f("G_VALUE", [](EditDocument& d) -> float& { return d.G_VALUE; }, 4.5),
        b("DO_RETEX", [](EditDocument& d) -> bool& { return d.DO_RETEX; }, true),
        f("SCALAR_S", [](EditDocument& d) -> float& { return d.SCALAR_S; }, 22),
        f("SCALAR_F", [](EditDocument& d) -> float& { return d.SCALAR_F; }, 0.625),
        f("SCALAR_TEX", [](EditDocument& d) -> float& { return d.SCALAR_TEX; }, 1.5),
        f("TEX_SIZE", [](EditDocument& d) -> float& { return d.TEX_SIZE; }, 3.25),
        f("COLOR_R", [](EditDocument& d) -> float& { return d.COLOR_R; }, 0.25),
        f("COLOR_G", [](EditDocument& d) -> float& { return d.COLOR_G; }, 0.5),
        f("COLOR_B", [](EditDocument& d) -> float& { return d.COLOR_B; }, 0.75),
        b("BLACK_GLASS", [](EditDocument& d) -> bool& { return d.BLACK_GLASS; }, true),
        b("PRE_HL", [](EditDocument& d) -> bool& { return d.PRE_HL; }, true),
        i("TX_MODE", [](EditDocument& d) -> std::int32_t& { return d.TX_MODE; }, 0),
        b("DO_DEPTH", [](EditDocument& d) -> bool& { return d.DO_DEPTH; }, true),
        f("DEPTH_RESPONSE", [](EditDocument& d) -> float& { return d.depthEstimator.responseExponent; }, 0.6),
        f("DEPTH_VARS", [](EditDocument& d) -> float& { return d.depthEstimator.spatialVariance; }, 0.002),
        f("DEPTH_VARL", [](EditDocument& d) -> float& { return d.depthEstimator.intensityVariance; }, 0.3),
        i("DEPTH_RESHAPE", [](EditDocument& d) -> std::int32_t& { return d.depthEstimator.reshapeIterations; }, 4),
        b("DO_BRDF", [](EditDocument& d) -> bool& { return d.DO_BRDF; }, true),
        f("BRDF_RHOD", [](EditDocument& d) -> float& { return d.brdfModel.BRDF_RHOD; }, 0.41),
        f("BRDF_RHOS", [](EditDocument& d) -> float& { return d.brdfModel.BRDF_RHOS; }, 0.052),
        f("BRDF_RMS", [](EditDocument& d) -> float& { return d.brdfModel.BRDF_RMS; }, 0.19),
        f("BRDF_GAIN_R", [](EditDocument& d) -> float& { return d.brdfModel.BRDF_GAIN_R; }, 0.9),
        f("BRDF_GAIN_G", [](EditDocument& d) -> float& { return d.brdfModel.BRDF_GAIN_G; }, 1.1),
        f("BRDF_GAIN_B", [](EditDocument& d) -> float& { return d.brdfModel.BRDF_GAIN_B; }, 1.2),
        b("USE_GROSS", [](EditDocument& d) -> bool& { return d.USE_GROSS; }, true),
        b("DEPTH_EXACT", [](EditDocument& d) -> bool& { return d.depthEstimator.exactFilter; }, true),
    };
}

// The document cannot be const here because the accessors hand out references that may be written
// through. A float widens to double without loss, so comparing two results compares the stored
// floats exactly.
double valueOf(const Parameter& p, EditDocument& d) {
    if (p.floatMember) return p.floatMember(d);
    if (p.boolMember) return p.boolMember(d) ? 1.0 : 0.0;
    return p.intMember(d);
}

// The double is narrowed to float on the way in: 0.6 becomes the float nearest to 0.6. Reading the
// text "0.6" gives that same float again, which is why the round trips can ask for exact equality.
void setValue(const Parameter& p, EditDocument& d, double v) {
    if (p.floatMember) p.floatMember(d) = float(v);
    else if (p.boolMember) p.boolMember(d) = v != 0.0;
    else p.intMember(d) = std::int32_t(v);
}

// The value every parameter has in each of the two documents, by key.
void expectSameParameters(EditDocument& got, EditDocument& want) {
    // A mismatch does not end the loop, so one run names every key that differs.
    for (const Parameter& p : parameters())
        EXPECT_EQ(valueOf(p, got), valueOf(p, want)) << p.key;
}

// GoogleTest builds a new fixture object for each test, so doc starts with its initial values and
// record starts empty; nothing carries over from one test to the next.
class ProjectFile : public ::testing::Test {
protected:
    fs::path dir;
    // Held by pointer so that a test with several cases can put a fresh document in its place
    // between them.
    std::unique_ptr<EditDocument> doc = std::make_unique<EditDocument>();
    ProjectRecord record;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmora-project-XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs the string's own
        // writable buffer. If it fails, SetUp returns here with dir still empty, and GoogleTest
        // skips the test body.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // With an error_code the removal reports trouble without throwing, so a folder that cannot
        // be removed does not fail the test.
        fs::remove_all(dir, ec);
    }
    std::string at(const std::string& rel) const { return (dir / rel).string(); }

    // Opens a file holding exactly these bytes in a fresh document.
    bool openText(const std::string& bytes, const std::string& name = "p/t.prj") {
        // The name may hold folders, which writeAll creates; that folder is then the one the
        // file's relative paths start from. The fixture's record is passed on as it is, so a
        // second call in one test sees what the first left there.
        writeAll(at(name), bytes);
        return openProject(*doc, record, at(name));
    }
};

// The expected bytes of a new document's file, in the order the keys are written. A changed
// initial value or an added key has to be carried over here. Lines end in CR LF, and paths that
// are not set are written as N/A.
const char* const kNewDocumentFile =
    "KOV PROJ\r\n"
    "SRCIMG N/A\r\nALPHAIMG N/A\r\nTM_A 0.36\r\nTM_LW 3\r\nDO_GROSS 0\r\nGROSS_ALPHA 0.05\r\n"
    "GROSS_BETA 0.05\r\nIS_GROSS 1\r\nUSE_HIS 1\r\nUSR_DEF_LMIN -1\r\nDO_HL 0\r\nHL_LMIN 0\r\n"
    "DO_INPAINT 0\r\nG_VALUE 3\r\nDO_RETEX 0\r\nSCALAR_S 15\r\nSCALAR_F 0\r\nSCALAR_TEX 1\r\n"
    "TEX_SIZE 1\r\nCOLOR_R 1\r\nCOLOR_G 1\r\nCOLOR_B 1\r\nBLACK_GLASS 0\r\nPRE_HL 0\r\nTX_MODE 0\r\n"
    "DO_DEPTH 0\r\nDEPTH_RESPONSE 0.73\r\nDEPTH_VARS 0.004\r\nDEPTH_VARL 0.1\r\nDEPTH_RESHAPE 1\r\n"
    "DO_BRDF 0\r\nBRDF_RHOD 0.29\r\nBRDF_RHOS 0.083\r\nBRDF_RMS 0.082\r\nBRDF_GAIN_R 1\r\n"
    "BRDF_GAIN_G 1\r\nBRDF_GAIN_B 1\r\nUSE_GROSS 0\r\nTEXIMG N/A\r\nLIGHT_SEED 0\r\nDEPTH_EXACT 0\r\nVIEW_DISTANCE 600\r\n";

TEST_F(ProjectFile, NewDocumentIsWrittenWithEveryInitialValueAndReadsBackUnchanged) {
    // saveProject does not create folders: a target in a missing one is refused, so the test makes
    // it first.
    fs::create_directories(dir / "proj");
    ASSERT_TRUE(saveProject(*doc, record, at("proj/a.prj")));
    EXPECT_EQ(readAll(at("proj/a.prj")), kNewDocumentFile);
    EXPECT_EQ(record.projectFile, at("proj/a.prj"));
    EXPECT_EQ(record.projectFolder, at("proj"));

    // Read into a document whose every parameter differs: each key lands on
    // its own member and brings back the initial value.
    auto changed = std::make_unique<EditDocument>();
    for (const Parameter& p : parameters()) setValue(p, *changed, p.value);
    ProjectRecord other;
    ASSERT_TRUE(openProject(*changed, other, at("proj/a.prj")));
    expectSameParameters(*changed, *doc);
    // For the two picture paths, N/A is resolved like any other relative name, so a picture that
    // was not set comes back as a path ending in "N/A". This differs from TEXIMG, where N/A reads
    // as an empty path.
    EXPECT_EQ(other.sourcePath, at("proj/N/A"));
    EXPECT_EQ(other.mattePath, at("proj/N/A"));
}

TEST_F(ProjectFile, EveryParameterTravelsUnderItsOwnKey) {
    for (const Parameter& p : parameters()) setValue(p, *doc, p.value);
    fs::create_directories(dir / "proj");
    ASSERT_TRUE(saveProject(*doc, record, at("proj/b.prj")));
    const std::string text = readAll(at("proj/b.prj"));
    // TX_MODE 0 (External Texture) is stored as 1.
    EXPECT_NE(text.find("\r\nTX_MODE 1\r\n"), std::string::npos) << text;
    // The float nearest to 0.002 is not exactly 0.002. Rounding to six significant digits brings
    // the short text back.
    EXPECT_NE(text.find("\r\nDEPTH_VARS 0.002\r\n"), std::string::npos) << text;

    auto fresh = std::make_unique<EditDocument>();
    ProjectRecord other;
    ASSERT_TRUE(openProject(*fresh, other, at("proj/b.prj")));
    expectSameParameters(*fresh, *doc);
}

TEST_F(ProjectFile, TexturePathAndLightSeedFollowTheOlderKeys) {
    fs::create_directories(dir / "proj");
    record.texturePath = at("tex/wood grain.bmp");
    // The seed lies above 2147483647, so passing it through a signed 32-bit number would turn it
    // negative and show up in the text below.
    doc->brdfModel.LIGHT_SEED = 4000000000u;
    ASSERT_TRUE(saveProject(*doc, record, at("proj/t.prj")));
    const std::string text = readAll(at("proj/t.prj"));
    // The search text starts with the USE_GROSS line to pin down the order of the keys as well as
    // their values. The texture lies beside the project's folder, hence one step up.
    EXPECT_NE(text.find("\r\nUSE_GROSS 0\r\nTEXIMG ..\\tex\\wood grain.bmp\r\nLIGHT_SEED 4000000000\r\n"),
              std::string::npos)
        << text;

    auto fresh = std::make_unique<EditDocument>();
    ProjectRecord other;
    ASSERT_TRUE(openProject(*fresh, other, at("proj/t.prj")));
    EXPECT_EQ(other.texturePath, record.texturePath);
    EXPECT_EQ(fresh->brdfModel.LIGHT_SEED, 4000000000u);

    // "N/A" is no texture; a seed is a plain unsigned number, and anything
    // else stops the read there.
    struct Case {
        const char* body;
        const char* texture;
        std::uint32_t seed;
        bool readOn;
    };
    // 4294967295 is the largest unsigned 32-bit number and is accepted; 4294967296 is one past it
    // and is not. A body without TEXIMG keeps the record's texture, and a refused seed keeps the
    // 11 set before the read. The field readOn tells whether the G_VALUE after the seed was still
    // applied: 5 if so, else the initial 3.
    const Case cases[] = {
        {"TEXIMG N/A\r\nLIGHT_SEED 7\r\nG_VALUE 5\r\n", "", 7, true},
        {"LIGHT_SEED 4294967295\r\nG_VALUE 5\r\n", "/old.bmp", 4294967295u, true},
        {"LIGHT_SEED 4294967296\r\nG_VALUE 5\r\n", "/old.bmp", 11, false},
        {"LIGHT_SEED -1\r\nG_VALUE 5\r\n", "/old.bmp", 11, false},
        {"LIGHT_SEED 12x\r\nG_VALUE 5\r\n", "/old.bmp", 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        doc = std::make_unique<EditDocument>();
        doc->brdfModel.LIGHT_SEED = 11;
        record.texturePath = "/old.bmp";
        // The open succeeds even where the seed is refused: a bad number ends the reading but does
        // not make the file invalid.
        ASSERT_TRUE(openText(std::string("KOV PROJ\r\n") + c.body));
        EXPECT_EQ(record.texturePath, c.texture);
        EXPECT_EQ(doc->brdfModel.LIGHT_SEED, c.seed);
        EXPECT_EQ(doc->G_VALUE, c.readOn ? 5.0f : 3.0f);
    }
}

TEST_F(ProjectFile, TextureModeIsStoredAsWhetherExternalTextureIsChosen) {
    struct Case { std::int32_t mode; const char* stored; std::int32_t readBack; };
    // Of the modes tried, only 1 is stored as 0; the others are stored as 1. Reading turns 0 into
    // mode 1 and 1 into mode 0, so a 2 or a -1 does not survive the trip and comes back as 0.
    for (const Case c : {Case{1, "0", 1}, Case{0, "1", 0}, Case{2, "1", 0}, Case{-1, "1", 0}}) {
        doc->TX_MODE = c.mode;
        std::ostringstream out;
        ASSERT_TRUE(writeProjectKeys(out, *doc, record));
        EXPECT_NE(out.str().find(std::string("\r\nTX_MODE ") + c.stored + "\r\n"), std::string::npos) << c.mode;
        // 99 is neither of the two modes the reader sets, so a key that was not read would show as
        // 99.
        doc->TX_MODE = 99;
        std::istringstream in(out.str());
        ASSERT_TRUE(readProjectKeys(in, *doc, record));
        EXPECT_EQ(doc->TX_MODE, c.readBack) << c.mode;
    }
    // Any non-zero number in the file means External Texture.
    std::istringstream in("TX_MODE 7\r\n");
    readProjectKeys(in, *doc, record);
    EXPECT_EQ(doc->TX_MODE, 0);
}

TEST_F(ProjectFile, ToneSettingsAtZeroOrBelowReadAsTheDefaults) {
    // Files from before the tone mapping had settings hold 0 for both.
    struct Case { const char* text; float key; float white; };
    // The comparison is with zero itself, without a margin: -1e-30 is replaced by the default of
    // 3, while 1e-005 is kept. Each setting is judged separately from any upper bound, as 1e+06
    // passes unchanged.
    const Case cases[] = {
        {"TM_A 0\r\nTM_LW 0\r\n", 0.36f, 3.0f},
        {"TM_A -0.5\r\nTM_LW -1e-30\r\n", 0.36f, 3.0f},
        {"TM_A 0.18\r\nTM_LW 1e+06\r\n", 0.18f, 1e6f},
        {"TM_A 1e-005\r\nTM_LW 0.5\r\n", 1e-5f, 0.5f},
    };
    for (const Case& c : cases) {
        // These are neither the defaults nor values from the cases, so a setting that the reader
        // left untouched would be noticed.
        doc->TM_A = 0.7f;
        doc->TM_LW = 9.0f;
        std::istringstream in(c.text);
        ASSERT_TRUE(readProjectKeys(in, *doc, record));
        EXPECT_EQ(doc->TM_A, c.key) << c.text;
        EXPECT_EQ(doc->TM_LW, c.white) << c.text;
    }
    // A file without them leaves them as they are, like any other key.
    std::istringstream in("G_VALUE 4\r\n");
    ASSERT_TRUE(readProjectKeys(in, *doc, record));
    // Both values are left over from the last case above, as the document is not renewed between
    // the cases.
    EXPECT_EQ(doc->TM_A, 1e-5f);
    EXPECT_EQ(doc->TM_LW, 0.5f);
}

TEST_F(ProjectFile, FloatsUseTheShortestGeneralFormAndAcceptEitherExponentWidth) {
    // The three values show the two forms of the output with six significant digits. 123456789 is
    // written as 1.23457e+08 and 0.1234567 as 0.123457, so digits beyond the sixth are lost when
    // such a file is read back.
    doc->glossParameters.GROSS_BETA = 1e-5f;
    doc->SCALAR_S = 123456789.0f;
    doc->HL_LMIN = 0.1234567f;
    std::ostringstream out;
    ASSERT_TRUE(writeProjectKeys(out, *doc, record));
    EXPECT_NE(out.str().find("\r\nGROSS_BETA 1e-05\r\n"), std::string::npos);
    EXPECT_NE(out.str().find("\r\nSCALAR_S 1.23457e+08\r\n"), std::string::npos);
    EXPECT_NE(out.str().find("\r\nHL_LMIN 0.123457\r\n"), std::string::npos);

    // The Windows run-time library writes three exponent digits.
    std::istringstream in("GROSS_BETA 1e-005\r\nSCALAR_S 2.5E+002\r\n");
    // The second value also has a capital E: 2.5 times ten to the power 002 gives 250.
    readProjectKeys(in, *doc, record);
    EXPECT_EQ(doc->glossParameters.GROSS_BETA, 1e-5f);
    EXPECT_EQ(doc->SCALAR_S, 250.0f);
}

TEST_F(ProjectFile, FirstLineMustBeExactlyTheMarkButTheFileBecomesCurrentAnyway) {
    record.setProjectFile("/before/old.prj");
    // One space after the mark is enough to refuse the file, so the line must not be trimmed
    // before it is compared. The DO_HL behind it is then not read.
    EXPECT_FALSE(openText("KOV PROJ \r\nDO_HL 1\r\n", "p/space.prj"));
    EXPECT_EQ(record.projectFile, at("p/space.prj"));
    EXPECT_EQ(record.projectFolder, at("p"));
    EXPECT_FALSE(doc->DO_HL);

    // An empty file can be read but has no mark. It therefore counts as refused for its content
    // and becomes current, unlike a missing file, which leaves the record as it was.
    EXPECT_FALSE(openText("", "q/empty.prj"));
    EXPECT_EQ(record.projectFile, at("q/empty.prj"));

    // Line feeds alone are accepted.
    EXPECT_TRUE(openText("KOV PROJ\nDO_HL 1\n"));
    EXPECT_TRUE(doc->DO_HL);
}

TEST_F(ProjectFile, AFileThatCannotBeReadChangesNothing) {
    record.setProjectFile("/before/old.prj");
    record.sourcePath = "/before/scene.hdr";
    fs::create_directories(dir / "folder.prj");
    // A folder belongs in this list because Linux lets one be opened for reading and fails only at
    // the first read. The record may change only after a read has worked, not merely after the
    // open.
    for (const std::string& path : {at("missing.prj"), at("folder.prj"), std::string()}) {
        EXPECT_FALSE(openProject(*doc, record, path)) << path;
        EXPECT_EQ(record.projectFile, "/before/old.prj");
        EXPECT_EQ(record.projectFolder, "/before");
        EXPECT_EQ(record.sourcePath, "/before/scene.hdr");
    }
}

TEST_F(ProjectFile, ReaderAppliesWhatItReadsUpToTheFirstBadValue) {
    struct Case {
        const char* name;
        const char* body;
        // Gets the document that was read into and an untouched one, from which the initial values
        // are taken.
        std::function<void(EditDocument&, const EditDocument&)> check;
    };
    // A value that cannot be parsed splits the file in two. What came before it stays applied, its
    // own key keeps the old value, and what follows is not applied: after "SCALAR_S 20" and
    // "GROSS_ALPHA much", the "G_VALUE 7" is lost. An unknown key does not end the read, however
    // many values follow it.
    const Case cases[] = {
        {"only DO_HL", "DO_HL 1\r\n",
         [](EditDocument& d, const EditDocument&) { EXPECT_TRUE(d.DO_HL); }},
        {"unknown key and its value skipped", "BRIGHTNESS 2\r\nGROSS_ALPHA 0.5\r\n",
         [](EditDocument& d, const EditDocument&) { EXPECT_EQ(d.glossParameters.GROSS_ALPHA, 0.5f); }},
        {"unknown key with several values", "NOTE 1 2 three\r\nSCALAR_F 0.25\r\n",
         [](EditDocument& d, const EditDocument&) { EXPECT_EQ(d.SCALAR_F, 0.25f); }},
        {"non-number stops the read", "SCALAR_S 20\r\nGROSS_ALPHA much\r\nG_VALUE 7\r\n",
         [](EditDocument& d, const EditDocument& before) {
             EXPECT_EQ(d.SCALAR_S, 20.0f);
             EXPECT_EQ(d.glossParameters.GROSS_ALPHA, before.glossParameters.GROSS_ALPHA);
             EXPECT_EQ(d.G_VALUE, before.G_VALUE);
         }},
        {"bool other than 0 or 1 stops the read", "DO_HL 2\r\nSCALAR_S 20\r\n",
         [](EditDocument& d, const EditDocument& before) {
             // A bool is stricter than TX_MODE, where any number other than zero counts: here a 2
             // is a bad value and is not taken as true.
             EXPECT_FALSE(d.DO_HL);
             EXPECT_EQ(d.SCALAR_S, before.SCALAR_S);
         }},
        {"repeated key: last wins", "G_VALUE 5\r\nSCALAR_F 0.5\r\nG_VALUE 6\r\n",
         [](EditDocument& d, const EditDocument&) {
             EXPECT_EQ(d.G_VALUE, 6.0f);
             EXPECT_EQ(d.SCALAR_F, 0.5f);
         }},
        {"keys compared case-sensitively", "do_hl 1\r\nDo_Hl 1\r\nDO_HL 0\r\n",
         [](EditDocument& d, const EditDocument&) { EXPECT_FALSE(d.DO_HL); }},
        {"key at the end without value", "SCALAR_S 30\r\nG_VALUE",
         [](EditDocument& d, const EditDocument&) { EXPECT_EQ(d.SCALAR_S, 30.0f); }},
    };
    auto before = std::make_unique<EditDocument>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc = std::make_unique<EditDocument>();
        ASSERT_TRUE(openText(std::string("KOV PROJ\r\n") + c.body));
        c.check(*doc, *before);
        // Everything the case does not name is as it was.
        for (const Parameter& p : parameters()) {
            // Looks for the key with a space behind it. In the last case G_VALUE ends the text
            // without a space, so it is not passed over here and must still hold its initial
            // value.
            if (std::string(c.body).find(std::string(p.key) + " ") != std::string::npos) continue;
            EXPECT_EQ(valueOf(p, *doc), valueOf(p, *before)) << p.key;
        }
    }
}

TEST(ProjectPaths, RelativePathsFollowTheLeadingRunOfSharedComponents) {
    struct Case { const char* path; const char* folder; const char* relative; };
    // Only components shared from the start count. From /b/x to /a/x/f.hdr the first ones already
    // differ, so both folders are left by "..", although x appears in both paths. From /b/x to
    // /b/a/x/f.hdr the b is shared and one step up is enough. Case matters, repeated and trailing
    // separators do not, and a path equal to the folder gives an empty text.
    const Case cases[] = {
        {"/proj/scene.hdr", "/proj", "scene.hdr"},
        {"/proj/pics/scene.hdr", "/proj", "pics\\scene.hdr"},
        {"/data/scene.hdr", "/proj", "..\\data\\scene.hdr"},
        {"/scene.hdr", "/proj", "..\\scene.hdr"},
        {"/d/scene.hdr", "/c/proj", "..\\..\\d\\scene.hdr"},
        {"/other/proj/scene.hdr", "/proj", "..\\other\\proj\\scene.hdr"},
        {"/b/a/x/f.hdr", "/b/x", "..\\a\\x\\f.hdr"},
        {"/a/x/f.hdr", "/b/x", "..\\..\\a\\x\\f.hdr"},
        {"/Proj/scene.hdr", "/proj", "..\\Proj\\scene.hdr"},
        {"//proj///pics//scene.hdr/", "/proj/", "pics\\scene.hdr"},
        {"C:\\proj\\pics\\scene.hdr", "C:\\proj", "pics\\scene.hdr"},
        {"/proj", "/proj", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeRelativePath(c.path, c.folder), c.relative) << c.path << " from " << c.folder;
    }
    for (const Case& c : cases) {
        const std::string path = c.path;
        // Resolving joins the components with single forward slashes, so the entries with a drive
        // letter or doubled slashes cannot come back in their own spelling and are left out.
        if (path[0] != '/' || path.find("//") != std::string::npos) continue;
        EXPECT_EQ(resolveRelativePath(makeRelativePath(path, c.folder), c.folder), path) << path;
    }
}

TEST(ProjectPaths, ResolvingStepsUpNeverAboveTheRootAndKeepsTheFolderAbsolute) {
    struct Case { const char* text; const char* folder; const char* path; };
    // Each ".." takes one component off the folder, and at the root it takes nothing: four steps
    // up from /a/b stop at "/", which gives /scene.hdr. A single dot is kept as a component of its
    // own. A folder without a leading slash gives a result without one.
    const Case cases[] = {
        {"..\\data\\scene.hdr", "/y/moved/proj", "/y/moved/data/scene.hdr"},
        {"../data/scene.hdr", "/y/moved/proj", "/y/moved/data/scene.hdr"},
        {"..\\..\\..\\..\\scene.hdr", "/a/b", "/scene.hdr"},
        {"..\\..", "/a/b", "/"},
        {"N/A", "/proj", "/proj/N/A"},
        {".\\scene.hdr", "/proj", "/proj/./scene.hdr"},
        {"", "/proj", "/proj"},
        {"scene.hdr", "/", "/scene.hdr"},
        {"pics\\scene.hdr", "rel", "rel/pics/scene.hdr"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveRelativePath(c.text, c.folder), c.path) << c.text;
}

TEST(ProjectPaths, RecordSplitsAtTheLastSeparatorOfEitherKind) {
    struct Case { const char* path; bool found; const char* folder; };
    // When the only separator is the first character, the folder is "/" and not an empty text.
    const Case cases[] = {
        {"/x/proj/a.prj", true, "/x/proj"},
        {"/x\\win\\a.prj", true, "/x\\win"},
        {"C:\\proj/sub\\a.prj", true, "C:\\proj/sub"},
        {"/a.prj", true, "/"},
        {"a.prj", false, "/kept"},
    };
    for (const Case& c : cases) {
        ProjectRecord r;
        // Stands for a folder set earlier. A path without a separator makes setProjectFile return
        // false and keeps this folder, yet projectFile is replaced all the same.
        r.projectFolder = "/kept";
        EXPECT_EQ(r.setProjectFile(c.path), c.found) << c.path;
        EXPECT_EQ(r.projectFile, c.path);
        EXPECT_EQ(r.projectFolder, c.folder) << c.path;
    }
}

TEST_F(ProjectFile, PicturePathsWithSpacesAndLongPathsSurviveSaveAndOpen) {
    const std::string source = at("my pics/a  scene .hdr");
    fs::create_directories(dir / "my proj");
    record.sourcePath = source;
    // The matte's relative path, "..\" and the rest, is as long as a path value may be.
    const std::string rest = "m/" + std::string(1023 - 5, 'l');
    // Stepping out of "my proj" gives "..\m\", which is 5 characters, so 1018 letters fill the
    // value up to 1023. Neither picture exists on disk; saving works with the text of the path
    // alone.
    record.mattePath = at(rest);
    ASSERT_TRUE(saveProject(*doc, record, at("my proj/p.prj")));
    const std::string text = readAll(at("my proj/p.prj"));
    EXPECT_NE(text.find("\r\nSRCIMG ..\\my pics\\a  scene .hdr\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nALPHAIMG ..\\m\\" + std::string(1023 - 5, 'l') + "\r\n"), std::string::npos);

    ProjectRecord other;
    ASSERT_TRUE(openProject(*doc, other, at("my proj/p.prj")));
    EXPECT_EQ(other.sourcePath, source);
    EXPECT_EQ(other.mattePath, record.mattePath);

    // One character more is refused by the writer, which keeps the old file.
    record.mattePath += "l";
    // The limit counts the relative path that is stored. The absolute path was already longer than
    // 1023 characters in the save that succeeded above.
    EXPECT_FALSE(saveProject(*doc, record, at("my proj/p.prj")));
    // Gives the same answer as the save without writing anything, so a caller can ask beforehand.
    EXPECT_FALSE(projectCanHoldPaths(record));
    EXPECT_EQ(readAll(at("my proj/p.prj")), text);
}

TEST_F(ProjectFile, LinesPastTheFormatsLimitsAreRefusedWithNothingApplied) {
    const std::string path1023 = std::string(1023, 'p');
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    };
    // The mark has 8 characters, so 119 spaces make a line of 127 and 120 make one of 128; both
    // differ from the mark and are refused. A path that is too long refuses the whole file: the
    // G_VALUE 5 before it is not applied either, whereas a bad number keeps what was read before
    // it. The last case reaches the limit without any line end.
    const Case cases[] = {
        {"first line of 127 characters", "KOV PROJ" + std::string(119, ' ') + "\r\nG_VALUE 5\r\n", false},
        {"first line of 128 characters", "KOV PROJ" + std::string(120, ' ') + "\nG_VALUE 5\r\n", false},
        {"path value of 1023 characters", "KOV PROJ\r\nG_VALUE 5\r\nSRCIMG " + path1023 + "\r\n", true},
        {"path value of 1024 characters", "KOV PROJ\r\nG_VALUE 5\r\nSRCIMG " + path1023 + "p\r\n", false},
        {"path value of 1024 characters at the end", "KOV PROJ\r\nG_VALUE 5\r\nALPHAIMG " + path1023 + "p", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc = std::make_unique<EditDocument>();
        record = ProjectRecord();
        EXPECT_EQ(openText(c.bytes), c.opens);
        EXPECT_EQ(doc->G_VALUE, c.opens ? 5.0f : 3.0f);
        // The record names the file even when it was refused, because the file could be read and
        // so became current before its content was judged.
        EXPECT_EQ(record.projectFile, at("p/t.prj"));
        if (c.opens) EXPECT_EQ(record.sourcePath, at("p/" + path1023));
        else EXPECT_TRUE(record.sourcePath.empty() && record.mattePath.empty());
    }
}

// An endless stream (a pipe, /dev/zero) is read only as far as the limits:
// the writer on the pipe's other end sees how much was taken.
TEST_F(ProjectFile, AnEndlessLineIsGivenUpAfterItsLimit) {
    // Writing to a pipe whose reader has closed it raises SIGPIPE, which would end the process.
    // With the signal ignored, write returns -1 and the thread leaves its loop. The setting lasts
    // for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        std::string head;
        char fill;
        bool opens;
    };
    // An endless first line or path refuses the file. The endless number is only a bad value: the
    // read stops there, G_VALUE 4 stays applied and GROSS_ALPHA keeps its initial 0.05.
    const Case cases[] = {
        {"first line", "", '\0', false},
        {"path value", "KOV PROJ\r\nSRCIMG ", 'p', false},
        {"number", "KOV PROJ\r\nG_VALUE 4\r\nGROSS_ALPHA ", '1', true},
    };
    // 64 MiB. The end to the offer makes a reader that takes everything fail the check on taken
    // below; without it, such a reader would never return.
    constexpr std::size_t kOffered = std::size_t(64) << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The difference between the two addresses is the case's index, which gives each pipe a
        // name of its own.
        const std::string fifo = at("endless-" + std::to_string(&c - cases));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<std::size_t> taken{0};
        // Opening a pipe for writing blocks until someone opens it for reading, so the writer
        // needs its own thread while openProject runs on this one.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            std::string block = c.head + std::string(65536, c.fill);
            while (taken < kOffered) {
                const ssize_t n = ::write(fd, block.data(), block.size());
                if (n <= 0) break;
                // A write may take only part of the block, so the returned count is added and not
                // the block's size.
                taken += std::size_t(n);
                // Only the first block begins with the case's head. From here on the same line
                // goes on without an end.
                block.assign(65536, c.fill);
            }
            ::close(fd);
        });
        doc = std::make_unique<EditDocument>();
        EXPECT_EQ(openProject(*doc, record, fifo), c.opens);
        writer.join();
        // The count includes bytes that are still in the pipe's buffer and were never looked at,
        // so the bound of 1 MiB lies far above the 1023 characters of a path.
        EXPECT_LT(taken.load(), std::size_t(1) << 20);
        if (c.opens) {
            EXPECT_EQ(doc->G_VALUE, 4.0f);
            EXPECT_EQ(doc->glossParameters.GROSS_ALPHA, 0.05f);
        }
    }
}

TEST_F(ProjectFile, AMovedProjectFindsThePicturesMovedWithIt) {
    fs::create_directories(dir / "x/proj");
    record.sourcePath = at("x/data/scene.hdr");
    ASSERT_TRUE(saveProject(*doc, record, at("x/proj/p.prj")));
    EXPECT_NE(readAll(at("x/proj/p.prj")).find("\r\nSRCIMG ..\\data\\scene.hdr\r\n"), std::string::npos);

    fs::create_directories(dir / "y/moved");
    // Only the project's folder is moved, and no picture exists. The stored "..\data\scene.hdr" is
    // followed from the new place, so it leads out of y/moved/proj to y/moved/data.
    fs::rename(dir / "x/proj", dir / "y/moved/proj");
    ProjectRecord other;
    ASSERT_TRUE(openProject(*doc, other, at("y/moved/proj/p.prj")));
    EXPECT_EQ(other.sourcePath, at("y/moved/data/scene.hdr"));
    EXPECT_EQ(other.mattePath, at("y/moved/proj/N/A"));
}

TEST_F(ProjectFile, AFileWrittenOnWindowsOpensHere) {
    ASSERT_TRUE(openText("KOV PROJ\r\n"
                         "SRCIMG pictures\\sphere scene.hdr\r\n"
                         "ALPHAIMG ..\\mattes\\sphere.bmp\r\n"
                         "TM_A 0\r\nTM_LW 0\r\nGROSS_ALPHA 1e-005\r\nTX_MODE 1\r\nDEPTH_RESHAPE 3\r\n",
                         "win/proj/w.prj"));
    // The backslashes of the file come back as forward slashes, and the space stays part of the
    // name.
    EXPECT_EQ(record.sourcePath, at("win/proj/pictures/sphere scene.hdr"));
    EXPECT_EQ(record.mattePath, at("win/mattes/sphere.bmp"));
    EXPECT_EQ(doc->glossParameters.GROSS_ALPHA, 1e-5f);
    EXPECT_EQ(doc->TX_MODE, 0);
    EXPECT_EQ(doc->depthEstimator.reshapeIterations, 3);
}

TEST_F(ProjectFile, SaveWithoutPathWritesTheCurrentProjectFile) {
    record.sourcePath = "/nowhere/scene.hdr";
    // With neither a path given nor a current file there is nothing to write to, so the save is
    // refused and the record stays without a file.
    EXPECT_FALSE(saveProject(*doc, record));
    EXPECT_TRUE(record.projectFile.empty());

    ASSERT_TRUE(openText(kNewDocumentFile, "cur/c.prj"));
    doc->SCALAR_S = 40.0f;
    // The open above made cur/c.prj the current file, and this save overwrites it.
    ASSERT_TRUE(saveProject(*doc, record));
    EXPECT_EQ(record.projectFile, at("cur/c.prj"));
    EXPECT_NE(readAll(at("cur/c.prj")).find("\r\nSCALAR_S 40\r\n"), std::string::npos);
    // Counts the entries of the folder: the project file must be the only one, so a save leaves no
    // helper file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cur"), fs::directory_iterator()), 1);
}

TEST_F(ProjectFile, AFailedSaveLeavesTheOldFileTheRecordAndNoTemporary) {
    fs::create_directories(dir / "keep");
    ASSERT_TRUE(saveProject(*doc, record, at("keep/old.prj")));
    const std::string oldBytes = readAll(at("keep/old.prj"));
    record.sourcePath = at("keep/scene.hdr");
    // Document and record now differ from what was saved, so a write that reached the old file
    // would change its bytes.
    doc->SCALAR_S = 99.0f;

    // A folder in the target's place, and a target under a regular file.
    fs::create_directories(dir / "keep/taken.prj");
    // The third target lies in a folder that does not exist. The save has to fail there too and
    // not create it.
    for (const std::string& target : {at("keep/taken.prj"), at("keep/old.prj/sub.prj"), at("none/x.prj")}) {
        EXPECT_FALSE(saveProject(*doc, record, target)) << target;
        EXPECT_EQ(record.projectFile, at("keep/old.prj"));
        EXPECT_EQ(record.projectFolder, at("keep"));
    }
    EXPECT_EQ(readAll(at("keep/old.prj")), oldBytes);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "keep")) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared. A third name would be the remains of a failed save.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.prj", "taken.prj"}));
    EXPECT_TRUE(fs::is_empty(dir / "keep/taken.prj"));
}

TEST_F(ProjectFile, APicturePathWithALineBreakIsRefusedAndTheOldFileKept) {
    fs::create_directories(dir / "keep");
    ASSERT_TRUE(saveProject(*doc, record, at("keep/old.prj")));
    const std::string oldBytes = readAll(at("keep/old.prj"));
    // Written as it stands, the rest of the name would read back as keys of its own.
    for (const std::string name : {"a.hdr\nDO_BRDF 1", "a\r.hdr", "a.hdr\r\nSRCIMG /etc"}) {
        for (std::string* path : {&record.sourcePath, &record.mattePath}) {
            // One path is tried at a time with the other one empty, so a refusal can only come
            // from the path under test.
            record.sourcePath.clear();
            record.mattePath.clear();
            *path = at("keep/" + name);
            EXPECT_FALSE(saveProject(*doc, record)) << name;
            // Refusing must work for a new target as well as for the current file, and the new one
            // must not be left behind empty.
            EXPECT_FALSE(saveProject(*doc, record, at("keep/new.prj"))) << name;
        }
    }
    EXPECT_EQ(readAll(at("keep/old.prj")), oldBytes);
    EXPECT_FALSE(fs::exists(dir / "keep/new.prj"));
    EXPECT_EQ(record.projectFile, at("keep/old.prj"));
}

TEST_F(ProjectFile, RelativePathsAreTakenFromTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::create_directories(dir / "work/proj");
    fs::current_path(dir / "work");
    // Asked back from the system because the current folder may be reported with symbolic links
    // resolved, and the paths expected below have to be spelled the same way.
    const fs::path work = fs::current_path();
    record.sourcePath = "pics/s.hdr";
    // Reduced to m.bmp before it is made relative. The pics folder does not exist, so the ".." is
    // worked out on the text and not by asking the disk.
    record.mattePath = "./pics/../m.bmp";
    const bool saved = saveProject(*doc, record, "proj/a.prj");
    const std::string text = readAll(work / "proj/a.prj");
    ProjectRecord other;
    const bool opened = openProject(*doc, other, "proj/a.prj");
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // which could return early and leave the process inside a folder that TearDown removes.
    fs::current_path(before);

    ASSERT_TRUE(saved);
    EXPECT_EQ(record.projectFile, (work / "proj/a.prj").string());
    EXPECT_NE(text.find("\r\nSRCIMG ..\\pics\\s.hdr\r\nALPHAIMG ..\\m.bmp\r\n"), std::string::npos) << text;
    ASSERT_TRUE(opened);
    EXPECT_EQ(other.projectFolder, (work / "proj").string());
    EXPECT_EQ(other.sourcePath, (work / "pics/s.hdr").string());
    EXPECT_EQ(other.mattePath, (work / "m.bmp").string());
}

TEST(ProjectKeys, WriterRefusesAFailedStreamAndReportsALateFailure) {
    auto doc = std::make_unique<EditDocument>();
    ProjectRecord record;
    std::ostringstream failed;
    // A stream that has failed before the call must be noticed at once, with nothing written to
    // it.
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(writeProjectKeys(failed, *doc, record));
    EXPECT_TRUE(failed.str().empty());

    // A stream that takes only a few bytes.
    char small[16];
    std::ostream limited(nullptr);
    struct Fixed : std::streambuf {
        // The default overflow of a streambuf returns end of file once these n bytes are used up,
        // so the stream turns bad in the middle of the keys. The writer sees that only if it
        // checks the stream after writing.
        Fixed(char* b, std::size_t n) { setp(b, b + n); }
    } buf(small, sizeof small);
    // A stream built on a null buffer starts out bad. Setting a buffer clears that state, so the
    // writer begins with a good stream.
    limited.rdbuf(&buf);
    EXPECT_FALSE(writeProjectKeys(limited, *doc, record));
}

}  // namespace
