/*
 * Sets aside the results a stage is about to overwrite, so that they can be put back. Each before
 * function chooses part bits, take moves or copies those members into Saved, and putBack returns
 * them, with or without the settings changed since. Pictures are mostly moved, which costs no
 * pixel copy but leaves the document without them in the meantime. A part that has been put back
 * is struck off, so it returns only once.
 */
#include "core/stage_backup.h"

#include <utility>

#include "core/edit_document.h"

namespace {
// Groups of members, each put back by one part only. A backup never holds
// two parts that share a member: the matte's part is taken alone, the
// inpainting's replaces the inpainted display's.
enum Part : unsigned {
    kDepth = 1u,
    kInpaint = 2u,
    kBrdfRender = 4u,
    kBrdfModel = 8u,
    kToneScratch = 16u,
    kSourceDisplay = 32u,
    kInpaintedDisplay = 64u,
    kGloss = 128u,
    kHistogram = 256u,
    kRetexture = 512u,
    kBrdfDisplay = 1024u,
    kMatte = 2048u,
};

// The transparent re-texture inpaints first when the document has no fill.
bool retextureInpaints(const EditDocument& doc) { return doc.TX_MODE == 1 && !doc.DO_INPAINT; }

}  // namespace

struct StageBackup::Saved {
    // The parts still held. Members belonging to no held part are just defaults or leftovers and
    // must not be put back.
    unsigned parts = 0;
    DepthEstimator depthEstimator;
    GrayImage filteredResponse;
    ColorImage gradientImage;
    ColorImage normalImage;
    ByteImage depthDisplay;
    bool DO_DEPTH = false;
    ColorImage mirrorFill;
    ColorImage inpaintedImage;
    ByteImage inpaintedDisplay;
    bool DO_INPAINT = false;
    ColorImage brdfImage;
    ByteImage brdfDisplay;
    bool DO_BRDF = false;
    BrdfModel brdfModel;  // its lights are 200 samples: copied, the stage reads them
    // Every tone mapping rewrites these two.
    GrayImage displayLuminance;
    ColorImage displayScratch;
    ByteImage sourceDisplay;
    GrayImage glossLuminance;
    ByteImage glossDisplay;
    bool DO_GROSS = false;
    // The histogram is a table and a small chart: copied.
    bool histogramReady = false;
    std::array<std::int32_t, kHistogramBins> histogramCounts{};
    std::array<float, kHistogramBins> histogramSlope{};
    float autoThreshold = 0.0f;
    float peakLuminance = 0.0f;
    float logLow = 0.0f;
    float maxLuminance = 0.0f;
    float logStep = 0.0f;
    ByteImage histogramPicture;
    ColorImage retextureImage;
    ByteImage retextureDisplay;
    // What a new matte's reset clears besides the members above.
    ByteImage matte;
    ByteImage highlightMask;
    bool fullResolution = false;
    bool DO_HL = false;
    bool USE_GROSS = false;
    float G_VALUE = 0.0f;
};

namespace {

template <typename T>
void moveAside(T& live, T& saved) {
    // Image's defaulted move takes the pixels but leaves width and height behind. Without the
    // fresh T below, a moved-from 640 x 480 picture would still claim that size, and resize(640,
    // 480) would return early with no array.
    saved = std::move(live);
    live = T();
}

}  // namespace

// These members are defined here because unique_ptr needs the complete Saved type to delete it.
StageBackup::StageBackup(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
// The moved-from backup holds null, and restoring from it does nothing.
StageBackup::StageBackup(StageBackup&&) noexcept = default;
StageBackup& StageBackup::operator=(StageBackup&&) noexcept = default;
StageBackup::~StageBackup() = default;

// The bits must not share a member, since a second moveAside would replace the saved picture with
// the emptied one. Saved is allocated before anything leaves the document.
StageBackup StageBackup::take(EditDocument& doc, unsigned parts) {
    auto s = std::make_unique<Saved>();
    s->parts = parts;
    if (parts & kDepth) {
        // Its two pictures go aside; the live estimator keeps every value
        // (the page sets new ones next), the saved one has them too.
        s->depthEstimator = std::move(doc.depthEstimator);
        doc.depthEstimator.response.reset();
        doc.depthEstimator.depth.reset();
        moveAside(doc.filteredResponse, s->filteredResponse);
        moveAside(doc.gradientImage, s->gradientImage);
        moveAside(doc.normalImage, s->normalImage);
        moveAside(doc.depthDisplay, s->depthDisplay);
        // Flags are copied, not cleared: the document's own flag stays as it was while its
        // pictures are gone.
        s->DO_DEPTH = doc.DO_DEPTH;
    }
    if (parts & kInpaint) {
        moveAside(doc.mirrorFill, s->mirrorFill);
        moveAside(doc.inpaintedImage, s->inpaintedImage);
        moveAside(doc.inpaintedDisplay, s->inpaintedDisplay);
        s->DO_INPAINT = doc.DO_INPAINT;
    }
    if (parts & kBrdfRender) {
        moveAside(doc.brdfImage, s->brdfImage);
        moveAside(doc.brdfDisplay, s->brdfDisplay);
        s->DO_BRDF = doc.DO_BRDF;
    }
    if (parts & kBrdfModel) s->brdfModel = doc.brdfModel;
    if (parts & kToneScratch) {
        moveAside(doc.displayLuminance, s->displayLuminance);
        moveAside(doc.displayScratch, s->displayScratch);
    }
    if (parts & kSourceDisplay) moveAside(doc.sourceDisplay, s->sourceDisplay);
    // Together with kInpaint this would save an empty display over the real one.
    if (parts & kInpaintedDisplay) moveAside(doc.inpaintedDisplay, s->inpaintedDisplay);
    if (parts & kGloss) {
        moveAside(doc.glossLuminance, s->glossLuminance);
        moveAside(doc.glossDisplay, s->glossDisplay);
        s->DO_GROSS = doc.DO_GROSS;
    }
    if (parts & kHistogram) {
        // Copied, so taking the backup leaves the document's histogram usable.
        s->histogramReady = doc.histogramReady;
        s->histogramCounts = doc.histogramCounts;
        s->histogramSlope = doc.histogramSlope;
        s->autoThreshold = doc.autoThreshold;
        s->peakLuminance = doc.peakLuminance;
        s->logLow = doc.logLow;
        s->maxLuminance = doc.maxLuminance;
        s->logStep = doc.logStep;
        s->histogramPicture = doc.histogramPicture;
    }
    if (parts & kRetexture) {
        moveAside(doc.retextureImage, s->retextureImage);
        moveAside(doc.retextureDisplay, s->retextureDisplay);
    }
    if (parts & kBrdfDisplay) moveAside(doc.brdfDisplay, s->brdfDisplay);
    if (parts & kMatte) {
        moveAside(doc.matte, s->matte);
        moveAside(doc.highlightMask, s->highlightMask);
        moveAside(doc.glossDisplay, s->glossDisplay);
        moveAside(doc.depthDisplay, s->depthDisplay);
        moveAside(doc.inpaintedDisplay, s->inpaintedDisplay);
        moveAside(doc.retextureDisplay, s->retextureDisplay);
        moveAside(doc.brdfImage, s->brdfImage);
        moveAside(doc.brdfDisplay, s->brdfDisplay);
        s->fullResolution = doc.fullResolution;
        s->DO_GROSS = doc.DO_GROSS;
        s->DO_HL = doc.DO_HL;
        s->DO_DEPTH = doc.DO_DEPTH;
        s->DO_BRDF = doc.DO_BRDF;
        s->USE_GROSS = doc.USE_GROSS;
        s->G_VALUE = doc.G_VALUE;
        s->DO_INPAINT = doc.DO_INPAINT;
    }
    return StageBackup(std::move(s));
}

StageBackup StageBackup::beforeDepth(EditDocument& doc) { return take(doc, kDepth); }

StageBackup StageBackup::beforeInpaint(EditDocument& doc) {
    // The lights are sampled from mirrorFill, so the model is kept with the fill; restoring only
    // one could pair lights with another picture.
    return take(doc, kInpaint | kBrdfModel | kToneScratch);
}

StageBackup StageBackup::beforeBrdf(EditDocument& doc) {
    return take(doc, kBrdfRender | kBrdfModel | kToneScratch);
}

StageBackup StageBackup::beforeFinalRender(EditDocument& doc, unsigned kind) {
    unsigned parts = kToneScratch;
    switch (kind) {
        // The kinds are those of renderFinal. Whether the re-texture will inpaint is judged from
        // DO_INPAINT now, so the backup must be taken before the stage runs.
        case 0: parts |= kRetexture | (retextureInpaints(doc) ? kInpaint : 0u); break;
        case 1: parts |= kBrdfDisplay; break;  // the render itself is only read
        case 2: parts |= kGloss | kHistogram; break;
        case 3: parts |= kInpaint; break;
        case 4: parts |= kSourceDisplay; break;
        // An unknown kind renders nothing in renderFinal, so the tone scratch is enough.
        default: break;
    }
    return take(doc, parts);
}

// results takes the same kShown bits as renderDisplays, and the backup must be taken before that
// call.
StageBackup StageBackup::beforeDisplays(EditDocument& doc, unsigned results) {
    unsigned parts = kToneScratch;
    if (results & kShownSource) parts |= kSourceDisplay;
    if (results & kShownGloss) parts |= kGloss | kHistogram;
    if (results & kShownRetexture) parts |= kRetexture | (retextureInpaints(doc) ? kInpaint : 0u);
    // A re-texture that inpaints draws the inpainted display itself.
    if ((results & kShownInpainted) && !(parts & kInpaint)) parts |= kInpaintedDisplay;
    if (results & kShownBrdf) parts |= kBrdfDisplay;
    return take(doc, parts);
}

// The histogram is a separate part here because kMatte does not include it.
StageBackup StageBackup::beforeMatte(EditDocument& doc) { return take(doc, kMatte | kHistogram); }

// Every part still held returns, settings and flags included.
void StageBackup::restore(EditDocument& doc) { putBack(doc, ~0u, true); }

// For a stage that declined to run: the pictures return, but the depth values, reflectance, gains
// and the flags guarded by all stay as the document has them now.
void StageBackup::restoreAfterRefusal(EditDocument& doc) { putBack(doc, ~0u, false); }

// Puts back only the refused results and keeps the rest. If the backup holds source display,
// gloss, histogram and tone scratch (32 + 128 + 256 + 16 = 432), refusing gloss returns 384 and
// leaves 48 held.
void StageBackup::restoreRefused(EditDocument& doc, unsigned results) {
    unsigned parts = 0;
    if (results & kShownSource) parts |= kSourceDisplay;
    if (results & kShownInpainted) parts |= kInpaintedDisplay;
    if (results & kShownGloss) parts |= kGloss | kHistogram;
    // kInpaint is asked for even when the re-texture did not inpaint; putBack drops bits the
    // backup does not hold.
    if (results & kShownRetexture) parts |= kRetexture | kInpaint;
    if (results & kShownBrdf) parts |= kBrdfDisplay;
    if (parts) putBack(doc, parts, true);
}

void StageBackup::putBack(EditDocument& doc, unsigned which, bool all) {
    // Null once everything has been put back or the backup was moved from.
    if (!saved_) return;
    Saved& s = *saved_;
    // Limits the request to parts really held, which is what lets callers pass ~0u.
    const unsigned parts = s.parts & which;
    if (parts & kDepth) {
        if (all) {
            doc.depthEstimator = std::move(s.depthEstimator);
        } else {
            // The values are the page's: only the pictures come back.
            doc.depthEstimator.response = std::move(s.depthEstimator.response);
            doc.depthEstimator.depth = std::move(s.depthEstimator.depth);
        }
        // Assigning over the live pictures also frees whatever the stage had produced in them.
        doc.filteredResponse = std::move(s.filteredResponse);
        doc.gradientImage = std::move(s.gradientImage);
        doc.normalImage = std::move(s.normalImage);
        doc.depthDisplay = std::move(s.depthDisplay);
        if (all) doc.DO_DEPTH = s.DO_DEPTH;
    }
    if (parts & kInpaint) {
        doc.mirrorFill = std::move(s.mirrorFill);
        doc.inpaintedImage = std::move(s.inpaintedImage);
        doc.inpaintedDisplay = std::move(s.inpaintedDisplay);
        if (all) doc.DO_INPAINT = s.DO_INPAINT;
    }
    if (parts & kBrdfRender) {
        doc.brdfImage = std::move(s.brdfImage);
        doc.brdfDisplay = std::move(s.brdfDisplay);
        if (all) doc.DO_BRDF = s.DO_BRDF;
    }
    if (parts & kBrdfModel) {
        if (!all) {
            // The reflectance and gains are the page's; the lights the backup's.
            const BrdfModel& set = doc.brdfModel;
            // The current settings are written into the saved model first, because the move below
            // overwrites the object that set refers to.
            s.brdfModel.setReflectance(set.BRDF_RHOD, set.BRDF_RHOS, set.BRDF_RMS);
            s.brdfModel.setGains(set.BRDF_GAIN_R, set.BRDF_GAIN_G, set.BRDF_GAIN_B);
        }
        doc.brdfModel = std::move(s.brdfModel);
    }
    if (parts & kToneScratch) {
        doc.displayLuminance = std::move(s.displayLuminance);
        doc.displayScratch = std::move(s.displayScratch);
    }
    if (parts & kSourceDisplay) doc.sourceDisplay = std::move(s.sourceDisplay);
    if (parts & kInpaintedDisplay) doc.inpaintedDisplay = std::move(s.inpaintedDisplay);
    if (parts & kGloss) {
        doc.glossLuminance = std::move(s.glossLuminance);
        doc.glossDisplay = std::move(s.glossDisplay);
        if (all) doc.DO_GROSS = s.DO_GROSS;
    }
    if (parts & kHistogram) {
        // The ready flag returns with the tables it describes, whatever all says; separating them
        // could mark another picture's counts as ready.
        doc.histogramReady = s.histogramReady;
        doc.histogramCounts = s.histogramCounts;
        doc.histogramSlope = s.histogramSlope;
        doc.autoThreshold = s.autoThreshold;
        doc.peakLuminance = s.peakLuminance;
        doc.logLow = s.logLow;
        doc.maxLuminance = s.maxLuminance;
        doc.logStep = s.logStep;
        doc.histogramPicture = std::move(s.histogramPicture);
    }
    if (parts & kRetexture) {
        doc.retextureImage = std::move(s.retextureImage);
        doc.retextureDisplay = std::move(s.retextureDisplay);
    }
    if (parts & kBrdfDisplay) doc.brdfDisplay = std::move(s.brdfDisplay);
    if (parts & kMatte) {
        // Nothing of it is a page's parameter: all of it comes back.
        doc.matte = std::move(s.matte);
        doc.highlightMask = std::move(s.highlightMask);
        doc.glossDisplay = std::move(s.glossDisplay);
        doc.depthDisplay = std::move(s.depthDisplay);
        doc.inpaintedDisplay = std::move(s.inpaintedDisplay);
        doc.retextureDisplay = std::move(s.retextureDisplay);
        doc.brdfImage = std::move(s.brdfImage);
        doc.brdfDisplay = std::move(s.brdfDisplay);
        doc.fullResolution = s.fullResolution;
        doc.DO_GROSS = s.DO_GROSS;
        doc.DO_HL = s.DO_HL;
        doc.DO_DEPTH = s.DO_DEPTH;
        doc.DO_BRDF = s.DO_BRDF;
        doc.USE_GROSS = s.USE_GROSS;
        doc.G_VALUE = s.G_VALUE;
        doc.DO_INPAINT = s.DO_INPAINT;
    }
    // Struck off because their pictures have been moved out: a second restore would otherwise
    // overwrite the document with emptied ones.
    s.parts &= ~parts;
    // With no part left, later restores return at the null check.
    if (s.parts == 0) saved_.reset();
}
