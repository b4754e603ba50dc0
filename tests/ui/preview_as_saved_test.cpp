// View > Preview as saved: the chosen result rendered in the background as
// Save Result renders it, with the status bar's progress, shown until the
// toggle goes off; the bytes are those of the saved file, and the edit
// itself is left as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/project_record.h"
#include "ui/command_runner.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/result_pictures.h"
#include "ui/tab_strip.h"
#include "ui/tone_map_dlg.h"
#include "ui/controls.h"
#include "ui_test_support.h"

namespace {

bool sameBytes(const ByteImage& a, const ByteImage& b) {
    // Two empty pictures of one size count as equal without memcmp, which must not be given null
    // pointers. The size counts pixels, so it is multiplied by the bytes of one ColorB.
    return a.sameSize(b) && (a.empty() || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0);
}

// Each test starts with the demo project open in a real window and no message shown. File dialogs
// are answered from the queue in dialogs.
class PreviewAsSavedTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFolder = QDir::currentPath();
        // The document and the project record are shared by the whole process, so both are emptied
        // before and after each test.
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
        window->openProjectFile(std::string(VELMORA_DATA_DIR) + "/demo.prj");
        ASSERT_TRUE(dialogs.messages.empty());
        toggle = window->previewAsSavedAction();
        ASSERT_NE(toggle, nullptr);
    }
    void TearDown() override {
        // The window goes first, while the document it shows is still whole. The folder is put
        // back because file dialogs move it.
        window.reset();
        QDir::setCurrent(startFolder);
        clearDocument();
        theProjectRecord() = ProjectRecord{};
    }
    // Lets the queued rendering start and end.
    void settle() {
        // These few short turns do for the tests where CommandRunner waits for its work to end.
        // The background test switches that off and polls running() instead.
        for (int i = 0; i < 5; ++i) QTest::qWait(1);
    }
    ByteImage saved(const char* name) {
        const std::string file = dir.filePath(QString::fromUtf8(name)).toStdString();
        // The name must be queued before the click, since the click opens the file dialog that
        // takes it. The picture returned is read back from the disk, so it is what the file really
        // holds.
        dialogs.fileAnswers.push_back(file);
        QTest::mouseClick(window->controlAs<QPushButton>(MainDialog::kSaveResultId), Qt::LeftButton);
        return readBmp(file.c_str());
    }

    QString startFolder;
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    QAction* toggle = nullptr;
};

TEST_F(PreviewAsSavedTest, ShowsTheBytesSaveResultWritesAndLeavesTheEditAsItWas) {
    PictureView* view = window->pictureView();
    EditDocument& doc = theDocument();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        window->selectResult(index);
        // A copy, so it can show later whether the preview altered the document's own picture.
        const ByteImage shown = resultPicture(doc, index);
        ASSERT_FALSE(shown.empty());
        toggle->setChecked(true);
        settle();
        // Copied as well, because it is compared with the saved file after the toggle has gone
        // off.
        const ByteImage preview = window->savedPreview();
        ASSERT_FALSE(preview.empty());
        EXPECT_EQ(viewPixelsOff(view, preview), 0);
        // The document's picture and project are untouched by the preview.
        EXPECT_TRUE(sameBytes(resultPicture(doc, index), shown));
        EXPECT_FALSE(window->hasUnsavedChanges());
        // Only the source result has to differ from its display picture. The matte is saved as it
        // stands, so its preview may equal what was shown.
        if (index == 0) {
            EXPECT_FALSE(sameBytes(preview, shown));  // the local operator differs
        }

        toggle->setChecked(false);
        EXPECT_EQ(viewPixelsOff(view, shown), 0);

        // Saved as the file is, after which the preview is still the same.
        const ByteImage written = saved(index == 0 ? "source.bmp" : "matte.bmp");
        EXPECT_TRUE(sameBytes(written, preview));
        toggle->setChecked(true);
        settle();
        // The second rendering is compared with the file read back, so a save that disturbed the
        // document would show here.
        EXPECT_TRUE(sameBytes(window->savedPreview(), written));
        toggle->setChecked(false);
    }
}

TEST_F(PreviewAsSavedTest, RendersAgainWhenTheResultOrItsToneMappingChanges) {
    PictureView* view = window->pictureView();
    window->selectResult(0);
    toggle->setChecked(true);
    settle();
    const ByteImage first = window->savedPreview();
    ASSERT_FALSE(first.empty());

    // Another key for the tone mapping: the preview is rendered again.
    auto* tone = dynamic_cast<CToneMapDlg*>(window->tabs->pages[0]);
    window->tabs->showPageByTemplate(CToneMapDlg::kTemplateId);
    tone->keySlider->setValue(60);
    // The handler is called directly with the Apply id, without a click on the button. The slider
    // value of 60 has to be in place before it.
    tone->onCommand(CToneMapDlg::kApplyId);
    window->redraw();
    settle();
    const ByteImage second = window->savedPreview();
    // A preview kept from before the change would still equal the first one.
    EXPECT_FALSE(sameBytes(second, first));
    EXPECT_EQ(viewPixelsOff(view, second), 0);
    // This save happens with the preview on, and the file must still hold the same bytes.
    EXPECT_TRUE(sameBytes(saved("again.bmp"), second));

    // Another result while it is on.
    window->selectResult(1);
    settle();
    // The toggle was not touched between the two results, so the new preview comes from the
    // selection alone.
    EXPECT_TRUE(sameBytes(window->savedPreview(), theDocument().matte));
    EXPECT_EQ(viewPixelsOff(view, theDocument().matte), 0);
}

TEST_F(PreviewAsSavedTest, RendersInTheBackgroundWithTheStatusBarsProgress) {
    PictureView* view = window->pictureView();
    window->selectResult(0);
    const ByteImage shown = theDocument().sourceDisplay;
    // With waiting off, switching the toggle returns while the worker is still busy, which lets
    // the test look at the window in between.
    CommandRunner::setWaitForEnd(false);
    std::atomic<bool> release{false};
    // Holds the worker at its start until release is set, so the running state lasts as long as
    // the checks need. The hook refers to a local flag and must be removed before this test
    // returns.
    CommandRunner::setStartHook([&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    toggle->setChecked(true);
    CommandRunner* runner = window->commandRunner();
    EXPECT_TRUE(QTest::qWaitFor([&] { return runner->running(); }, 5000));
    // The label has to be visible as well as carry the text, since a hidden label may keep its old
    // words.
    auto statusShows = [this](const QString& text) {
        for (QLabel* l : window->statusBar()->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == text) return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusShows(QStringLiteral("Preview as saved")); }, 5000));
    EXPECT_FALSE(window->control(MainDialog::kOpenImageId)->isEnabled());
    // Meanwhile the window answers and shows what it showed.
    EXPECT_EQ(viewPixelsOff(view, shown), 0);
    // The checks since the hook was set use EXPECT. An ASSERT failing there would return with the
    // worker still waiting on a flag that no longer exists.
    release = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runner->running(); }, 20000));
    // Both settings are static and would carry over into later tests, so they are put back once
    // the worker has ended.
    CommandRunner::setStartHook(nullptr);
    CommandRunner::setWaitForEnd(true);
    settle();
    EXPECT_FALSE(statusShows(QStringLiteral("Preview as saved")));
    EXPECT_TRUE(window->control(MainDialog::kOpenImageId)->isEnabled());
    ASSERT_FALSE(window->savedPreview().empty());
    EXPECT_EQ(viewPixelsOff(view, window->savedPreview()), 0);
    EXPECT_TRUE(sameBytes(theDocument().sourceDisplay, shown));
}

}  // namespace
