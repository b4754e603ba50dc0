// "Save Result...": each result written from the worker behind the progress
// dialog, which cannot be closed early; failures say "Cannot save!".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <memory>
#include <stdexcept>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/exr_reader.h"
#include "io/png_file.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/picture_drawing.h"
#include "ui/proc_dlg.h"
#include "ui/result_pictures.h"
#include "ui/save_result.h"
#include "ui_test_support.h"

namespace {


bool samePixels(const ByteImage& a, const ByteImage& b) {
    if (!a.sameSize(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (a[i][c] != b[i][c]) return false;
    return true;
}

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

ByteImage fullVariantOf(const ColorImage& linear) {
    auto scratch = std::make_unique<EditDocument>();
    ColorImage mapped;
    scratch->toneMapFull(linear, mapped, 0.36f, 3.0f);
    return toByteImage(mapped);
}

class SaveResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFolder = QDir::currentPath();
        ASSERT_TRUE(dir.isValid());
        clearDocument();
        window.reset(openMainWindow());
        // Record what the progress dialog looked like while it was up.
        Dialog::setModalObserver([this](Dialog* d) {
            if (auto* p = dynamic_cast<CProcDlg*>(d)) {
                ++progressShown;
                progressCaption = p->windowTitle();
                progressVisible = p->isVisible();
                for (QLabel* l : p->findChildren<QLabel*>()) progressText += l->text();
            }
        });
    }
    void TearDown() override {
        QDir::setCurrent(startFolder);  // file dialogs move it
        Dialog::setModalObserver(nullptr);
        setSaveWorkerStartHook(nullptr);
        window.reset();
        clearDocument();
    }
    // Without meta-object data of its own a CProcDlg is told apart by type.
    bool noProgressDialog() const {
        for (QDialog* d : window->findChildren<QDialog*>())
            if (dynamic_cast<CProcDlg*>(d)) return false;
        return true;
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void select(int index) { window->displaySelector->setCurrentIndex(index); }
    void save(const std::string& file) {
        dialogs.fileAnswers.push_back(file);
        QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    }

    QTemporaryDir dir;
    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    int progressShown = 0;
    QString progressCaption;
    QString progressText;
    bool progressVisible = false;
};

TEST_F(SaveResultTest, SourceImageIsRenderedAgainWithTheLocalOperatorAndWritten) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(37, 23);
    doc.renderSourceDisplay();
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

    EXPECT_EQ(progressShown, 1);
    EXPECT_TRUE(progressVisible);
    EXPECT_EQ(progressCaption, QStringLiteral("Dialog"));
    EXPECT_TRUE(progressText.contains(QStringLiteral("Processing...")));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(noProgressDialog());  // closed and destroyed
    EXPECT_TRUE(window->isEnabled());
    EXPECT_FALSE(picturesBusy());
    EXPECT_FALSE(doc.fullResolution);

    // Written to the chosen file with the default extension added.
    const ByteImage written = readBmp(path("source.bmp").c_str());
    EXPECT_TRUE(samePixels(written, expected));
    EXPECT_TRUE(samePixels(doc.sourceDisplay, expected));  // the window now shows the full variant
    EXPECT_FALSE(samePixels(preview, expected));
}

// The chosen name's extension picks the format: a PNG holds the display
// bytes the BMP would, an OpenEXR the linear source picture before tone mapping.
TEST_F(SaveResultTest, TheExtensionPicksTheFormat) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(21, 9);
    doc.renderSourceDisplay();
    select(0);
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
    for (const Case& c : cases) {
        *c.member = solidPicture(9, 7, std::uint8_t(10 * c.index), 99, 7);
        if (c.index != 1) doc.matte.clear();  // no matte: the stages cannot run
        select(c.index);
        const std::string file = path(kResultLabels[std::size_t(c.index)]) + ".bmp";
        save(file);
        const ByteImage written = readBmp(file.c_str());
        EXPECT_TRUE(samePixels(written, resultPicture(doc, c.index))) << kResultLabels[std::size_t(c.index)];
        if (c.index <= 2) {
            EXPECT_TRUE(samePixels(written, solidPicture(9, 7, std::uint8_t(10 * c.index), 99, 7)));
        }
    }
    EXPECT_EQ(progressShown, 5);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SaveResultTest, BrdfIsToneMappedAgainFromTheExistingRender) {
    EditDocument& doc = theDocument();
    doc.sourceImage = gradient(20, 10);
    doc.renderSourceDisplay();
    doc.brdfImage = gradient(20, 10);
    doc.brdfDisplay = solidPicture(20, 10, 1, 2, 3);
    select(6);
    save(path("brdf.bmp"));
    const ByteImage written = readBmp(path("brdf.bmp").c_str());
    EXPECT_FALSE(samePixels(written, solidPicture(20, 10, 1, 2, 3)));
    EXPECT_TRUE(samePixels(written, doc.brdfDisplay));
    EXPECT_EQ(progressShown, 1);
}

TEST_F(SaveResultTest, ProgressDialogStaysUntilTheWorkerEndsAndTheViewKeepsItsCopyMeanwhile) {
    EditDocument& doc = theDocument();
    doc.matte = solidPicture(30, 20, 0, 0, 255);
    select(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    setSaveWorkerStartHook([released] { released.wait(); });

    bool stillOpenAfterEscape = false;
    bool stillOpenAfterClose = false;
    bool busyDuringSave = false;
    bool viewUnchangedDuringSave = false;
    PictureView* view = window->pictureView();
    window->redraw();
    const QImage before = grabView(view);
    Dialog::setModalObserver([&](Dialog* d) {
        auto* p = dynamic_cast<CProcDlg*>(d);
        if (!p) return;
        ++progressShown;
        QTest::keyClick(p, Qt::Key_Escape);
        stillOpenAfterEscape = p->isVisible();
        p->close();
        stillOpenAfterClose = p->isVisible();
        busyDuringSave = picturesBusy();
        // The view shows its own copy, never the pictures the worker rewrites.
        viewUnchangedDuringSave = grabView(view) == before;
        release.set_value();
    });
    save(path("matte.bmp"));
    EXPECT_EQ(progressShown, 1);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_TRUE(stillOpenAfterClose);
    EXPECT_TRUE(busyDuringSave);
    EXPECT_TRUE(viewUnchangedDuringSave);
    EXPECT_EQ(viewPixelsOff(view, doc.matte), 0);
    EXPECT_TRUE(samePixels(readBmp(path("matte.bmp").c_str()), doc.matte));
}

TEST_F(SaveResultTest, FailuresSayCannotSaveAndStillCloseTheDialog) {
    theDocument().matte = solidPicture(4, 4, 1, 1, 1);
    select(1);
    // A folder that does not exist: the file cannot be created.
    save(path("missing-folder/matte.bmp"));
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Cannot save!\nNo such file or directory.\n" +
                                                          path("missing-folder/matte.bmp")}));
    EXPECT_EQ(progressShown, 1);

    // An exception on the worker.
    setSaveWorkerStartHook([] { throw std::runtime_error("render failed"); });
    save(path("thrown.bmp"));
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages.back(), "Cannot save!\nrender failed.\n" + path("thrown.bmp"));
    EXPECT_EQ(progressShown, 2);
    EXPECT_FALSE(picturesBusy());
    EXPECT_TRUE(noProgressDialog());
}

TEST_F(SaveResultTest, CancellingStartsNothing) {
    QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(progressShown, 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
