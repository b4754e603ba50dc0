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
    EXPECT_TRUE(doc->editGloss());
    EXPECT_TRUE(doc->retexture());
    return doc;
}

struct Command {
    const char* name;
    std::function<StageBackup(EditDocument&)> backup;
    std::function<void(EditDocument&)> setParameters;  // as the page does after the backup
    std::function<bool(EditDocument&)> run;
    // Members a finished run has changed (among others).
    std::vector<std::string> changes;
    // The state the command starts from, when not the edited scene itself.
    std::function<void(EditDocument&)> prepare = nullptr;
};

// Save Result's rendering of one kind again, at full resolution.
Command finalRender(const char* name, unsigned kind, std::vector<std::string> changes,
                    std::function<void(EditDocument&)> prepare = nullptr) {
    return {name, [kind](EditDocument& d) { return StageBackup::beforeFinalRender(d, kind); }, [](EditDocument&) {},
            [kind](EditDocument& d) {
                // The BRDF kind reports false by design.
                return d.renderFinal(kind) || kind == 1;
            },
            std::move(changes), std::move(prepare)};
}

// The shown results drawn again with another key, as the tone mapping page does.
Command displays(const char* name, std::vector<std::string> changes, std::function<void(EditDocument&)> prepare) {
    auto shown = std::make_shared<unsigned>(0);
    return {name,
            [shown](EditDocument& d) {
                *shown = d.shownResults();
                return StageBackup::beforeDisplays(d, *shown);
            },
            [](EditDocument&) {}, [shown](EditDocument& d) { return d.renderDisplays(*shown) == 0; },
            std::move(changes), std::move(prepare)};
}

// A matte of the picture's size, another disc than the scene's.
ByteImage otherMatte(const EditDocument& d) {
    ByteImage m(d.sourceImage.width, d.sourceImage.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const std::uint8_t v = (x - 20) * (x - 20) + (y - 16) * (y - 16) < 100 ? 255 : 0;
            m.at(x, y) = ColorB{{v, v, v}};
        }
    return m;
}

// The key the tone mapping page sets before it renders.
void anotherKey(EditDocument& d) { d.TM_A = 0.6f; }
// A gloss edit whose histogram is still to be computed: a new picture's.
void noHistogram(EditDocument& d) { d.histogramReady = false; }
// A transparent re-texture that inpaints first: the page left no fill.
void noFill(EditDocument& d) { d.DO_INPAINT = false; }

std::vector<Command> commands() {
    return {
        {"depth", &StageBackup::beforeDepth,
         [](EditDocument& d) { d.depthEstimator.setParameters(0.006f, 0.2f, 0.5f, 2); },
         [](EditDocument& d) { return d.runDepth(currentKernelProgress()); },
         {"depthDisplay", "filteredResponse", "normalImage"}},
        {"inpaint and lights", &StageBackup::beforeInpaint, [](EditDocument& d) { d.G_VALUE = 5.0f; },
         [](EditDocument& d) {
             if (!d.inpaint()) return false;
             stopIfCancelled();
             d.brdfModel.sampleLights(d.mirrorFill, 99u);
             return true;
         },
         {"brdfModel.lightColors", "inpaintedDisplay", "inpaintedImage"}},
        {"BRDF", &StageBackup::beforeBrdf,
         [](EditDocument& d) {
             d.brdfModel.setReflectance(0.5f, 0.2f, 0.1f);
             d.brdfModel.setGains(1.0f, 0.5f, 0.25f);
         },
         [](EditDocument& d) {
             if (!d.renderBrdf(450.0f)) return false;
             d.renderBrdfDisplay();
             return true;
         },
         {"brdfDisplay", "brdfImage", "brdfModel.BRDF_RHOD", "brdfModel.VIEW_DISTANCE"}},
        finalRender("final re-texture", 0, {"retextureDisplay"}),
        finalRender("final re-texture that inpaints first", 0, {"retextureDisplay", "inpaintedDisplay", "DO_INPAINT"},
                    noFill),
        finalRender("final BRDF display", 1, {"brdfDisplay"}),
        finalRender("final gloss", 2, {"glossDisplay"}),
        finalRender("final gloss with its histogram", 2, {"glossDisplay", "histogramReady"}, noHistogram),
        finalRender("final inpainting", 3, {"inpaintedDisplay"}),
        finalRender("final source display", 4, {"sourceDisplay"}),
        displays("displays",
                 {"sourceDisplay", "inpaintedDisplay", "glossDisplay", "retextureDisplay", "brdfDisplay"}, anotherKey),
        displays("displays with the gloss histogram and the fill to make",
                 {"sourceDisplay", "inpaintedDisplay", "glossDisplay", "retextureDisplay", "brdfDisplay",
                  "histogramReady", "DO_INPAINT"},
                 [](EditDocument& d) {
                     anotherKey(d);
                     noHistogram(d);
                     noFill(d);
                 }),
        {"matte", &StageBackup::beforeMatte, [](EditDocument&) {},
         [](EditDocument& d) {
             d.adoptMatte(otherMatte(d));
             return d.histogramReady;
         },
         {"matte", "depthDisplay", "DO_DEPTH", "glossDisplay", "histogramCounts", "histogramPicture"}},
    };
}

// Rows the command's loops go through when it runs to the end.
std::int64_t rowsOfAWholeRun(const Command& c) {
    auto doc = editedScene();
    if (c.prepare) c.prepare(*doc);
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
        ASSERT_GE(rows, 2) << c.name;
        for (std::int64_t at : {std::int64_t(1), rows / 3, rows / 2, rows - 1}) {
            auto doc = editedScene();
            if (c.prepare) c.prepare(*doc);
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
    const std::vector<Command> all = commands();
    for (std::size_t k = 0; k < all.size(); ++k) {
        auto doc = editedScene();
        if (all[k].prepare) all[k].prepare(*doc);
        const DocumentSnapshot before = snapshotOf(*doc);
        StageBackup backup = all[k].backup(*doc);
        all[k].setParameters(*doc);
        ASSERT_TRUE(all[k].run(*doc)) << all[k].name;
        const std::vector<std::string> changed = differingMembers(before, snapshotOf(*doc));
        for (const std::string& name : all[k].changes)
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
