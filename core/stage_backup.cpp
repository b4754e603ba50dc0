#include "core/stage_backup.h"

#include <utility>

#include "core/edit_document.h"

namespace {
enum Part : unsigned {
    kDepth = 1u,
    kInpaint = 2u,
    kBrdfRender = 4u,
    kBrdfModel = 8u,
    kToneScratch = 16u,
};
}  // namespace

struct StageBackup::Saved {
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
};

namespace {

template <typename T>
void moveAside(T& live, T& saved) {
    saved = std::move(live);
    live = T();
}

}  // namespace

StageBackup::StageBackup(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
StageBackup::StageBackup(StageBackup&&) noexcept = default;
StageBackup& StageBackup::operator=(StageBackup&&) noexcept = default;
StageBackup::~StageBackup() = default;

StageBackup StageBackup::beforeDepth(EditDocument& doc) {
    auto s = std::make_unique<Saved>();
    s->parts = kDepth;
    // Its two pictures go aside; the live estimator keeps every value (the
    // page sets new ones next), the saved one has them too.
    s->depthEstimator = std::move(doc.depthEstimator);
    doc.depthEstimator.response.reset();
    doc.depthEstimator.depth.reset();
    moveAside(doc.filteredResponse, s->filteredResponse);
    moveAside(doc.gradientImage, s->gradientImage);
    moveAside(doc.normalImage, s->normalImage);
    moveAside(doc.depthDisplay, s->depthDisplay);
    s->DO_DEPTH = doc.DO_DEPTH;
    return StageBackup(std::move(s));
}

StageBackup StageBackup::beforeInpaint(EditDocument& doc) {
    auto s = std::make_unique<Saved>();
    s->parts = kInpaint | kBrdfModel | kToneScratch;
    moveAside(doc.mirrorFill, s->mirrorFill);
    moveAside(doc.inpaintedImage, s->inpaintedImage);
    moveAside(doc.inpaintedDisplay, s->inpaintedDisplay);
    s->DO_INPAINT = doc.DO_INPAINT;
    s->brdfModel = doc.brdfModel;
    moveAside(doc.displayLuminance, s->displayLuminance);
    moveAside(doc.displayScratch, s->displayScratch);
    return StageBackup(std::move(s));
}

StageBackup StageBackup::beforeBrdf(EditDocument& doc) {
    auto s = std::make_unique<Saved>();
    s->parts = kBrdfRender | kBrdfModel | kToneScratch;
    moveAside(doc.brdfImage, s->brdfImage);
    moveAside(doc.brdfDisplay, s->brdfDisplay);
    s->DO_BRDF = doc.DO_BRDF;
    s->brdfModel = doc.brdfModel;
    moveAside(doc.displayLuminance, s->displayLuminance);
    moveAside(doc.displayScratch, s->displayScratch);
    return StageBackup(std::move(s));
}

void StageBackup::restore(EditDocument& doc) { putBack(doc, true); }

void StageBackup::restoreAfterRefusal(EditDocument& doc) { putBack(doc, false); }

void StageBackup::putBack(EditDocument& doc, bool all) {
    if (!saved_) return;
    Saved& s = *saved_;
    if (s.parts & kDepth) {
        if (all) {
            doc.depthEstimator = std::move(s.depthEstimator);
        } else {
            // The values are the page's: only the pictures come back.
            doc.depthEstimator.response = std::move(s.depthEstimator.response);
            doc.depthEstimator.depth = std::move(s.depthEstimator.depth);
        }
        doc.filteredResponse = std::move(s.filteredResponse);
        doc.gradientImage = std::move(s.gradientImage);
        doc.normalImage = std::move(s.normalImage);
        doc.depthDisplay = std::move(s.depthDisplay);
        if (all) doc.DO_DEPTH = s.DO_DEPTH;
    }
    if (s.parts & kInpaint) {
        doc.mirrorFill = std::move(s.mirrorFill);
        doc.inpaintedImage = std::move(s.inpaintedImage);
        doc.inpaintedDisplay = std::move(s.inpaintedDisplay);
        if (all) doc.DO_INPAINT = s.DO_INPAINT;
    }
    if (s.parts & kBrdfRender) {
        doc.brdfImage = std::move(s.brdfImage);
        doc.brdfDisplay = std::move(s.brdfDisplay);
        if (all) doc.DO_BRDF = s.DO_BRDF;
    }
    if (s.parts & kBrdfModel) {
        if (!all) {
            // The reflectance and gains are the page's; the lights the backup's.
            const BrdfModel& set = doc.brdfModel;
            s.brdfModel.setReflectance(set.BRDF_RHOD, set.BRDF_RHOS, set.BRDF_RMS);
            s.brdfModel.setGains(set.BRDF_GAIN_R, set.BRDF_GAIN_G, set.BRDF_GAIN_B);
        }
        doc.brdfModel = std::move(s.brdfModel);
    }
    if (s.parts & kToneScratch) {
        doc.displayLuminance = std::move(s.displayLuminance);
        doc.displayScratch = std::move(s.displayScratch);
    }
    saved_.reset();
}
