// Long commands through the window: the event loop keeps going while one
// runs, the controls that change the document are off until it ends, Cancel
// puts the document back, and closing asks to cancel first.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <cmath>
#include <thread>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "io/bmp_file.h"
#include "io/project_record.h"
#include "page_scene.h"
#include "support/document_snapshot.h"
#include "ui/alpha_map_dlg.h"
#include "ui/brdf_dlg.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/preview_scheduler.h"
#include "ui/tab_strip.h"
#include "ui/tone_map_dlg.h"
#include "ui_test_support.h"

namespace {

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // Returning false hands the event on, so the watched widget still paints itself.
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Half an ellipsoid on a flat ground of 0.3, centred at (32, 24) with half-axes 20 and 16. The
// middle is 2.1 high; the very rim drops to 0.1, below the ground, so the matte test "above 0.3"
// leaves out a thin ring where r2 is over about 0.99.
float disc(int x, int y) {
    const double dx = (x - 32) / 20.0, dy = (y - 24) / 16.0;
    const double r2 = dx * dx + dy * dy;
    return r2 < 1.0 ? float(0.1 + 2.0 * std::sqrt(1.0 - r2)) : 0.3f;
}

// Members are public because the start functions in the case tables reach them through a
// CommandRunnerTest reference, which protected access would refuse in a derived test class.
class CommandRunnerTest : public ::testing::Test {
public:
    void SetUp() override {
        clearDocument();
        putScene(64, 48, disc, [](int x, int y) { return disc(x, y) > 0.3f; });
        EditDocument& doc = theDocument();
        // The stages run directly on the document, before the start hook is set, so nothing holds
        // them up. Inpainting follows depth, and the lights are drawn from the fill it leaves.
        ASSERT_TRUE(doc.runDepth());
        ASSERT_TRUE(doc.inpaint());
        doc.brdfModel.sampleLights(doc.mirrorFill, 7u);
        window = openMainWindow();
        runner = window->commandRunner();
        ASSERT_NE(runner, nullptr);
        // The button is found by its caption, so a new caption for it stops the fixture at the
        // check below.
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel")) cancelButton = b;
        ASSERT_NE(cancelButton, nullptr);
        // Lets a command return to the test while its worker is still going. The setting is static
        // and outlives this window, so TearDown puts it back.
        CommandRunner::setWaitForEnd(false);
        // The worker waits here until the test lets it go or Cancel is asked.
        CommandRunner::setStartHook([this] {
            entered = true;
            ++starts;
            // Runs on the worker's thread. Watching for the cancel request as well lets a
            // cancelled command end while release is still false.
            while (!release && !currentJob()->cancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void TearDown() override {
        // Must come before the wait: a worker still held in the hook would never end. The null
        // test covers a SetUp that stopped before the runner was found.
        release = true;
        if (runner && runner->running()) runner->waitUntilEnded();
        // The hook captures this fixture, so it must be gone before the fixture is.
        CommandRunner::setStartHook(nullptr);
        CommandRunner::setWaitForEnd(true);
        delete window;
        clearDocument();
    }
    template <typename Page>
    Page* page() const {
        // Finds a page by its class, not by its place among the tabs; null when there is none.
        for (Dialog* p : window->tabs->pages)
            if (auto* found = dynamic_cast<Page*>(p)) return found;
        return nullptr;
    }
    bool waitForEnd() {
        // Waits with the event loop running, unlike waitUntilEnded in TearDown, and gives false
        // after ten seconds.
        return QTest::qWaitFor([this] { return !runner->running(); }, 10000);
    }
    // Another matte of the scene's size, on disk.
    std::string matteFile() {
        const std::string path = (files.path() + "/matte.bmp").toStdString();
        ByteImage m(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // White for x from 11 to 39 and y from 9 to 29, a block of 29 by 21 pixels, unlike
                // the scene's own elliptical matte.
                const std::uint8_t v = x > 10 && x < 40 && y > 8 && y < 30 ? 255 : 0;
                m.at(x, y) = ColorB{{v, v, v}};
            }
        // EXPECT and not ASSERT, since ASSERT returns nothing and cannot be used in a function
        // with a result.
        EXPECT_TRUE(writeBmp(m, path.c_str()));
        return path;
    }
    QTemporaryDir files;

    ScriptedDialogs dialogs;
    // Owned by the fixture and deleted in TearDown; runner and cancelButton are borrowed from it.
    MainDialog* window = nullptr;
    CommandRunner* runner = nullptr;
    QPushButton* cancelButton = nullptr;
    // These three cross threads: the worker writes entered and starts, the test writes release.
    std::atomic<bool> entered{false};
    std::atomic<int> starts{0};
    std::atomic<bool> release{false};
};

}  // namespace

TEST_F(CommandRunnerTest, TheWindowAnswersWhileACommandRunsAndCancelPutsTheDocumentBack) {
    struct Case {
        const char* name;
        std::function<void(CommandRunnerTest&)> start;
    };
    const Case cases[] = {
        {"Depth",
         [](CommandRunnerTest& t) {
             auto* p = t.page<CDepthGradDlg>();
             p->controlAs<Trackbar>(1039)->setValue(40);  // another spatial variance
             p->onCommand(1034);
         }},
        {"Inpaint", [](CommandRunnerTest& t) { t.page<CInpaintDlg>()->onCommand(1039); }},
        {"BRDF", [](CommandRunnerTest& t) { t.page<CBrdfDlg>()->onCommand(CBrdfDlg::kApplyId); }},
        // Read, taken in and its histogram computed, all on the worker.
        {"Open Alpha Map",
         [](CommandRunnerTest& t) {
             t.dialogs.fileAnswers.push_back(t.matteFile());
             t.page<CAlphaMapDlg>()->onCommand(CAlphaMapDlg::kOpenId);
         }},
    };
    for (const Case& c : cases) {
        entered = false;
        // Back to false for each case, or the worker would run straight through and there would be
        // nothing left to look at or cancel.
        release = false;
        // Taken before the start function, so anything it changes in the document must also be
        // gone after Cancel.
        const DocumentSnapshot before = snapshotOf(theDocument());
        c.start(*this);
        ASSERT_TRUE(runner->running()) << c.name;
        // Nothing shows before a quarter of a second.
        EXPECT_FALSE(cancelButton->isVisible()) << c.name;
        // The buttons that open a picture (1005) and a project (1003) are off, and so are the
        // pages; the choice of picture to view stays on.
        EXPECT_FALSE(window->control(1005)->isEnabled());
        EXPECT_FALSE(window->control(1003)->isEnabled());
        EXPECT_FALSE(page<CDepthGradDlg>()->isEnabled());
        EXPECT_TRUE(window->displaySelector->isEnabled());

        // The event loop goes on: a timer fires, the window repaints.
        bool fired = false;
        QTimer::singleShot(10, window, [&] { fired = true; });
        PaintCounter counter;
        QWidget* viewport = window->pictureView()->viewport();
        viewport->installEventFilter(&counter);
        const QImage shown = grabView(window->pictureView());
        // update() only queues a paint, so the counter can rise only if events are still being
        // delivered.
        viewport->update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000)) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return cancelButton->isVisible(); }, 5000)) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 1; }, 5000)) << c.name;
        viewport->removeEventFilter(&counter);
        // The view goes on showing the picture it had: it keeps its own copy.
        EXPECT_EQ(grabView(window->pictureView()), shown) << c.name;
        // The worker has reached the hook and, with neither release nor cancel given, must still
        // be held there.
        EXPECT_TRUE(entered.load());
        EXPECT_TRUE(runner->running());
        const QLabel* name = nullptr;
        // While a command runs, its name stands in a label of the window.
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(c.name)) name = l;
        EXPECT_NE(name, nullptr) << c.name;

        // The cancel request alone frees the worker here; release stays false.
        QTest::mouseClick(cancelButton, Qt::LeftButton);
        ASSERT_TRUE(waitForEnd()) << c.name;
        // The result lists the members that differ, so a failure names what was not put back.
        EXPECT_EQ(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{}) << c.name;
        EXPECT_TRUE(window->control(1005)->isEnabled());
        EXPECT_TRUE(page<CDepthGradDlg>()->isEnabled());
        EXPECT_FALSE(cancelButton->isVisible());
    }
}

TEST_F(CommandRunnerTest, ACommandLeftToFinishShowsItsResult) {
    // A copy, as the command replaces the document's picture.
    const ByteImage depthBefore = theDocument().depthDisplay;
    auto* p = page<CDepthGradDlg>();
    // The exponent is the position over 100: 20 gives 0.2.
    p->controlAs<Trackbar>(1040)->setValue(20);
    p->onCommand(1034);
    ASSERT_TRUE(runner->running());
    release = true;
    ASSERT_TRUE(waitForEnd());
    const EditDocument& doc = theDocument();
    EXPECT_FLOAT_EQ(doc.depthEstimator.responseExponent, 0.2f);
    ASSERT_TRUE(doc.depthDisplay.sameSize(depthBefore));
    EXPECT_NE(std::memcmp(doc.depthDisplay.pixels(), depthBefore.pixels(), depthBefore.size() * 3), 0);
    // The result frame must be live again once the command has ended.
    EXPECT_FALSE(p->controlAs<PictureFrame>(1035)->frozen());
}

TEST_F(CommandRunnerTest, ClosingWhileACommandRunsAsksToCancelFirst) {
    const DocumentSnapshot before = snapshotOf(theDocument());
    page<CInpaintDlg>()->onCommand(1039);
    ASSERT_TRUE(runner->running());
    // No leaves both window and command alone, and the question about saving is not reached.
    dialogs.yesNoAnswers = {false};
    window->close();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], "A command is running. Cancel it and close?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(runner->running());
    EXPECT_EQ(dialogs.saveQuestions, 0);

    // Yes cancels, waits for the document to be put back, then the edit's
    // own question follows.
    dialogs.yesNoAnswers = {true};
    dialogs.saveAnswers = {SaveAnswer::Discard};
    window->close();
    EXPECT_EQ(dialogs.questions.size(), 2u);
    // Checked with no wait in between: close() itself must not return before the worker has ended.
    EXPECT_FALSE(runner->running());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{});
}

TEST_F(CommandRunnerTest, ALivePreviewWaitsForTheCommandToEnd) {
    int runs = 0;
    bool duringCommand = false;
    // The callback notes whether a command was running at the moment the preview ran, which a
    // check after the wait could not tell.
    PreviewScheduler preview([&] {
        ++runs;
        duringCommand = runner->running();
    });
    page<CDepthGradDlg>()->onCommand(1034);
    ASSERT_TRUE(runner->running());
    preview.request();
    // Gives the event loop time in which a preview that ignored the command would have run.
    QTest::qWait(100);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(preview.pending());
    release = true;
    ASSERT_TRUE(waitForEnd());
    // The one request made during the command is kept and served after its end, with no second
    // request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
    EXPECT_FALSE(duringCommand);
}

TEST_F(CommandRunnerTest, CancelledOpenCommandsLeaveTheDocumentAndTheRecord) {
    const std::string data = VELMORA_DATA_DIR;
    struct Case {
        const char* name;
        std::function<void(MainDialog&)> start;
    };
    const Case cases[] = {
        {"Open Image", [&](MainDialog& w) { w.openImageFile(data + "/scene.hdr"); }},
        {"Open Project", [&](MainDialog& w) { w.openProjectFile(data + "/demo.prj"); }},
    };
    for (const Case& c : cases) {
        release = false;
        const DocumentSnapshot before = snapshotOf(theDocument());
        const ProjectRecord record = theProjectRecord();
        const QString title = window->windowTitle();
        c.start(*window);
        ASSERT_TRUE(runner->running()) << c.name;
        // Cancelled through the runner, as the button is still hidden this early.
        runner->cancel();
        ASSERT_TRUE(waitForEnd()) << c.name;
        EXPECT_EQ(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{}) << c.name;
        // The record and the title are checked apart from the snapshot, which is taken of the
        // document alone.
        EXPECT_EQ(theProjectRecord().sourcePath, record.sourcePath) << c.name;
        EXPECT_EQ(theProjectRecord().projectFile, record.projectFile) << c.name;
        EXPECT_EQ(window->windowTitle(), title) << c.name;
        // A cancel is not reported as a failure to open.
        EXPECT_TRUE(dialogs.messages.empty()) << c.name;
    }
    // Left to run, the same command brings the picture in.
    release = true;
    window->openImageFile(data + "/scene.hdr");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(theProjectRecord().sourcePath, data + "/scene.hdr");
    EXPECT_FALSE(theDocument().sourceImage.sameSize(64, 48));
}

// The tone mapping's rendering of every shown picture runs as a command too;
// its own page stays live, holding what is set meanwhile until it ends.
TEST_F(CommandRunnerTest, ToneMappingRendersOffTheWindowsThreadWhileItsPageStaysLive) {
    EditDocument& doc = theDocument();
    // Gives the document a gloss picture too, so that the rendering has one more to make.
    ASSERT_TRUE(doc.editGloss());
    auto* tone = page<CToneMapDlg>();
    window->tabs->showPageByTemplate(CToneMapDlg::kTemplateId);
    tone->keySlider->setValue(60);
    EXPECT_EQ(doc.TM_A, 0.6f);  // no command ran: straight into the document
    // Taken after the key is set, so the comparison below expects the cancel to undo the rendered
    // pictures but to keep 0.6.
    const DocumentSnapshot before = snapshotOf(doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->running(); }, 5000));
    EXPECT_TRUE(tone->isEnabled());
    EXPECT_TRUE(tone->keySlider->isEnabled());
    EXPECT_FALSE(page<CDepthGradDlg>()->isEnabled());
    EXPECT_FALSE(window->control(1010)->isEnabled());
    bool fired = false;
    QTimer::singleShot(10, window, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelButton->isVisible(); }, 5000));
    QTest::mouseClick(cancelButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEnd());
    // Every picture as it was; the key stays the page's.
    EXPECT_EQ(differingMembers(before, snapshotOf(doc)), std::vector<std::string>{});
    // A cancelled rendering is not queued again by itself.
    EXPECT_FALSE(tone->preview->pending());

    // A move during the rendering shows its value and waits: the worker
    // reads the white. It asks for one more rendering, with both values.
    entered = false;
    tone->keySlider->setValue(70);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 5000));
    const int startsBefore = starts;
    tone->whiteSlider->setValue(80);
    // The document keeps the old white while the label already shows the new one: position 80 over
    // 10 is 8.
    EXPECT_EQ(doc.TM_LW, kDefaultToneWhite);
    EXPECT_EQ(tone->whiteValue->text(), QStringLiteral("8.000000"));
    release = true;
    // All three must hold at once: an idle runner alone could be the gap between the first
    // rendering and the one still waiting.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return starts == startsBefore + 1 && !runner->running() && !tone->preview->pending(); }, 10000));
    EXPECT_EQ(doc.TM_A, 0.7f);
    EXPECT_EQ(doc.TM_LW, 8.0f);
    // A separate document rendered directly with both final values; equal bytes show that the last
    // rendering used the new key and the new white together.
    auto reference = std::make_unique<EditDocument>();
    reference->TM_A = 0.7f;
    reference->TM_LW = 8.0f;
    reference->sourceImage = doc.sourceImage;
    reference->renderSourceDisplay();
    reference->renderDisplay(doc.inpaintedImage, reference->inpaintedDisplay);
    const auto same = [](const ByteImage& a, const ByteImage& b) {
        return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * 3) == 0;
    };
    EXPECT_TRUE(same(doc.sourceDisplay, reference->sourceDisplay));
    EXPECT_TRUE(same(doc.inpaintedDisplay, reference->inpaintedDisplay));
    EXPECT_FALSE(doc.glossDisplay.empty());
    EXPECT_TRUE(window->control(1010)->isEnabled());
}
