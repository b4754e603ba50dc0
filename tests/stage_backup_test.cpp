// A long command cancelled at any point leaves the document exactly as it
// was: every picture and value, compared member by member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "core/stage_backup.h"
#include "support/document_snapshot.h"

namespace {

// A shaded disc on a ramp, with every stage the commands build on run once.
std::unique_ptr<EditDocument> editedScene() {
    auto doc = std::make_unique<EditDocument>();
    const int w = 48, h = 36;
    doc->sourceImage = ColorImage(w, h);
    doc->matte = ByteImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x - 24) / 14.0f, dy = float(y - 18) / 12.0f;
            const float r2 = dx * dx + dy * dy;
            const bool in = r2 < 1.0f;
            const float v = in ? 0.2f + 2.0f * std::sqrt(1.0f - r2) : 0.05f + 0.01f * float(x);
            doc->sourceImage.at(x, y) = ColorF{{v * 0.8f, v, v * 1.1f}};
            const std::uint8_t m = in ? 255 : 0;
            doc->matte.at(x, y) = ColorB{{m, m, m}};
        }
    doc->sourceLuminance = luminance(doc->sourceImage);
    doc->renderSourceDisplay();
    EXPECT_TRUE(doc->runDepth());
    EXPECT_TRUE(doc->inpaint());
    doc->brdfModel.sampleLights(doc->mirrorFill, 1234u);
    EXPECT_TRUE(doc->renderBrdf(600.0f));
    doc->renderBrdfDisplay();
    return doc;
}

struct Command {
    const char* name;
    std::function<StageBackup(EditDocument&)> backup;
    std::function<void(EditDocument&)> setParameters;  // as the page does after the backup
    std::function<bool(EditDocument&)> run;
};

std::vector<Command> commands() {
    return {
        {"depth", &StageBackup::beforeDepth,
         [](EditDocument& d) { d.depthEstimator.setParameters(0.006f, 0.2f, 0.5f, 2); },
         [](EditDocument& d) { return d.runDepth(currentKernelProgress()); }},
        {"inpaint and lights", &StageBackup::beforeInpaint, [](EditDocument& d) { d.G_VALUE = 5.0f; },
         [](EditDocument& d) {
             if (!d.inpaint()) return false;
             stopIfCancelled();
             d.brdfModel.sampleLights(d.mirrorFill, 99u);
             return true;
         }},
        {"BRDF", &StageBackup::beforeBrdf,
         [](EditDocument& d) {
             d.brdfModel.setReflectance(0.5f, 0.2f, 0.1f);
             d.brdfModel.setGains(1.0f, 0.5f, 0.25f);
         },
         [](EditDocument& d) {
             if (!d.renderBrdf(450.0f)) return false;
             d.renderBrdfDisplay();
             return true;
         }},
    };
}

// Rows the command's loops go through when it runs to the end.
std::int64_t rowsOfAWholeRun(const Command& c) {
    auto doc = editedScene();
    StageBackup backup = c.backup(*doc);
    c.setParameters(*doc);
    JobControl job;
    JobScope scope(job);
    EXPECT_TRUE(c.run(*doc)) << c.name;
    return job.rowsEver();
}

}  // namespace

TEST(StageBackup, CancelAtAnyRowLeavesEveryMemberAsBefore) {
    for (const Command& c : commands()) {
        const std::int64_t rows = rowsOfAWholeRun(c);
        ASSERT_GT(rows, 3) << c.name;
        for (std::int64_t at : {std::int64_t(1), rows / 3, rows / 2, rows - 1}) {
            auto doc = editedScene();
            // The G_VALUE the inpainting page sets is its slider's, not the
            // command's: it is part of the state before.
            const DocumentSnapshot before = snapshotOf(*doc);
            StageBackup backup = c.backup(*doc);
            c.setParameters(*doc);
            JobControl job;
            job.cancelAfterRows(at);
            bool cancelled = false;
            {
                JobScope scope(job);
                try {
                    c.run(*doc);
                } catch (const JobCancelled&) {
                    cancelled = true;
                }
            }
            // A kernel with its own progress stops by returning instead.
            EXPECT_TRUE(cancelled || job.cancelRequested()) << c.name << " at row " << at;
            backup.restore(*doc);
            if (std::string(c.name) == "inpaint and lights") doc->G_VALUE = 3.0f;
            EXPECT_EQ(differingMembers(before, snapshotOf(*doc)), std::vector<std::string>{})
                << c.name << " cancelled at row " << at << " of " << rows;
        }
    }
}

TEST(StageBackup, AFinishedRunKeepsItsNewResults) {
    const std::vector<std::vector<std::string>> expected = {
        {"depthDisplay", "filteredResponse", "normalImage"},
        {"brdfModel.lightColors", "inpaintedDisplay", "inpaintedImage"},
        {"brdfDisplay", "brdfImage", "brdfModel.BRDF_RHOD", "brdfModel.VIEW_DISTANCE"},
    };
    const std::vector<Command> all = commands();
    for (std::size_t k = 0; k < all.size(); ++k) {
        auto doc = editedScene();
        const DocumentSnapshot before = snapshotOf(*doc);
        StageBackup backup = all[k].backup(*doc);
        all[k].setParameters(*doc);
        ASSERT_TRUE(all[k].run(*doc)) << all[k].name;
        const std::vector<std::string> changed = differingMembers(before, snapshotOf(*doc));
        for (const std::string& name : expected[k])
            EXPECT_NE(std::find(changed.begin(), changed.end(), name), changed.end()) << all[k].name << ": " << name;
        // Dropping the backup touches nothing.
        const DocumentSnapshot after = snapshotOf(*doc);
        { StageBackup dropped = std::move(backup); }
        EXPECT_EQ(differingMembers(after, snapshotOf(*doc)), std::vector<std::string>{});
    }
}

TEST(StageBackup, ARefusedRunKeepsThePageParametersAndPutsThePicturesBack) {
    auto doc = editedScene();
    doc->DO_DEPTH = false;  // BRDF needs the depth: it refuses
    const DocumentSnapshot before = snapshotOf(*doc);
    StageBackup backup = StageBackup::beforeBrdf(*doc);
    doc->brdfModel.setReflectance(0.5f, 0.2f, 0.1f);
    ASSERT_FALSE(doc->renderBrdf(600.0f));
    backup.restoreAfterRefusal(*doc);
    EXPECT_EQ(differingMembers(before, snapshotOf(*doc)),
              (std::vector<std::string>{"DO_BRDF", "brdfModel.BRDF_RHOD", "brdfModel.BRDF_RHOS",
                                        "brdfModel.BRDF_RMS"}));
    EXPECT_FALSE(doc->brdfImage.empty());
    EXPECT_EQ(doc->brdfModel.BRDF_RMS, 0.1f);
}
