// The tone mapping's key (TM_A) and white (TM_LW): every preview and every
// saved result uses the document's values, and renderDisplays brings the
// existing previews in line after a change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/edit_document.h"
#include "support/tone_map_oracle.h"

namespace {

// Builds a small synthetic scene, runs the document's stages on it and compares the resulting
// 8-bit pictures byte for byte. Where a display comes straight from a linear picture, the expected
// bytes come from the oracle's formulas; otherwise two documents with different settings are
// compared. makeScene fills a document without running a stage, and runAll then runs the stages
// and copies each display as it appears. The last two tests change or leave out state between
// those steps to pin down what renderDisplays redoes.
constexpr int kW = 40, kH = 32;
// Both are half the defaults of 0.36 and 3.0, so a stage that ignored the document's values would
// give different bytes.
constexpr float kKey = 0.18f, kWhite = 1.5f;

// Sizes must match before any bytes are read. Two empty pictures count as equal, and the zero-size
// test keeps memcmp away from their pixel pointers.
bool sameBytes(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && (a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0);
}

// The expected preview: the oracle maps the linear picture, and its output goes through the same
// byte conversion as the full-size expectations below.
ByteImage previewOf(const ColorImage& linear, float key, float white) {
    return toByteImage(oracle::toneMapPreview(linear, key, white).out);
}

// A bright round object with a highlight on a two-level background, its
// gradients (so both re-texturings run), a texture and a BRDF render.
std::unique_ptr<EditDocument> makeScene(float key, float white) {
    auto doc = std::make_unique<EditDocument>();
    doc->TM_A = key;
    doc->TM_LW = white;
    doc->sourceImage.resize(kW, kH);
    doc->matte.resize(kW, kH);
    doc->gradientImage.resize(kW, kH);
    const float cx = kW * 0.5f, cy = kH * 0.5f, r = 11.0f;
    for (int i = 0; i < kH; ++i)
        for (int j = 0; j < kW; ++j) {
            const float base = j < kW / 2 ? 0.08f : 6.0f;
            doc->sourceImage.at(j, i) = ColorF{{base * 0.7f, base, base * 1.3f}};
            const float x = (j - cx) / r, y = (i - cy) / r, rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
                // rr is the squared distance from the centre in units of the radius, so the
                // highlight reaches about 2.5 pixels out (11 times the root of 0.05). Beyond it
                // the shade falls from about 3.05 to 0.2 at the rim.
                const float shade = rr < 0.05f ? 200.0f : 3.0f * (1.0f - rr) + 0.2f;
                doc->sourceImage.at(j, i) = ColorF{{shade * 0.8f, shade, shade * 0.9f}};
                // The slope grows linearly from zero at the centre to 0.3 at the rim; pixels
                // outside the object are not written here.
                doc->gradientImage.at(j, i) = ColorF{{0.0f, 0.3f * y, 0.3f * x}};
            }
        }
    // Must follow the loop, since the object overwrites background pixels and the luminance has to
    // describe the finished picture.
    doc->sourceLuminance = luminance(doc->sourceImage);
    // Set by hand because the gradients above were written directly instead of being computed by a
    // stage.
    doc->DO_DEPTH = true;
    doc->textureImage.resize(8, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) doc->textureImage.at(j, i) = ColorF{{0.1f * float(j), 0.5f, 0.1f * float(i)}};
    doc->brdfImage = doc->sourceImage;  // any linear render
    return doc;
}

// Every tone-mapped result of the scene, made by the stages themselves.
struct Results {
    ByteImage source, inpainted, gloss, transparent, external, brdf;
};

// Runs the stages in a fixed order on the caller's document, which keeps their results. Failures
// are reported with EXPECT because the ASSERT macros need a function returning void.
Results runAll(EditDocument& doc) {
    Results r;
    EXPECT_TRUE(doc.renderSourceDisplay());
    r.source = doc.sourceDisplay;
    EXPECT_TRUE(doc.inpaint());
    r.inpainted = doc.inpaintedDisplay;
    EXPECT_TRUE(doc.editGloss());
    r.gloss = doc.glossDisplay;
    // Both modes write retextureDisplay, so the first result is copied out before the second run
    // replaces it. Mode 1 goes last, which leaves retextureImage holding the transparent result
    // that a later comparison reads.
    doc.TX_MODE = 0;
    EXPECT_TRUE(doc.retexture());
    r.external = doc.retextureDisplay;
    doc.TX_MODE = 1;
    EXPECT_TRUE(doc.retexture());
    r.transparent = doc.retextureDisplay;
    doc.renderBrdfDisplay();
    r.brdf = doc.brdfDisplay;
    return r;
}

// Exact float comparison is fine here: the values are stored and read back with no arithmetic in
// between. After reset the chosen values must remain, not the defaults.
TEST(ToneSettings, StartAtTheDefaultsAndOutliveAReset) {
    auto doc = std::make_unique<EditDocument>();
    EXPECT_EQ(doc->TM_A, 0.36f);
    EXPECT_EQ(doc->TM_LW, 3.0f);
    doc->TM_A = kKey;
    doc->TM_LW = kWhite;
    doc->reset();
    EXPECT_EQ(doc->TM_A, kKey);
    EXPECT_EQ(doc->TM_LW, kWhite);
}

TEST(ToneSettings, EveryPreviewUsesTheDocumentsKeyAndWhite) {
    auto standard = makeScene(0.36f, 3.0f);
    auto chosen = makeScene(kKey, kWhite);
    const Results a = runAll(*standard);
    const Results b = runAll(*chosen);

    // The pictures mapped straight from a linear picture, against the formulas.
    EXPECT_TRUE(sameBytes(a.source, previewOf(standard->sourceImage, 0.36f, 3.0f)));
    EXPECT_TRUE(sameBytes(b.source, previewOf(chosen->sourceImage, kKey, kWhite)));
    EXPECT_TRUE(sameBytes(b.inpainted, previewOf(chosen->inpaintedImage, kKey, kWhite)));
    EXPECT_TRUE(sameBytes(b.brdf, previewOf(chosen->brdfImage, kKey, kWhite)));
    EXPECT_TRUE(sameBytes(b.transparent, previewOf(chosen->retextureImage, kKey, kWhite)));

    // Each one changes with the settings; the external texture through the
    // source's display luminance.
    const ByteImage Results::*all[] = {&Results::source, &Results::inpainted, &Results::gloss,
                                       &Results::transparent, &Results::external, &Results::brdf};
    // Gloss and the external texture have no formula check above, so a difference between the two
    // documents is their only evidence. The emptiness check comes first so that a missing picture
    // is reported as such.
    for (auto member : all) {
        ASSERT_FALSE((a.*member).empty());
        EXPECT_FALSE(sameBytes(a.*member, b.*member));
    }
}

// Final results are held against the oracle's full mapping, not the preview one used by the other
// tests.
TEST(ToneSettings, SavedResultsUseThemToo) {
    auto doc = makeScene(kKey, kWhite);
    ASSERT_TRUE(doc->renderFinal(4));
    EXPECT_TRUE(sameBytes(doc->sourceDisplay, toByteImage(oracle::toneMapFull(doc->sourceImage, kKey, kWhite).out)));
    // This call returns false, yet brdfDisplay must hold the full mapping afterwards.
    EXPECT_FALSE(doc->renderFinal(1));
    EXPECT_TRUE(sameBytes(doc->brdfDisplay, toByteImage(oracle::toneMapFull(doc->brdfImage, kKey, kWhite).out)));
}

// Runs once per texture mode, because a document holds just one retextureDisplay and its mode
// decides how it has to be redone.
TEST(ToneSettings, RenderDisplaysRedoesTheExistingPreviewsWithTheNewSettings) {
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "transparency" : "external texture");
        auto doc = makeScene(0.36f, 3.0f);
        runAll(*doc);
        doc->TX_MODE = mode;
        // runAll ended in mode 1, so the retexturing is repeated to make the existing result
        // belong to the mode under test.
        ASSERT_TRUE(doc->retexture());
        // Kept for the last check of the loop: redoing the previews must not alter the matte.
        const ByteImage matte = doc->matte;

        doc->TM_A = kKey;
        doc->TM_LW = kWhite;
        doc->renderDisplays();

        // What a document that had the settings from the start shows.
        auto want = makeScene(kKey, kWhite);
        const Results w = runAll(*want);
        want->TX_MODE = mode;
        ASSERT_TRUE(want->retexture());
        EXPECT_TRUE(sameBytes(doc->sourceDisplay, w.source));
        EXPECT_TRUE(sameBytes(doc->inpaintedDisplay, w.inpainted));
        EXPECT_TRUE(sameBytes(doc->glossDisplay, w.gloss));
        // Read from the document and not from w, since want was retextured again in the current
        // mode after runAll.
        EXPECT_TRUE(sameBytes(doc->retextureDisplay, want->retextureDisplay));
        EXPECT_TRUE(sameBytes(doc->brdfDisplay, w.brdf));
        EXPECT_TRUE(sameBytes(doc->matte, matte));
    }
}

TEST(ToneSettings, RenderDisplaysMakesNoResultThatDidNotExist) {
    auto doc = makeScene(kKey, kWhite);
    doc->renderDisplays();
    // The source preview is the exception: it is made here although no stage had run before.
    EXPECT_TRUE(sameBytes(doc->sourceDisplay, previewOf(doc->sourceImage, kKey, kWhite)));
    EXPECT_TRUE(doc->inpaintedDisplay.empty());
    EXPECT_FALSE(doc->DO_INPAINT);
    EXPECT_TRUE(doc->glossDisplay.empty());
    EXPECT_FALSE(doc->DO_GROSS);
    EXPECT_TRUE(doc->retextureDisplay.empty());
    // The scene does have a linear BRDF render, so having the input is not enough; only a display
    // that already exists is redone.
    EXPECT_TRUE(doc->brdfDisplay.empty());

    // Nothing at all: nothing happens.
    auto empty = std::make_unique<EditDocument>();
    empty->renderDisplays();
    EXPECT_TRUE(empty->sourceDisplay.empty());
}

}  // namespace
