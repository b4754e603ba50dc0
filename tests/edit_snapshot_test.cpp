// A step of the edit history: taken before a change, it swaps the document
// back to exactly what it was and then forward to exactly what the change
// made; it keeps only the pictures the change rewrote, and a change that
// did not run to its end leaves nothing behind.
#include <gtest/gtest.h>

#include <memory>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "support/document_snapshot.h"

namespace {

constexpr int kW = 40;
constexpr int kH = 30;

// A grey ball with a bright spot inside a round matte, its histogram and a
// gloss picture made: a document with results to keep.
std::unique_ptr<EditDocument> ballScene() {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(kW, kH);
    doc->matte = ByteImage(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int dx = x - 20, dy = y - 15;
            const bool inside = dx * dx + dy * dy < 12 * 12;
            const float v = inside ? 0.2f + 4.0f / float(1 + (dx - 3) * (dx - 3) + (dy + 3) * (dy + 3)) : 0.05f;
            doc->sourceImage.at(x, y) = ColorF{{v, v * 0.9f, v * 0.8f}};
            const std::uint8_t m = inside ? 255 : 0;
            doc->matte.at(x, y) = ColorB{{m, m, m}};
        }
    doc->sourceLuminance = luminance(doc->sourceImage);
    doc->renderSourceDisplay();
    EXPECT_TRUE(doc->computeHistogram());
    EXPECT_TRUE(doc->editGloss());
    doc->setHighlightThreshold(doc->autoThreshold);
    return doc;
}

TEST(EditSnapshot, UndoAndRedoGiveBackEveryPictureAndValue) {
    auto doc = ballScene();
    const DocumentSnapshot start = snapshotOf(*doc);

    // A gloss change: a parameter and the pictures its stage rewrites.
    EditSnapshot step = EditSnapshot::copyOf(*doc, glossParts() | kHighlightMaskPart);
    doc->glossParameters.GROSS_BETA = 0.4f;
    doc->glossParameters.IS_GROSS = false;
    ASSERT_TRUE(doc->editGloss());
    ASSERT_TRUE(step.keepChanges(*doc));
    const DocumentSnapshot end = snapshotOf(*doc);
    ASSERT_NE(differingMembers(start, end), std::vector<std::string>{});

    step.swapWith(*doc);
    EXPECT_EQ(differingMembers(start, snapshotOf(*doc)), std::vector<std::string>{});
    step.swapWith(*doc);
    EXPECT_EQ(differingMembers(end, snapshotOf(*doc)), std::vector<std::string>{});
    // Back and forth once more: nothing wears out.
    step.swapWith(*doc);
    EXPECT_EQ(differingMembers(start, snapshotOf(*doc)), std::vector<std::string>{});
}

TEST(EditSnapshot, KeepsOnlyThePicturesTheChangeRewrote) {
    auto doc = ballScene();
    // Asked for the matte and the mask as well, but only the gloss changes.
    EditSnapshot step = EditSnapshot::copyOf(*doc, glossParts() | kMattePart | kHighlightMaskPart);
    const std::size_t taken = step.bytes();
    doc->glossParameters.GROSS_BETA = 0.7f;
    ASSERT_TRUE(doc->editGloss());
    ASSERT_TRUE(step.keepChanges(*doc));
    EXPECT_FALSE(step.parts() & kMattePart);
    EXPECT_FALSE(step.parts() & kHighlightMaskPart);
    EXPECT_TRUE(step.parts() & kGlossDisplayPart);
    EXPECT_LT(step.bytes(), taken - doc->matte.size() * sizeof(ColorB));
}

TEST(EditSnapshot, AChangeThatChangedNothingIsToldAndPutBack) {
    auto doc = ballScene();
    const DocumentSnapshot start = snapshotOf(*doc);
    // The stage runs again with the same values: equal pictures, equal values.
    EditSnapshot rerun = EditSnapshot::copyOf(*doc, glossParts());
    ASSERT_TRUE(doc->editGloss());
    EXPECT_FALSE(rerun.keepChanges(*doc));
    rerun.swapWith(*doc);
    EXPECT_EQ(differingMembers(start, snapshotOf(*doc)), std::vector<std::string>{});

    // No stage ran at all: the tone mapping's scratch it moved out comes back.
    ASSERT_FALSE(doc->displayLuminance.empty());
    EditSnapshot idle = EditSnapshot::copyOf(*doc, glossParts());
    EXPECT_TRUE(doc->displayLuminance.empty());
    EXPECT_FALSE(idle.keepChanges(*doc));
    idle.swapWith(*doc);
    EXPECT_EQ(differingMembers(start, snapshotOf(*doc)), std::vector<std::string>{});

    // A value alone is a change.
    EditSnapshot value = EditSnapshot::copyOf(*doc, 0);
    doc->SCALAR_S = 40.0f;
    EXPECT_TRUE(value.keepChanges(*doc));
    EXPECT_EQ(value.parts(), 0u);
}

TEST(EditSnapshot, AMovedOutRunThatDidNotFinishLeavesTheDocument) {
    auto doc = ballScene();
    const DocumentSnapshot start = snapshotOf(*doc);
    EditSnapshot step = EditSnapshot::moveOutOf(*doc, glossParts() | kMattePart);
    EXPECT_TRUE(doc->glossDisplay.empty());
    EXPECT_TRUE(doc->matte.empty());
    step.putPicturesBack(*doc);
    EXPECT_FALSE(step.keepChanges(*doc));
    EXPECT_EQ(differingMembers(start, snapshotOf(*doc)), std::vector<std::string>{});
}

TEST(EditSnapshot, AGrowingStepKeepsThePicturesFromBeforeItStarted) {
    auto doc = ballScene();
    const DocumentSnapshot start = snapshotOf(*doc);
    EditSnapshot step = EditSnapshot::copyOf(*doc, kGlossDisplayPart | kGlossLuminancePart);
    doc->glossParameters.GROSS_BETA = 0.9f;
    ASSERT_TRUE(doc->editGloss());
    // Taken again on the way (a command within a command): the first copy stays.
    step.addParts(*doc, glossParts() | kHighlightMaskPart);
    doc->setHighlightThreshold(doc->autoThreshold * 2.0f);
    ASSERT_TRUE(step.keepChanges(*doc));
    step.swapWith(*doc);
    const std::vector<std::string> differing = differingMembers(start, snapshotOf(*doc));
    // Only the scratch taken after the first run can differ.
    for (const std::string& name : differing) EXPECT_TRUE(name == "displayLuminance" || name == "displayScratch") << name;
}

}  // namespace
