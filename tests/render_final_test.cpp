/*
 * Checks that renderFinal rebuilds the display of one stage with the full local tone mapping,
 * where the interactive display uses the preview mapping. Each comparison starts from a small
 * synthetic document, calls renderFinal with a kind number and checks the display bytes against a
 * reference made by setting fullResolution by hand or by tone-mapping the linear image directly.
 * Kinds 0, 2, 3 and 4 run a stage, kind 1 only tone-maps the existing BRDF render, and unknown
 * numbers rebuild nothing. The document's fullResolution flag has to be false again after every
 * way out, exceptions included.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/edit_document.h"

namespace {

constexpr int kW = 48, kH = 40;

// Two empty images count as equal without calling memcmp, which must not be given null pointers
// even for a length of zero.
bool sameBytes(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && (a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0);
}

ByteImage displayOf(EditDocument& doc, const ColorImage& linear, bool full) {
    ColorImage mapped;
    if (full)
        doc.toneMapFull(linear, mapped, 0.36f, 3.0f);
    else
        doc.toneMapPreview(linear, mapped, 0.36f, 3.0f);
    return toByteImage(mapped);
}

// A picture with strong local contrast (so the local and the global tone
// mapping differ visibly), a round object with a bright highlight, and
// depth results for re-texturing.
std::unique_ptr<EditDocument> makeScene() {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage.resize(kW, kH);
    doc->matte.resize(kW, kH);
    doc->gradientImage.resize(kW, kH);
    doc->normalImage.resize(kW, kH);
    const float cx = kW * 0.5f, cy = kH * 0.5f, r = 14.0f;
    for (int i = 0; i < kH; ++i)
        for (int j = 0; j < kW; ++j) {
            // The right half is 800 times brighter than the left, and the ripple varies each by up
            // to half.
            const float base = j < kW / 2 ? 0.05f : 40.0f;
            const float ripple = 1.0f + 0.5f * std::sin(0.7f * float(i + 2 * j));
            doc->sourceImage.at(j, i) = ColorF{{base * ripple * 0.7f, base * ripple, base * ripple * 1.2f}};
            const float x = (j - cx) / r, y = (i - cy) / r, rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
                // The highlight covers the centre out to about 3 pixels, where rr reaches 0.05 and
                // the shade drops from 300 to 2.
                const float shade = rr < 0.05f ? 300.0f : 2.0f * (1.0f - rr) + 0.1f;
                doc->sourceImage.at(j, i) = ColorF{{shade * 0.8f, shade, shade * 0.9f}};
                doc->gradientImage.at(j, i) = ColorF{{0.0f, 0.4f * y, 0.4f * x}};
                // Unit length by construction: the squares add up to (1 - rr) + rr. The test for
                // rr below 1 keeps the root real.
                doc->normalImage.at(j, i) = ColorF{{std::sqrt(1.0f - rr), y, x}};
            }
        }
    doc->sourceLuminance = luminance(doc->sourceImage);
    // Marks the depth results as present; retexture refuses to run without it.
    doc->DO_DEPTH = true;
    return doc;
}

struct Kind {
    unsigned kind;
    const char* name;
    bool (*run)(EditDocument&);
    ByteImage EditDocument::*display;
};

// Each kind runs its stage exactly as the stage runs with the local tone
// mapping selected, and that differs from the interactive preview.
TEST(RenderFinal, StageKindsRunTheStageWithLocalToneMapping) {
    const Kind kinds[] = {
        {0, "retexture", [](EditDocument& d) { return d.retexture(); }, &EditDocument::retextureDisplay},
        {2, "editGloss", [](EditDocument& d) { return d.editGloss(); }, &EditDocument::glossDisplay},
        {3, "inpaint", [](EditDocument& d) { return d.inpaint(); }, &EditDocument::inpaintedDisplay},
        {4, "renderSourceDisplay", [](EditDocument& d) { return d.renderSourceDisplay(); }, &EditDocument::sourceDisplay},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Stages write into their document, so each way of running gets a fresh scene.
        auto final_ = makeScene(), full = makeScene(), preview = makeScene();
        const bool got = final_->renderFinal(k.kind);
        EXPECT_FALSE(final_->fullResolution);

        full->fullResolution = true;
        const bool want = k.run(*full);
        full->fullResolution = false;
        const bool previewResult = k.run(*preview);

        EXPECT_TRUE(got);
        EXPECT_EQ(got, want);
        EXPECT_EQ(previewResult, want);
        // sameBytes accepts two empty images, so without this check a stage that produced nothing
        // could pass the next line.
        ASSERT_FALSE(((*final_).*k.display).empty());
        EXPECT_TRUE(sameBytes((*final_).*k.display, (*full).*k.display));
        EXPECT_FALSE(sameBytes((*final_).*k.display, (*preview).*k.display));
    }
}

TEST(RenderFinal, SourceKindRebuildsSourceImageWithToneMapFull) {
    auto doc = makeScene();
    doc->renderSourceDisplay();
    const ByteImage preview = doc->sourceDisplay;
    EXPECT_TRUE(doc->renderFinal(4));
    EXPECT_FALSE(doc->fullResolution);
    const ByteImage want = displayOf(*doc, doc->sourceImage, true);
    EXPECT_TRUE(sameBytes(doc->sourceDisplay, want));
    EXPECT_FALSE(sameBytes(doc->sourceDisplay, preview));
}

TEST(RenderFinal, BrdfKindRebuildsOnlyTheDisplayAndReportsFalse) {
    auto doc = makeScene();
    doc->brdfImage = doc->sourceImage;  // any existing render
    // A stale size, so that a display left alone cannot match.
    doc->brdfDisplay.resize(2, 2);
    doc->DO_BRDF = true;
    EXPECT_FALSE(doc->renderFinal(1));
    EXPECT_FALSE(doc->fullResolution);
    EXPECT_TRUE(doc->DO_BRDF);
    const ByteImage want = displayOf(*doc, doc->brdfImage, true);
    EXPECT_TRUE(sameBytes(doc->brdfDisplay, want));
    EXPECT_FALSE(sameBytes(doc->brdfDisplay, displayOf(*doc, doc->brdfImage, false)));
    const ColorF centre = doc->brdfImage.at(kW / 2, kH / 2);
    EXPECT_EQ(centre[1], doc->sourceImage.at(kW / 2, kH / 2)[1]);  // the render itself is kept
}

TEST(RenderFinal, UnknownKindsChangeNothing) {
    for (const unsigned kind : {5u, 7u, 100u, UINT_MAX}) {
        SCOPED_TRACE(kind);
        auto doc = makeScene();
        doc->renderSourceDisplay();
        doc->brdfImage = doc->sourceImage;
        doc->brdfDisplay.resize(3, 3);
        // The address is kept as well as the bytes, since a display rebuilt into new storage could
        // hold the same bytes.
        const ColorB* source = doc->sourceDisplay.pixels();
        const ByteImage before = doc->sourceDisplay;
        doc->fullResolution = true;  // left over from nowhere: cleared on the way out
        EXPECT_FALSE(doc->renderFinal(kind));
        EXPECT_FALSE(doc->fullResolution);
        EXPECT_EQ(doc->sourceDisplay.pixels(), source);
        EXPECT_TRUE(sameBytes(doc->sourceDisplay, before));
        EXPECT_EQ(doc->brdfDisplay.width, 3);
        EXPECT_TRUE(doc->glossDisplay.empty());
        EXPECT_TRUE(doc->inpaintedDisplay.empty());
        EXPECT_TRUE(doc->retextureDisplay.empty());
        EXPECT_FALSE(doc->DO_INPAINT);
        EXPECT_FALSE(doc->DO_GROSS);
    }
}

TEST(RenderFinal, ScopeClearsTheFlagWhenTheStageThrows) {
    {
        auto doc = std::make_unique<EditDocument>();
        try {
            // The scope's destructor runs while the stack unwinds, before the handler is entered.
            FullResolutionScope full(*doc);
            EXPECT_TRUE(doc->fullResolution);
            throw std::runtime_error("stage failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(doc->fullResolution);
    }
}

TEST(RenderFinal, FlagIsClearedWhenAnExceptionLeavesRenderFinal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on an impossible allocation instead of throwing";
#else
    // A picture too large to tone-map: the first working buffer cannot be had.
    auto doc = std::make_unique<EditDocument>();
    // Only the size is set; no pixels are allocated. It asks for about 4.6e18 pixels, which no
    // allocation can supply, so the failure has to come before any pixel is read.
    doc->sourceImage.width = INT32_MAX;
    doc->sourceImage.height = INT32_MAX;
    EXPECT_THROW(doc->renderFinal(4), std::bad_alloc);
    EXPECT_FALSE(doc->fullResolution);
    // Size and storage agree again before the document is destroyed.
    doc->sourceImage.width = 0;
    doc->sourceImage.height = 0;
#endif
}

}  // namespace
