/*
 * Pins down the state of a new EditDocument and what reset does to a used one. Reset divides the
 * members in two: most results and stage flags go back to empty or false, while parameters the
 * user has set stay, with a few exceptions on both sides that the second test spells out. A new
 * member needs a place in one of these groups.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/edit_document.h"

namespace {

TEST(EditDocument, NewDocumentHasTheInitialValues) {
    auto doc = std::make_unique<EditDocument>();
    EXPECT_EQ(doc->TX_MODE, 1);
    // Exact comparison of floats is right here: the values are stored from literals without
    // arithmetic.
    EXPECT_EQ(doc->SCALAR_S, 15.0f);
    EXPECT_EQ(doc->SCALAR_F, 0.0f);
    EXPECT_EQ(doc->SCALAR_TEX, 1.0f);
    EXPECT_EQ(doc->TEX_SIZE, 1.0f);
    EXPECT_EQ(doc->COLOR_B, 1.0f);
    EXPECT_EQ(doc->COLOR_G, 1.0f);
    EXPECT_EQ(doc->COLOR_R, 1.0f);
    EXPECT_EQ(doc->G_VALUE, 3.0f);
    EXPECT_EQ(doc->HL_LMIN, 0.0f);
    EXPECT_EQ(doc->glossParameters.GROSS_ALPHA, 0.05f);
    EXPECT_EQ(doc->glossParameters.GROSS_BETA, 0.05f);
    EXPECT_TRUE(doc->glossParameters.IS_GROSS);
    EXPECT_TRUE(doc->glossParameters.USE_HIS);
    EXPECT_EQ(doc->glossParameters.USR_DEF_LMIN, -1.0f);
    EXPECT_EQ(doc->depthEstimator.spatialVariance, 0.004f);
    EXPECT_EQ(doc->depthEstimator.intensityVariance, 0.1f);
    EXPECT_EQ(doc->depthEstimator.responseExponent, 0.73f);
    EXPECT_EQ(doc->depthEstimator.reshapeIterations, 1);
    EXPECT_EQ(doc->brdfModel.BRDF_RHOD, 0.29f);
    EXPECT_EQ(doc->brdfModel.BRDF_RHOS, 0.083f);
    EXPECT_EQ(doc->brdfModel.BRDF_RMS, 0.082f);
    // The light samples have their full size from the start, with one colour for each direction,
    // unlike the pictures, which begin empty.
    EXPECT_EQ(doc->brdfModel.lightDirections.size(), std::size_t(lightSampleCount));
    EXPECT_EQ(doc->brdfModel.lightColors.width, lightSampleCount);
    for (bool flag : {doc->histogramReady, doc->fullResolution, doc->DO_GROSS, doc->DO_HL, doc->DO_INPAINT,
                      doc->DO_RETEX, doc->BLACK_GLASS, doc->PRE_HL, doc->DO_DEPTH, doc->USE_GROSS, doc->DO_BRDF})
        EXPECT_FALSE(flag);
    for (const ByteImage* img : {&doc->matte, &doc->sourceDisplay, &doc->glossDisplay, &doc->highlightMask,
                                 &doc->inpaintedDisplay, &doc->retextureDisplay, &doc->depthDisplay, &doc->brdfDisplay})
        EXPECT_TRUE(img->empty());
    EXPECT_TRUE(doc->sourceImage.empty());
}

TEST(EditDocument, ResetClearsResultsButKeepsParameters) {
    auto doc = std::make_unique<EditDocument>();
    // Each value differs from its initial one, so a parameter that is kept can be told from one
    // that is set back.
    doc->G_VALUE = 7.5f;
    doc->SCALAR_S = 99.0f;
    doc->HL_LMIN = 0.25f;
    doc->glossParameters.GROSS_BETA = 0.7f;
    doc->TX_MODE = 0;
    // All flags start false, so they have to be raised first for the reset to show.
    doc->histogramReady = doc->DO_GROSS = doc->DO_HL = doc->DO_DEPTH = doc->DO_BRDF = true;
    doc->USE_GROSS = doc->DO_INPAINT = doc->fullResolution = true;
    doc->DO_RETEX = true;
    doc->matte = ByteImage(4, 4);
    doc->glossDisplay = ByteImage(4, 4);
    doc->depthDisplay = ByteImage(4, 4);
    doc->brdfImage = ColorImage(4, 4);
    doc->brdfDisplay = ByteImage(4, 4);
    doc->inpaintedImage = ColorImage(4, 4);
    doc->sourceDisplay = ByteImage(4, 4);
    doc->reset();
    // The exception among the parameters: this one returns to its initial 3, while the four below
    // keep their edits.
    EXPECT_EQ(doc->G_VALUE, 3.0f);
    EXPECT_EQ(doc->SCALAR_S, 99.0f);
    EXPECT_EQ(doc->HL_LMIN, 0.25f);
    EXPECT_EQ(doc->glossParameters.GROSS_BETA, 0.7f);
    EXPECT_EQ(doc->TX_MODE, 0);
    for (bool flag : {doc->histogramReady, doc->DO_GROSS, doc->DO_HL, doc->DO_DEPTH, doc->DO_BRDF,
                      doc->USE_GROSS, doc->DO_INPAINT, doc->fullResolution})
        EXPECT_FALSE(flag);
    // This flag survives, unlike the other stage flags, so it does not tell whether a reset has
    // taken place.
    EXPECT_TRUE(doc->DO_RETEX);
    EXPECT_TRUE(doc->matte.empty());
    EXPECT_TRUE(doc->glossDisplay.empty());
    EXPECT_TRUE(doc->depthDisplay.empty());
    // A new picture must not be saved with the previous picture's BRDF render.
    EXPECT_TRUE(doc->brdfImage.empty());
    EXPECT_TRUE(doc->brdfDisplay.empty());
    // These two pictures also outlive the reset. DO_INPAINT is false by now, so a filled
    // inpaintedImage alone does not mean that its stage has run for the current picture.
    EXPECT_FALSE(doc->sourceDisplay.empty());
    EXPECT_FALSE(doc->inpaintedImage.empty());
}

}  // namespace
