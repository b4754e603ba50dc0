// A typical edit from the first event to the saved file, on the demo scene:
// open the picture, the matte, depth Apply, Inpaint, BRDF Apply, select
// "BRDF", Save Result, and the written file read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "ui/alpha_map_dlg.h"
#include "ui/brdf_dlg.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/highlights_dlg.h"
#include "ui/his_dlg.h"
#include "ui/texture_dlg.h"
#include "ui/preview_scheduler.h"
#include "ui/inpaint_dlg.h"
#include "ui/main_dialog.h"
#include "ui/result_pictures.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

const std::string kScene = std::string(VELMORA_DATA_DIR) + "/scene.hdr";
const std::string kMatte = std::string(VELMORA_DATA_DIR) + "/matte.bmp";

template <typename Page>
Page* pageOf(MainDialog& window, int templateId) {
    window.tabs->showPageByTemplate(templateId);
    return dynamic_cast<Page*>(window.tabs->currentPageDialog());
}

template <typename Window>
void clickOn(Window& d, int id) {
    auto* b = dynamic_cast<QPushButton*>(d.control(id));
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

TEST(TypicalEdit, FromOpenImageToTheSavedBrdfPicture) {
    const QString startFolder = QDir::currentPath();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    clearDocument();
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window(openMainWindow());
    EditDocument& doc = theDocument();

    // 1. Open Image...
    dialogs.fileAnswers.push_back(kScene);
    clickOn(*window, 1005);
    ASSERT_FALSE(doc.sourceDisplay.empty());

    // 2. "Open Alpha Map..." on the alpha map page.
    auto* alpha = pageOf<CAlphaMapDlg>(*window, CAlphaMapDlg::kTemplateId);
    ASSERT_NE(alpha, nullptr);
    dialogs.fileAnswers.push_back(kMatte);
    clickOn(*alpha, CAlphaMapDlg::kOpenId);
    ASSERT_FALSE(doc.matte.empty());
    ASSERT_TRUE(doc.histogramReady);

    // 3. Apply on the depth page, at its default positions.
    auto* depth = pageOf<CDepthGradDlg>(*window, CDepthGradDlg::kTemplateId);
    ASSERT_NE(depth, nullptr);
    clickOn(*depth, 1034);
    ASSERT_TRUE(doc.DO_DEPTH);
    // The sliders show the document's values, so Apply gives them back.
    EXPECT_FLOAT_EQ(doc.depthEstimator.spatialVariance, 0.004f);
    EXPECT_TRUE(doc.depthDisplay.sameSize(doc.sourceImage));

    // 4. Inpaint, which also draws the lights from the fill.
    auto* inpaint = pageOf<CInpaintDlg>(*window, CInpaintDlg::kTemplateId);
    ASSERT_NE(inpaint, nullptr);
    doc.brdfModel.probeCenterX = -1.0f;
    clickOn(*inpaint, 1039);
    ASSERT_TRUE(doc.DO_INPAINT);
    EXPECT_EQ(doc.brdfModel.probeCenterX, float(doc.sourceImage.width) * 0.5f);

    // 5. Apply on the BRDF page, at its start positions.
    auto* brdf = pageOf<CBrdfDlg>(*window, CBrdfDlg::kTemplateId);
    ASSERT_NE(brdf, nullptr);
    clickOn(*brdf, CBrdfDlg::kApplyId);
    ASSERT_TRUE(doc.DO_BRDF);
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_RHOD, 0.29f);
    ASSERT_TRUE(doc.brdfDisplay.sameSize(doc.sourceImage));

    // 6. Select "BRDF" and save it.
    window->displaySelector->setCurrentIndex(6);
    ASSERT_EQ(window->selectedResult, 6);
    const std::string file = (dir.path() + "/brdf.bmp").toStdString();
    dialogs.fileAnswers.push_back(file);
    clickOn(*window, 1010);
    EXPECT_TRUE(dialogs.messages.empty());

    // The file holds the BRDF picture rendered again with the local operator.
    const ByteImage written = readBmp(file.c_str());
    ASSERT_TRUE(written.sameSize(doc.sourceImage));
    auto scratch = std::make_unique<EditDocument>();
    ColorImage mapped;
    scratch->toneMapFull(doc.brdfImage, mapped, 0.36f, 3.0f);
    const ByteImage expected = toByteImage(mapped);
    int differing = 0;
    for (std::size_t i = 0; i < written.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (written[i][c] != expected[i][c]) ++differing;
    EXPECT_EQ(differing, 0);
    // And the object was re-shaded: inside the matte it is not the source.
    int changed = 0;
    for (std::size_t i = 0; i < written.size(); ++i)
        if (doc.matte[i][2] != 0 && doc.brdfImage[i][1] != doc.sourceImage[i][1]) ++changed;
    EXPECT_GT(changed, 0);

    window.reset();
    QDir::setCurrent(startFolder);
    clearDocument();
}

}  // namespace

// Pictures of the pages during a typical edit of the demo scene, for a
// look by eye. Run with VELMORA_SCREENSHOTS=<folder>.
TEST(TypicalEdit, ScreenshotsOfThePages) {
    const char* out = std::getenv("VELMORA_SCREENSHOTS");
    if (!out) GTEST_SKIP() << "set VELMORA_SCREENSHOTS to a folder";
    const QString startFolder = QDir::currentPath();
    const std::string samples = VELMORA_DATA_DIR;
    clearDocument();
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window(openMainWindow());
    EditDocument& doc = theDocument();
    dialogs.fileAnswers.push_back(samples + "/scene.hdr");
    clickOn(*window, 1005);
    ASSERT_TRUE(doc.loadMatte((samples + "/matte.bmp").c_str()));
    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        window->grab().save(QString::fromLocal8Bit(out) + "/" + name);
    };

    auto* depth = pageOf<CDepthGradDlg>(*window, CDepthGradDlg::kTemplateId);
    clickOn(*depth, 1034);
    shoot("depth.png");

    auto* inpaint = pageOf<CInpaintDlg>(*window, CInpaintDlg::kTemplateId);
    inpaint->controlAs<Trackbar>(1053)->setValue(50);
    clickOn(*inpaint, 1039);
    shoot("inpaint.png");

    auto* texture = pageOf<CTextureDlg>(*window, CTextureDlg::kTemplateId);
    texture->controlAs<Trackbar>(1045)->setValue(200);
    texture->controlAs<Trackbar>(1046)->setValue(0);
    texture->previewScheduler->flush();
    shoot("texture.png");

    window->activateWindow();  // the page takes the focus only in the active window
    if (!QTest::qWaitForWindowActive(window.get())) std::printf("window not active: labels stay \"none\"\n");
    auto* highlights = pageOf<CHighlightsDlg>(*window, CHighlightsDlg::kTemplateId);
    highlights->redraw();
    shoot("highlights.png");

    Dialog::setModalObserver([&](Dialog* d) {
        if (auto* picker = dynamic_cast<CHisDlg*>(d)) {
            picker->slider->setValue(150);
            QApplication::processEvents();
            picker->grab().save(QString::fromLocal8Bit(out) + "/picker.png");
            picker->controlAs<QPushButton>(kIdOk)->click();
        }
    });
    clickOn(*highlights, 1039);
    Dialog::setModalObserver(nullptr);
    shoot("highlights_after_pick.png");

    window.reset();
    QDir::setCurrent(startFolder);
    clearDocument();
}
