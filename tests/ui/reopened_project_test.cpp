// An edit of the demo scene with every stage run through the window, saved
// as a project and opened again in a new window, gives back all seven result
// pictures byte for byte.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstring>
#include <memory>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/project_record.h"
#include "ui/brdf_dlg.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/gross_dlg.h"
#include "ui/highlights_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/main_dialog.h"
#include "ui/preview_scheduler.h"
#include "ui/result_pictures.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui_test_support.h"

namespace {

bool samePixels(const ByteImage& a, const ByteImage& b) {
    // Equal sizes are checked first, so memcmp never reads past the smaller picture. It is skipped
    // for empty ones, which may have no pixels to point to.
    return a.sameSize(b) && (a.empty() || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0);
}

// A texture with something in every channel, so that wrapping it shows.
ByteImage texturePicture() {
    ByteImage t(64, 48);
    // The factors keep each channel within a byte: 4 * 63 is 252 and 5 * 47 is 235. The third
    // channel is a checkerboard of 8-pixel squares, 230 and 40 in turn.
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            t.at(x, y) = ColorB{{std::uint8_t(4 * x), std::uint8_t(5 * y), std::uint8_t((x / 8 + y / 8) % 2 ? 230 : 40)}};
    return t;
}

// Works on copies in a temporary folder, because the test saves over the project it opened and
// then opens it again.
class ReopenedProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        startFolder = QDir::currentPath();
        for (const char* name : {"demo.prj", "scene.hdr", "matte.bmp"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + name, dir.path() + "/" + name));
        ASSERT_TRUE(writeBmp(texturePicture(), path("texture.bmp").c_str()));
        clearDocument();
        theProjectRecord() = ProjectRecord{};
    }
    void TearDown() override {
        window.reset();
        theProjectRecord() = ProjectRecord{};
        clearDocument();
        // The texture is cleared on its own, as clearDocument is not relied on for it. Left in
        // place, it would reach the next test.
        theDocument().textureImage.clear();
        QDir::setCurrent(startFolder);
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    template <typename Page>
    Page* page(int templateId) {
        // The page is shown first because the next line takes whichever page is current. If the id
        // belongs to a page of another type, the cast gives null.
        window->tabs->showPageByTemplate(templateId);
        return dynamic_cast<Page*>(window->tabs->currentPageDialog());
    }
    template <typename Window>
    static void click(Window& d, int id) {
        auto* b = dynamic_cast<QAbstractButton*>(d.control(id));
        // A failure here ends only this helper, not the test. The test therefore checks after most
        // clicks that the stage really ran.
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void openDemo() {
        dialogs.fileAnswers.push_back(path("demo.prj"));
        click(*window, 1003);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
    }

    QTemporaryDir dir;
    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
};

TEST_F(ReopenedProjectTest, EveryStageSavedAndReopenedGivesTheSameSevenPictures) {
    // The document outlives both windows, so this reference stays good while one is closed and the
    // next is opened.
    EditDocument& doc = theDocument();
    window.reset(openMainWindow());
    openDemo();

    click(*page<CHighlightsDlg>(CHighlightsDlg::kTemplateId), 1032);  // the automatic threshold
    ASSERT_TRUE(doc.DO_HL);
    click(*page<CDepthGradDlg>(CDepthGradDlg::kTemplateId), 1034);
    ASSERT_TRUE(doc.DO_DEPTH);
    auto* inpaint = page<CInpaintDlg>(CInpaintDlg::kTemplateId);
    inpaint->slider->setValue(35);  // G_VALUE 4.5
    click(*inpaint, 1039);
    ASSERT_TRUE(doc.DO_INPAINT);
    auto* gross = page<CGrossDlg>(CGrossDlg::kTemplateId);
    gross->betaSlider->setValue(30);
    // Moving the slider only asks for a preview. The flush runs it now, so the stage has finished
    // before the next line checks it.
    gross->preview->flush();
    ASSERT_TRUE(doc.DO_GROSS);
    auto* texture = page<CTextureDlg>(CTextureDlg::kTemplateId);
    // Queued before the click, which opens the file dialog that takes it.
    dialogs.fileAnswers.push_back(path("texture.bmp"));
    click(*texture, 1042);  // External Texture asks for the texture first
    texture->texSizeSlider->setValue(300);
    texture->previewScheduler->flush();
    ASSERT_EQ(doc.TX_MODE, 0);
    ASSERT_FALSE(doc.retextureDisplay.empty());
    click(*page<CBrdfDlg>(CBrdfDlg::kTemplateId), CBrdfDlg::kApplyId);
    ASSERT_TRUE(doc.DO_BRDF);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];

    click(*window, 1006);  // saved in place, over the project opened
    // The two requests are the project and the texture. A third would mean that the save had asked
    // for a name.
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    std::array<ByteImage, kResultCount> before;
    for (int i = 0; i < kResultCount; ++i) {
        // These are copies, since the document they come from is emptied before the comparison.
        before[std::size_t(i)] = resultPicture(doc, i);
        ASSERT_FALSE(before[std::size_t(i)].empty()) << kResultLabels[std::size_t(i)];
    }

    // Nothing of the edit is left but the files: a new window on an empty
    // document with no texture and other lights.
    ASSERT_TRUE(window->close());
    // The first window is gone before the shared document is emptied and the second one opens, so
    // nothing can be carried over through its pages.
    window.reset();
    clearDocument();
    doc.textureImage.clear();
    doc.brdfModel.lightDirections.clear();
    doc.brdfModel.lightColors.clear();
    // Both values are set to something known, so what the reopened project shows for them has to
    // come from its file. The texture size slider had been moved to 300 before the save.
    doc.SCALAR_S = 15.0f;
    doc.TEX_SIZE = 1.0f;
    window.reset(openMainWindow());
    // The same path is opened as at the start, but the file now holds the saved edit.
    openDemo();

    for (int i = 0; i < kResultCount; ++i)
        EXPECT_TRUE(samePixels(resultPicture(doc, i), before[std::size_t(i)])) << kResultLabels[std::size_t(i)];
    // Running the stages again while opening must not count as a change by the user.
    EXPECT_FALSE(window->hasUnsavedChanges());
}

}  // namespace
