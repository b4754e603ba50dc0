/*
 * Checks openProjectSequence, which reads a project, loads the pictures it names and reruns the
 * stages its flags ask for. No expected pictures are stored: the same edit is made by calling the
 * stages directly on a second document, and the results are compared byte for byte. The
 * ProjectOpen fixture writes a small scene and a matte that share the outline from insideObject,
 * while the round trip uses the demo pictures and saves the project first. Order matters
 * throughout, because loading a picture resets parameters and a stage works on what earlier ones
 * left.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "io/project_stages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 24;
constexpr int kH = 16;

bool insideObject(int x, int y) {
    // (11.5, 7.5) is the middle of a picture whose indices run to 23 and 15, and 36 is a radius of
    // 6 squared. Pixel (12, 8) gives 0.25 + 0.25 = 0.5 and is inside; (6, 5) gives 30.25 + 6.25 =
    // 36.5 and is just outside.
    const float dx = float(x) - 11.5f, dy = float(y) - 7.5f;
    return dx * dx + dy * dy < 36.0f;
}

// A flat Radiance picture: a shaded disk, brightest at its top left, over a
// striped background.
void writeScene(const fs::path& p) {
    std::ofstream out(p, std::ios::binary);
    // An empty line ends the header, and the size line follows it. "-Y" before "+X" means that
    // rows run from top to bottom and pixels from left to right, which is the order of the loops
    // below.
    out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << kH << " +X " << kW << "\n";
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char px[4];
            if (insideObject(x, y)) {
                // At (7, 4) the shade is 40 + 6 * 17 + 5 * 12 = 202, which gives the bytes 202,
                // 151 and 101.
                const int shade = 40 + 6 * (kW - x) + 5 * (kH - y);
                px[0] = std::uint8_t(std::min(shade, 255));
                px[1] = std::uint8_t(std::min(shade * 3 / 4, 255));
                px[2] = std::uint8_t(std::min(shade / 2, 255));
                // The fourth byte is the exponent shared by the other three. 130 against 128 makes
                // a pixel four times as bright for the same bytes, so the upper left part of the
                // disk stands out.
                px[3] = std::uint8_t(x + y < 16 ? 130 : 128);
            } else {
                // A row starts with background, so its first byte is 60. Run-length coded rows
                // start with the bytes 2 and 2, so a reader takes these rows as plain pixels.
                px[0] = std::uint8_t(60 + 7 * (x % 5));
                px[1] = std::uint8_t(90 + 11 * (y % 3));
                px[2] = std::uint8_t(120 + 3 * x);
                px[3] = 127;
            }
            out.write(reinterpret_cast<const char*>(px), 4);
        }
}

void writeMatte(const fs::path& p) {
    ByteImage m(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (insideObject(x, y)) m.at(x, y) = ColorB{{255, 255, 255}};
    ASSERT_TRUE(writeBmp(m, p.string().c_str()));
}

bool sameBytes(const ByteImage& a, const ByteImage& b) {
    // The sizes have to match first, because memcmp reads a.size() pixels from both pictures. Two
    // empty pictures of equal size count as the same.
    if (a.width != b.width || a.height != b.height) return false;
    return a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

// The check that b is not empty is needed because sameBytes accepts two empty pictures: a stage
// that ran in neither document would otherwise pass. The do loop makes the macro a single
// statement that ends with a semicolon like a call.
#define EXPECT_SAME_PICTURE(a, b)                                                          \
    do {                                                                                   \
        EXPECT_FALSE((b).empty()) << #b;                                                   \
        EXPECT_TRUE(sameBytes(a, b)) << #a << " " << (a).width << "x" << (a).height << " vs " \
                                     << (b).width << "x" << (b).height;                     \
    } while (0)

class ProjectOpen : public ::testing::Test {
protected:
    fs::path dir;
    ProjectRecord record;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmora-open-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The two folders lie side by side, which is why the projects below name their pictures as
        // "..\data\" and a file name.
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "proj");
        writeScene(dir / "data/scene.hdr");
        writeMatte(dir / "data/matte.bmp");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string at(const std::string& rel) const { return (dir / rel).string(); }
    // Each call overwrites the same file. The temporary stream closes at the end of its statement,
    // so the file is complete when the path is returned.
    std::string writeProject(const std::string& body) {
        const std::string path = at("proj/p.prj");
        std::ofstream(path, std::ios::binary) << "KOV PROJ\r\n" << body;
        return path;
    }
};

// Values unlike the ones the loads reset to.
const char* const kStagedProject =
    "SRCIMG ..\\data\\scene.hdr\r\nALPHAIMG ..\\data\\matte.bmp\r\n"
    "DO_GROSS 1\r\nGROSS_ALPHA 0.3\r\nGROSS_BETA 0.2\r\nDO_HL 1\r\nHL_LMIN 0.9\r\n"
    "DO_INPAINT 1\r\nG_VALUE 1.5\r\nDO_DEPTH 1\r\nDEPTH_VARS 0.01\r\nUSE_GROSS 1\r\n"
    "DO_BRDF 1\r\nDO_RETEX 0\r\nSCALAR_S 9\r\n";

TEST_F(ProjectOpen, OpeningRestoresTheParametersAfterTheLoadsAndRerunsTheFlaggedStages) {
    auto doc = std::make_unique<EditDocument>();
    const ProjectOpenResult r = openProjectSequence(*doc, record, writeProject(kStagedProject));
    EXPECT_TRUE(r.projectRead);
    EXPECT_TRUE(r.sourceLoaded);
    EXPECT_TRUE(r.matteLoaded);
    EXPECT_EQ(record.sourcePath, at("data/scene.hdr"));

    // Reset by the loads, back from the project.
    EXPECT_EQ(doc->G_VALUE, 1.5f);
    EXPECT_TRUE(doc->USE_GROSS);
    EXPECT_EQ(doc->HL_LMIN, 0.9f);
    EXPECT_EQ(doc->SCALAR_S, 9.0f);
    EXPECT_EQ(doc->depthEstimator.spatialVariance, 0.01f);

    // The same edit made by hand, in the order the stages depend on.
    auto want = std::make_unique<EditDocument>();
    // The loads come first here as well, since they would reset the values set below.
    ASSERT_TRUE(want->loadSource(at("data/scene.hdr").c_str()));
    ASSERT_TRUE(want->loadMatte(at("data/matte.bmp").c_str()));
    want->glossParameters.GROSS_ALPHA = 0.3f;
    want->glossParameters.GROSS_BETA = 0.2f;
    want->G_VALUE = 1.5f;
    want->USE_GROSS = true;
    want->depthEstimator.spatialVariance = 0.01f;
    want->setHighlightThreshold(0.9f);
    // The flag is not set by hand; it follows from setting the threshold.
    ASSERT_TRUE(want->DO_HL);
    // The threshold splits the object, so the mask shows where it was made.
    int highlights = 0, object = 0;
    for (std::size_t i = 0; i < want->matte.size(); ++i) {
        object += want->matte[i][2] != 0;
        highlights += want->highlightMask[i][2] != 0;
    }
    ASSERT_GT(highlights, 0);
    ASSERT_LT(highlights, object);
    ASSERT_TRUE(want->editGloss());
    // With USE_GROSS set, depth is taken from the gloss result, so editGloss has to run before
    // this.
    ASSERT_TRUE(want->runDepth());
    ASSERT_TRUE(want->inpaint());

    EXPECT_TRUE(doc->DO_HL);
    EXPECT_TRUE(doc->DO_GROSS);
    EXPECT_TRUE(doc->DO_DEPTH);
    EXPECT_TRUE(doc->DO_INPAINT);
    // The project asks for the BRDF but has no LIGHT_SEED line, so the stage is not rerun and its
    // flag does not stay set.
    EXPECT_FALSE(doc->DO_BRDF);
    EXPECT_TRUE(doc->brdfDisplay.empty());
    EXPECT_SAME_PICTURE(doc->highlightMask, want->highlightMask);
    EXPECT_SAME_PICTURE(doc->glossDisplay, want->glossDisplay);
    // Depth from the gloss result, as the project chose.
    EXPECT_SAME_PICTURE(doc->depthDisplay, want->depthDisplay);
    EXPECT_SAME_PICTURE(doc->inpaintedDisplay, want->inpaintedDisplay);
}

TEST_F(ProjectOpen, FlagsStayClearForStagesThatCouldNotRun) {
    struct Case {
        const char* name;
        const char* paths;
        bool sourceLoaded;
        bool matteLoaded;
    };
    // "N/A" resolves to proj/N/A, which does not exist, so it counts as a matte that could not be
    // loaded. The two loads are independent: the matte is loaded even when the scene is missing.
    const Case cases[] = {
        {"picture missing", "SRCIMG ..\\data\\gone.hdr\r\nALPHAIMG ..\\data\\matte.bmp\r\n", false, true},
        {"matte missing", "SRCIMG ..\\data\\scene.hdr\r\nALPHAIMG N/A\r\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = std::make_unique<EditDocument>();
        const ProjectOpenResult r = openProjectSequence(*doc, record, writeProject(std::string(c.paths) +
                                                                                   "DO_GROSS 1\r\nDO_HL 1\r\nDO_INPAINT 1\r\n"
                                                                                   "DO_DEPTH 1\r\nDO_BRDF 1\r\nG_VALUE 2\r\n"));
        EXPECT_TRUE(r.projectRead);
        EXPECT_EQ(r.sourceLoaded, c.sourceLoaded);
        EXPECT_EQ(r.matteLoaded, c.matteLoaded);
        EXPECT_EQ(doc->matte.empty(), !c.matteLoaded);
        // Plain values are applied whatever could be loaded. The flags below are different: after
        // opening they say that a result exists, not that the project asked for it.
        EXPECT_EQ(doc->G_VALUE, 2.0f);
        EXPECT_FALSE(doc->DO_HL);
        EXPECT_FALSE(doc->DO_GROSS);
        EXPECT_FALSE(doc->DO_DEPTH);
        EXPECT_FALSE(doc->DO_INPAINT);
        EXPECT_FALSE(doc->DO_BRDF);
        EXPECT_TRUE(doc->glossDisplay.empty());
        EXPECT_TRUE(doc->depthDisplay.empty());
        EXPECT_TRUE(doc->inpaintedDisplay.empty());
    }
}

TEST_F(ProjectOpen, AnUnreadableProjectStillLoadsTheRecordedPictures) {
    record.sourcePath = at("data/scene.hdr");
    record.mattePath = at("data/matte.bmp");
    auto doc = std::make_unique<EditDocument>();
    // writeProject creates p.prj, but the name with ".missing" added does not exist. The record is
    // therefore left alone, and the paths it already holds are loaded.
    const ProjectOpenResult r = openProjectSequence(*doc, record, writeProject("").append(".missing"));
    EXPECT_FALSE(r.projectRead);
    EXPECT_TRUE(r.sourceLoaded);
    EXPECT_TRUE(r.matteLoaded);
    EXPECT_TRUE(record.projectFile.empty());
}

TEST_F(ProjectOpen, AnOlderProjectOrAMissingTextureGivesBackNoResultItCannotRebuild) {
    // Without LIGHT_SEED there are no lights of the edit's own to render
    // the BRDF with; a texture that is gone leaves no texture at all.
    auto doc = std::make_unique<EditDocument>();
    doc->textureImage = ColorImage(4, 4);
    // Appended after kStagedProject, so this DO_RETEX 1 overrides the DO_RETEX 0 there: the last
    // of a repeated key counts.
    const std::string stages = "DO_INPAINT 1\r\nDO_DEPTH 1\r\nDO_BRDF 1\r\nDO_RETEX 1\r\nTX_MODE 1\r\n";
    ProjectOpenResult r = openProjectSequence(*doc, record, writeProject(std::string(kStagedProject) + stages));
    // True although the project names no texture, so it does not by itself mean that a file was
    // read.
    EXPECT_TRUE(r.textureLoaded);
    EXPECT_FALSE(doc->textureImage.empty());  // an older file says nothing about the texture
    EXPECT_TRUE(doc->DO_INPAINT && doc->DO_DEPTH);
    EXPECT_FALSE(doc->DO_BRDF);
    EXPECT_TRUE(doc->brdfDisplay.empty());

    // Opens into the same document, which still holds the texture and the results of the first
    // opening. They have to be dropped, not just left unfilled.
    r = openProjectSequence(*doc, record,
                            writeProject(std::string(kStagedProject) + stages +
                                         "TEXIMG ..\\data\\gone.bmp\r\nLIGHT_SEED 5\r\n"));
    EXPECT_TRUE(r.projectRead && r.sourceLoaded && r.matteLoaded);
    EXPECT_FALSE(r.textureLoaded);
    // The path stays in the record although its file is gone.
    EXPECT_EQ(record.texturePath, at("data/gone.bmp"));
    EXPECT_TRUE(doc->textureImage.empty());
    EXPECT_TRUE(doc->retextureDisplay.empty());
    // The lights still come back, and with them the BRDF.
    EXPECT_EQ(doc->brdfModel.LIGHT_SEED, 5u);
    EXPECT_TRUE(doc->DO_BRDF);
    EXPECT_FALSE(doc->brdfDisplay.empty());
}

// A texture unlike any part of the scene, written by the test.
ByteImage stripes() {
    // The first channel grows to the right up to 20 + 5 * 39 = 215 and the third falls downwards
    // to 250 - 7 * 29 = 47, so no byte wraps around. The second jumps between blocks of 4 by 3
    // pixels. A flipped or shifted texture would therefore give a different picture.
    ByteImage t(40, 30);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            t.at(x, y) = ColorB{{std::uint8_t(20 + 5 * x), std::uint8_t((x / 4 + y / 3) % 2 ? 230 : 40),
                                 std::uint8_t(250 - 7 * y)}};
    return t;
}

TEST(ProjectRoundTrip, AnEditOfTheDemoSceneWithEveryStageComesBackPictureForPicture) {
    std::string tmpl = (fs::temp_directory_path() / "velmora-roundtrip-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    ProjectRecord record;
    // canonical removes links and dots from the path and throws if the file is missing. The opened
    // project yields absolute paths without them, and these are compared as text further down.
    record.sourcePath = fs::canonical(VELMORA_DATA_DIR "/scene.hdr").string();
    record.mattePath = fs::canonical(VELMORA_DATA_DIR "/matte.bmp").string();
    record.texturePath = (dir / "pictures" / "stripes.bmp").string();
    fs::create_directories(dir / "pictures");
    ASSERT_TRUE(writeBmp(stripes(), record.texturePath.c_str()));

    // The edit as the pages make it, in the order they are used.
    auto made = std::make_unique<EditDocument>();
    ASSERT_TRUE(made->loadSource(record.sourcePath.c_str()));
    ASSERT_TRUE(made->loadMatte(record.mattePath.c_str()));
    ASSERT_TRUE(made->loadTexture(record.texturePath.c_str()));
    ASSERT_TRUE(made->histogramReady);
    made->glossParameters.GROSS_ALPHA = 0.2f;
    made->USE_GROSS = true;
    made->G_VALUE = 4.0f;
    made->SCALAR_S = 20.0f;
    made->TEX_SIZE = 2.5f;
    made->TX_MODE = 0;
    made->DO_RETEX = true;
    made->setHighlightThreshold(made->autoThreshold);
    ASSERT_TRUE(made->DO_HL);
    ASSERT_TRUE(made->editGloss());
    ASSERT_TRUE(made->runDepth());
    ASSERT_TRUE(made->inpaint());
    // Must come before the rendering and the save: the project stores only the seed, and opening
    // has to get the same lights back from it.
    made->brdfModel.sampleNewLights(made->mirrorFill);
    ASSERT_TRUE(made->retexture());
    made->brdfModel.setReflectance(0.5f, 0.12f, 0.05f);
    made->brdfModel.setGains(0.8f, 1.0f, 1.2f);
    // Not the page's initial distance, so that the project must carry it.
    ASSERT_TRUE(made->renderBrdf(870.0f));
    made->renderBrdfDisplay();

    fs::create_directories(dir / "project");
    ASSERT_TRUE(saveProject(*made, record, (dir / "project" / "sphere.prj").string()));

    auto opened = std::make_unique<EditDocument>();
    ProjectRecord other;
    const ProjectOpenResult r = openProjectSequence(*opened, other, (dir / "project" / "sphere.prj").string());
    // Removed before the assertions, so the folder goes even if one of them returns early. What is
    // compared from here on is held in memory.
    fs::remove_all(dir);
    ASSERT_TRUE(r.projectRead && r.sourceLoaded && r.matteLoaded && r.textureLoaded);
    EXPECT_EQ(other.sourcePath, record.sourcePath);
    EXPECT_EQ(other.mattePath, record.mattePath);
    EXPECT_EQ(other.texturePath, record.texturePath);
    EXPECT_EQ(opened->brdfModel.LIGHT_SEED, made->brdfModel.LIGHT_SEED);
    EXPECT_EQ(opened->brdfModel.VIEW_DISTANCE, 870.0f);
    // A flag stays clear for a stage that could not run, so these six show that each stage was
    // rerun and not only asked for.
    EXPECT_TRUE(opened->DO_HL && opened->DO_GROSS && opened->DO_DEPTH && opened->DO_INPAINT && opened->DO_RETEX &&
                opened->DO_BRDF);
    // The seven pictures of the display selector.
    EXPECT_SAME_PICTURE(opened->sourceDisplay, made->sourceDisplay);
    EXPECT_SAME_PICTURE(opened->matte, made->matte);
    EXPECT_SAME_PICTURE(opened->depthDisplay, made->depthDisplay);
    EXPECT_SAME_PICTURE(opened->inpaintedDisplay, made->inpaintedDisplay);
    EXPECT_SAME_PICTURE(opened->glossDisplay, made->glossDisplay);
    EXPECT_SAME_PICTURE(opened->retextureDisplay, made->retextureDisplay);
    EXPECT_SAME_PICTURE(opened->brdfDisplay, made->brdfDisplay);
}

}  // namespace
