// "Save Result...": each result rendered again and written as a command on
// the worker; failures say "Cannot save!"; Cancel at any point, or a
// failure, leaves the document and the file on disk as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "io/bmp_file.h"
#include "io/exr_reader.h"
#include "io/png_file.h"
#include "support/document_snapshot.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/picture_drawing.h"
#include "ui/result_pictures.h"
#include "ui/save_result.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

// Exact comparison with no tolerance. The size test comes first because the loop bounds come from
// a alone and the same index is used on b.
bool samePixels(const ByteImage& a, const ByteImage& b) {
    if (!a.sameSize(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (a[i][c] != b[i][c]) return false;
    return true;
}

// Gives float values that differ along both axes, so a swapped row, column or channel shows up.
// For 37 x 23 the first channel runs from 0.1 to 0.46, the second from 0.2 to 0.64, and the third
// repeats every seven steps of x + y between 0 and 0.3.
ColorImage gradient(int w, int h) {
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ColorF& p = img.at(x, y);
            p[0] = 0.1f + 0.01f * float(x);
            p[1] = 0.2f + 0.02f * float(y);
            p[2] = 0.05f * float((x + y) % 7);
        }
    return img;
}

// Computes the expected display bytes with the same toneMapFull that a document offers, but on a
// scratch EditDocument, so the shared document the window shows is left alone and cannot influence
// the expectation.
ByteImage fullVariantOf(const ColorImage& linear) {
    auto scratch = std::make_unique<EditDocument>();
    ColorImage mapped;
    scratch->toneMapFull(linear, mapped, 0.36f, 3.0f);
    return toByteImage(mapped);
}

// A shaded disc on a ramp with every stage a result comes from run once.
void editScene(EditDocument& doc) {
    const int w = 64, h = 48;
    doc.reset();
    doc.sourceImage = ColorImage(w, h);
    doc.matte = ByteImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The object is an ellipse centred on (32, 24) with half-axes of 20 and 16 pixels.
            // Along the centre row, x = 51 gives r2 = 0.9025 and is inside, while x = 52 gives
            // exactly 1 and is outside.
            const double dx = (x - 32) / 20.0, dy = (y - 24) / 16.0;
            const double r2 = dx * dx + dy * dy;
            const bool in = r2 < 1.0;
            // Inside, the value follows a dome that reaches 2.1 at the centre, above the display
            // range; outside it is a ramp from 0.05 to 0.68. The matte below uses the same in
            // flag, so matte and bright area cover the same pixels.
            const float v = in ? float(0.1 + 2.0 * std::sqrt(1.0 - r2)) : 0.05f + 0.01f * float(x);
            doc.sourceImage.at(x, y) = ColorF{{v * 0.8f, v, v * 1.1f}};
            const std::uint8_t m = in ? 255 : 0;
            doc.matte.at(x, y) = ColorB{{m, m, m}};
        }
    // The source picture was filled pixel by pixel, so its luminance has to be derived here by
    // hand, before the stages below run on the document.
    doc.sourceLuminance = luminance(doc.sourceImage);
    doc.renderSourceDisplay();
    // A failed ASSERT in this helper returns from the helper alone; the calling test goes on with
    // a half-built scene, so the first reported failure is the one to look at.
    ASSERT_TRUE(doc.runDepth());
    ASSERT_TRUE(doc.inpaint());
    doc.brdfModel.sampleLights(doc.mirrorFill, 7u);
    ASSERT_TRUE(doc.editGloss());
    ASSERT_TRUE(doc.retexture());
    ASSERT_TRUE(doc.renderBrdf(600.0f));
    doc.renderBrdfDisplay();
}

// Reads in binary so that nothing is translated. A file that is missing or empty gives an empty
// string, so comparing the result with known text also notices a file that was deleted.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds the real main window, its command runner and a scripted set of dialogs round the one
// shared document. A test queues dialog answers, clicks the real button and then looks at the
// document, the folder and the recorded messages.
class SaveResultTest : public ::testing::Test {
protected:
    // The document is cleared before the window opens, so each test starts without the pictures of
    // the one before it. The window is owned here, whereas runner and cancelButton are borrowed
    // from it and become invalid when it goes.
    void SetUp() override {
        startFolder = QDir::currentPath();
        ASSERT_TRUE(dir.isValid());
        clearDocument();
        window.reset(openMainWindow());
        runner = window->commandRunner();
        ASSERT_NE(runner, nullptr);
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel")) cancelButton = b;
        ASSERT_NE(cancelButton, nullptr);
    }
    void TearDown() override {
        QDir::setCurrent(startFolder);  // file dialogs move it
        // This has to come before the wait below: a worker parked in a hook that polls release
        // would otherwise not reach its end, and waitUntilEnded would block the whole test run.
        release = true;
        if (runner->running()) {
            runner->cancel();
            runner->waitUntilEnded();
        }
        // The hook and the wait-for-end mode belong to the process and not to this fixture, so
        // both are put back for the next test. That happens after the worker has ended, so no
        // running save sees them change.
        setSaveStepHook(nullptr);
        CommandRunner::setWaitForEnd(true);
        window.reset();
        clearDocument();
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void select(int index) { window->displaySelector->setCurrentIndex(index); }
    // The answer is queued before the click because the file dialog is asked for during the click.
    // In wait-for-end mode the save is over when this returns; after setWaitForEnd(false) it
    // returns with the worker still running, and the test has to call waitForEnd.
    void save(const std::string& file) {
        dialogs.fileAnswers.push_back(file);
        QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    }
    // Spins the event loop while it waits, so the window can go on handling events as the worker
    // finishes. Returns false after 20 seconds, which callers turn into a failure.
    bool waitForEnd() {
        return QTest::qWaitFor([this] { return !runner->running(); }, 20000);
    }
    // Hidden entries are listed too, so a temporary file with a leading dot that was left behind
    // would still be noticed.
    QStringList folderEntries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    CommandRunner* runner = nullptr;
    QPushButton* cancelButton = nullptr;
    // Atomic because the test thread sets it while a hook on the worker thread polls it.
    std::atomic<bool> release{false};
};

TEST_F(SaveResultTest, SourceImageIsRenderedAgainWithTheLocalOperatorAndWritten) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(37, 23);
    doc.renderSourceDisplay();
    // A copy, since the save replaces doc.sourceDisplay with the full variant and the old picture
    // is needed for the comparison further down.
    const ByteImage preview = doc.sourceDisplay;
    const ByteImage expected = fullVariantOf(doc.sourceImage);

    select(0);
    save(path("source"));
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = dialogs.fileRequests[0];
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.defaultExt, "bmp");
    EXPECT_EQ(r.initialName, ".bmp");
    // BMP stays the first choice; every format the extension can pick is offered.
    EXPECT_EQ(r.filter.rfind("Bitmap File|*.bmp|", 0), 0u) << r.filter;
    for (const char* pattern : {"|*.png|", "|*.jpg|", "|*.tif|", "|*.exr|", "|*.pfm|", "|*.hdr|"})
        EXPECT_NE(r.filter.find(pattern), std::string::npos) << pattern;
    EXPECT_EQ(r.flags, unsigned(kHideReadOnly | kOverwritePrompt));

    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(runner->running());
    EXPECT_TRUE(window->control(1010)->isEnabled());
    EXPECT_FALSE(picturesBusy());
    EXPECT_FALSE(doc.fullResolution);

    // Written to the chosen file with the default extension added.
    const ByteImage written = readBmp(path("source.bmp").c_str());
    EXPECT_TRUE(samePixels(written, expected));
    EXPECT_TRUE(samePixels(doc.sourceDisplay, expected));  // the window now shows the full variant
    // Guards the two checks before it: were the quick preview equal to the full variant, they
    // would pass even if nothing had been rendered again.
    EXPECT_FALSE(samePixels(preview, expected));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("source.bmp")});
}

// The chosen name's extension picks the format: a PNG holds the display
// bytes the BMP would, an OpenEXR the linear source picture before tone mapping.
TEST_F(SaveResultTest, TheExtensionPicksTheFormat) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(21, 9);
    doc.renderSourceDisplay();
    select(0);
    // Both saves can follow each other directly because the runner still waits for the end here,
    // so the first is finished before the second click.
    save(path("source.png"));
    save(path("source.exr"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(samePixels(readPng(path("source.png").c_str(), SampleRounding::Nearest).colour,
                           fullVariantOf(doc.sourceImage)));
    std::FILE* f = std::fopen(path("source.exr").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ColorImage back;
    std::string error;
    EXPECT_TRUE(readExr(f, back, error)) << error;
    std::fclose(f);
    ASSERT_TRUE(back.sameSize(doc.sourceImage));
    // The tolerance is a tenth of a percent of the value plus a small absolute part. For 0.2 that
    // is about 0.0002, enough for half-float rounding; the absolute part serves pixels whose third
    // channel is 0, where a relative tolerance alone would be 0.
    for (std::size_t i = 0; i < back.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[i][c], doc.sourceImage[i][c], 1e-3f * doc.sourceImage[i][c] + 1e-6f);
}

TEST_F(SaveResultTest, StoredResultsAreWrittenAsTheyAre) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(16, 12);
    doc.renderSourceDisplay();
    // Matte and Depth are never rendered again; the other stages refuse
    // without their inputs and their stored picture is written.
    struct Case {
        int index;
        ByteImage* member;
    } cases[] = {{1, &doc.matte}, {2, &doc.depthDisplay}, {3, &doc.inpaintedDisplay}, {4, &doc.glossDisplay},
                 {5, &doc.retextureDisplay}};
    // Each case plants a solid picture whose first channel is ten times its index, 10 to 50, so
    // writing the picture of another result would be noticed. Matte comes first and keeps its
    // picture, because there the matte is itself the result; from the next case on it is cleared.
    for (const Case& c : cases) {
        *c.member = solidPicture(9, 7, std::uint8_t(10 * c.index), 99, 7);
        if (c.index != 1) doc.matte.clear();  // no matte: the stages cannot run
        select(c.index);
        const std::string file = path(kResultLabels[std::size_t(c.index)]) + ".bmp";
        save(file);
        const ByteImage written = readBmp(file.c_str());
        EXPECT_TRUE(samePixels(written, solidPicture(9, 7, std::uint8_t(10 * c.index), 99, 7)))
            << kResultLabels[std::size_t(c.index)];
        // The stored picture is checked as well as the file: a stage that refuses to run must not
        // leave an empty or altered picture in the document.
        EXPECT_TRUE(samePixels(resultPicture(doc, c.index), solidPicture(9, 7, std::uint8_t(10 * c.index), 99, 7)))
            << kResultLabels[std::size_t(c.index)];
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SaveResultTest, BrdfIsToneMappedAgainFromTheExistingRender) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(20, 10);
    doc.renderSourceDisplay();
    doc.brdfImage = gradient(20, 10);
    // A placeholder that tone mapping the gradient would not give. If the save wrote the stored
    // display picture, as it does for Matte and Depth, the first check after reading the file
    // would fail.
    doc.brdfDisplay = solidPicture(20, 10, 1, 2, 3);
    select(6);
    save(path("brdf.bmp"));
    const ByteImage written = readBmp(path("brdf.bmp").c_str());
    EXPECT_FALSE(samePixels(written, solidPicture(20, 10, 1, 2, 3)));
    EXPECT_TRUE(samePixels(written, doc.brdfDisplay));
    EXPECT_TRUE(samePixels(written, fullVariantOf(doc.brdfImage)));
}

TEST_F(SaveResultTest, TheWindowAnswersWhileASaveRunsAndItsControlsWaitForTheEnd) {
    editScene(theDocument());
    select(0);
    window->redraw();
    // From here a click on Save returns while the worker is still running, which is what lets the
    // test look at the window in the middle of a save.
    CommandRunner::setWaitForEnd(false);
    std::atomic<bool> rendering{false};
    // Runs on the worker. At the Rendering step it reports through rendering that it has arrived,
    // then holds the save until the test sets release, so the checks below look at a save that is
    // certain to be unfinished.
    setSaveStepHook([&](SaveStep step) {
        if (step != SaveStep::Rendering) return;
        rendering = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    PictureView* view = window->pictureView();
    // Started before the click, so it reads at least as long as the save has been running. A
    // reading below 200 ms therefore proves that the quarter second has not passed yet.
    QElapsedTimer sinceStart;
    sinceStart.start();
    save(path("source.bmp"));
    ASSERT_TRUE(runner->running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rendering.load(); }, 5000));

    // Nothing shows before a quarter of a second (looked at only while it is
    // still early: a loaded machine may take longer to get here); the
    // controls that change the document are off at once, the display
    // selector stays.
    if (sinceStart.elapsed() < 200) {
        EXPECT_FALSE(cancelButton->isVisible());
    }
    for (int id : {1003, 1005, 1006, 1007, 1010}) EXPECT_FALSE(window->control(id)->isEnabled()) << id;
    for (Dialog* page : window->tabs->pages) EXPECT_FALSE(page->isEnabled());
    EXPECT_TRUE(window->displaySelector->isEnabled());

    // The event loop goes on: a timer fires, the view repaints what it
    // showed (its own copy), even when another result is chosen meanwhile.
    bool fired = false;
    QTimer::singleShot(10, window.get(), [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
    // Taken before the selector changes. The view has to paint the same pixels after the change,
    // which shows that during a save it paints from its copy and not from the document the worker
    // is using.
    const QImage shownAtStart = grabView(view);
    select(3);
    view->viewport()->repaint();
    EXPECT_TRUE(grabView(view) == shownAtStart);
    select(0);

    // After the delay the status strip names the command and offers Cancel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelButton->isVisible(); }, 5000));
    bool named = false;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == QStringLiteral("Save Result")) named = true;
    EXPECT_TRUE(named);
    // The worker is still held before rendering, so nothing may have appeared under the chosen
    // name yet.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("source.bmp"))));

    release = true;
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(samePixels(readBmp(path("source.bmp").c_str()), fullVariantOf(theDocument().sourceImage)));
    for (int id : {1003, 1005, 1006, 1007, 1010}) EXPECT_TRUE(window->control(id)->isEnabled()) << id;
    for (Dialog* page : window->tabs->pages) EXPECT_TRUE(page->isEnabled());
    EXPECT_FALSE(cancelButton->isVisible());
    EXPECT_FALSE(picturesBusy());
}

// Where the save is stopped: before it renders (the Cancel button), after a
// row of the rendering, half way through it, or with the rendering done and
// the file about to be written (the writer fills its temporary, which must
// never take the old file's place).
enum class StopAt { BeforeRendering, FirstRow, HalfTheRows, BeforeWriting };

// Runs 22 saves: five results with four stops each, plus two more file formats. Each puts a known
// old file in place, takes a snapshot, stops the save at the given point and expects document,
// file and folder listing to be unchanged.
TEST_F(SaveResultTest, CancelAtAnyPointLeavesTheDocumentAndTheFileAsTheyWere) {
    editScene(theDocument());
    // The rows each result's rendering goes through, from a twin document.
    std::map<int, std::int64_t> rowsOfRendering;
    // Results 1 and 2 are left out because they are written as stored and have no rendering to
    // stop.
    for (int index : {0, 3, 4, 5, 6}) {
        auto twin = std::make_unique<EditDocument>();
        editScene(*twin);
        // With the job in scope on this thread, renderFinal counts its finished rows on it, and
        // the total is read afterwards. The twin document takes the changes, so the shared one
        // keeps the state the cases start from.
        JobControl job;
        JobScope scope(job);
        twin->renderFinal(unsigned(finalRenderKind(index)));
        rowsOfRendering[index] = job.rowsEver();
    }
    struct Case {
        int index;
        StopAt at;
        const char* file;
    };
    std::vector<Case> cases;
    for (int index : {0, 3, 4, 5, 6})
        for (StopAt at : {StopAt::BeforeRendering, StopAt::FirstRow, StopAt::HalfTheRows, StopAt::BeforeWriting})
            cases.push_back({index, at, "result.bmp"});
    // The other formats are tried at the last stop alone, since the three earlier stops end the
    // save before the file is written.
    cases.push_back({0, StopAt::BeforeWriting, "result.png"});
    cases.push_back({0, StopAt::BeforeWriting, "result.exr"});

    CommandRunner::setWaitForEnd(false);
    for (const Case& c : cases) {
        const std::string where = std::string(kResultLabels[std::size_t(c.index)]) + " to " + c.file + ", stop " +
                                  std::to_string(int(c.at));
        const std::string file = path(c.file);
        // The temporary stream closes at the end of this statement, so the old content is on disk
        // before the folder is listed and the save begins.
        std::ofstream(file, std::ios::binary) << "the previous file";
        const QStringList entries = folderEntries();
        const std::int64_t rows = rowsOfRendering[c.index];
        // With more than two rows both row limits fall before the last row: 3 rows give 1 and 1,
        // 100 rows give 1 and 50. With fewer, the rendering could finish before the cancel took
        // effect.
        ASSERT_GT(rows, 2) << where;
        select(c.index);
        // Taken after the result is selected, so a difference found later comes from the save and
        // not from the selection.
        const DocumentSnapshot before = snapshotOf(theDocument());

        release = false;
        std::atomic<bool> held{false};
        // Runs on the worker, where currentJob gives the job of this save. The row stops merely
        // arm a limit and return, so the cancel strikes inside the rendering; BeforeRendering
        // waits for the real button; BeforeWriting cancels from the worker itself, so its timing
        // does not depend on the window.
        setSaveStepHook([&, c, rows](SaveStep step) {
            JobControl* job = currentJob();
            if (step == SaveStep::Rendering) {
                if (c.at == StopAt::FirstRow) job->cancelAfterRows(1);
                if (c.at == StopAt::HalfTheRows) job->cancelAfterRows(rows / 2);
                if (c.at != StopAt::BeforeRendering) return;
                held = true;
                while (!job->cancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (c.at == StopAt::BeforeWriting) {
                job->requestCancel();
            }
        });
        save(file);
        ASSERT_TRUE(runner->running()) << where;
        if (c.at == StopAt::BeforeRendering) {
            // Two waits are needed: the worker must have reached the hook, and the Cancel button
            // appears only after its delay, so an earlier click would not test the button.
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 5000)) << where;
            ASSERT_TRUE(QTest::qWaitFor([&] { return cancelButton->isVisible(); }, 5000)) << where;
            QTest::mouseClick(cancelButton, Qt::LeftButton);
        }
        ASSERT_TRUE(waitForEnd()) << where;
        // differingMembers returns names, so a failure lists which parts of the document were not
        // put back.
        EXPECT_EQ(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{}) << where;
        EXPECT_EQ(fileBytes(file), "the previous file") << where;
        EXPECT_EQ(folderEntries(), entries) << where;  // no temporary left beside it
        EXPECT_TRUE(dialogs.messages.empty()) << where;
        EXPECT_TRUE(window->control(1010)->isEnabled()) << where;
    }

    // Left to run, the same save writes the file and keeps what it rendered:
    // the cases above had something to lose.
    setSaveStepHook(nullptr);
    select(0);
    const DocumentSnapshot before = snapshotOf(theDocument());
    save(path("result.bmp"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_NE(fileBytes(path("result.bmp")), "the previous file");
    EXPECT_TRUE(samePixels(readBmp(path("result.bmp").c_str()), theDocument().sourceDisplay));
    // Shows that the snapshot does notice what a finished save changes, without which the empty
    // lists above would prove little.
    EXPECT_NE(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{});
}

TEST_F(SaveResultTest, ClosingDuringASaveCancelsItFirst) {
    editScene(theDocument());
    select(5);
    const std::string file = path("result.bmp");
    std::ofstream(file, std::ios::binary) << "the previous file";
    const DocumentSnapshot before = snapshotOf(theDocument());
    CommandRunner::setWaitForEnd(false);
    // Holds the worker until a cancel is requested. The close can therefore succeed only by
    // cancelling the job; waiting for it to finish by itself would hang.
    setSaveStepHook([](SaveStep step) {
        if (step != SaveStep::Rendering) return;
        while (!currentJob()->cancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    save(file);
    ASSERT_TRUE(runner->running());
    // Both answers are queued before close, which asks its questions while it runs: yes to
    // cancelling the command, then Discard should the window ask about unsaved work.
    dialogs.yesNoAnswers = {true};
    dialogs.saveAnswers = {SaveAnswer::Discard};
    window->close();
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{"A command is running. Cancel it and close?"});
    // Checked straight after close without spinning the event loop, so close itself has to wait
    // until the worker has ended.
    EXPECT_FALSE(runner->running());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{});
    EXPECT_EQ(fileBytes(file), "the previous file");
}

TEST_F(SaveResultTest, FailuresSayCannotSaveAndLeaveTheDocumentAsItWas) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(12, 8);
    doc.renderSourceDisplay();
    select(0);
    const DocumentSnapshot before = snapshotOf(doc);
    // A folder that does not exist: the file cannot be created, after the
    // picture was rendered again.
    save(path("missing-folder/source.bmp"));
    // The message has three lines: the fixed heading, the reason with a full stop added, and the
    // full path that was chosen.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Cannot save!\nNo such file or directory.\n" +
                                                          path("missing-folder/source.bmp")}));
    EXPECT_EQ(differingMembers(before, snapshotOf(doc)), std::vector<std::string>{});

    // An exception on the worker.
    setSaveStepHook([](SaveStep step) {
        // Thrown at the Writing step, when the rendering is already done, so the document has a
        // new picture that must be taken back. The text of the exception becomes the reason line
        // of the message.
        if (step == SaveStep::Writing) throw std::runtime_error("render failed");
    });
    save(path("thrown.bmp"));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages.back(), "Cannot save!\nrender failed.\n" + path("thrown.bmp"));
    EXPECT_EQ(differingMembers(before, snapshotOf(doc)), std::vector<std::string>{});
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("thrown.bmp"))));
    EXPECT_FALSE(picturesBusy());
    EXPECT_TRUE(window->control(1010)->isEnabled());
}

TEST_F(SaveResultTest, CancellingTheFileDialogStartsNothing) {
    const DocumentSnapshot before = snapshotOf(theDocument());
    // Clicks directly instead of calling save, so the queue holds no answer and the scripted
    // dialog behaves as if cancelled.
    QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_FALSE(runner->running());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(differingMembers(before, snapshotOf(theDocument())), std::vector<std::string>{});
}

}  // namespace
