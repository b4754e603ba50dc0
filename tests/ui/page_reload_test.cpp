// Every page shows the document's values after a project is opened, a
// picture is loaded or a matte is loaded: a project whose every stored value
// differs from the defaults, checked control by control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <fstream>
#include <memory>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "ui/alpha_map_dlg.h"
#include "ui/brdf_dlg.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/gross_dlg.h"
#include "ui/highlights_dlg.h"
#include "ui/inpaint_dlg.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui/tone_map_dlg.h"
#include "ui_test_support.h"

namespace {

// Every key at a value other than its default (TX_MODE 1 in the file is
// External Texture).
const char* const kProject =
    "KOV PROJ\r\n"
    "SRCIMG scene.hdr\r\nALPHAIMG matte.bmp\r\nTM_A 0.5\r\nTM_LW 12.5\r\n"
    "DO_GROSS 1\r\nGROSS_ALPHA 0.07\r\nGROSS_BETA 0.3\r\nIS_GROSS 0\r\nUSE_HIS 0\r\nUSR_DEF_LMIN 0.8\r\n"
    "DO_HL 1\r\nHL_LMIN 0.9\r\nDO_INPAINT 1\r\nG_VALUE 5.5\r\nDO_RETEX 1\r\n"
    "SCALAR_S 40\r\nSCALAR_F 0.3\r\nSCALAR_TEX 0.6\r\nTEX_SIZE 1.5\r\n"
    "COLOR_R 0.2\r\nCOLOR_G 0.4\r\nCOLOR_B 0.6\r\nBLACK_GLASS 1\r\nPRE_HL 1\r\nTX_MODE 1\r\n"
    "DO_DEPTH 1\r\nDEPTH_RESPONSE 0.5\r\nDEPTH_VARS 0.0021\r\nDEPTH_VARL 0.2\r\nDEPTH_RESHAPE 4\r\n"
    "DO_BRDF 1\r\nBRDF_RHOD 0.4\r\nBRDF_RHOS 0.2\r\nBRDF_RMS 0.05\r\n"
    "BRDF_GAIN_R 0.8\r\nBRDF_GAIN_G 0.6\r\nBRDF_GAIN_B 0.4\r\nUSE_GROSS 1\r\nDEPTH_EXACT 1\r\nVIEW_DISTANCE 850\r\n";

// Six decimals, the form the pages are expected to show (40 gives "40.000000"), so a label can be
// compared with a document value as a whole string.
QString fmt(double v) { return QString::asprintf("%f", v); }

// Records the colour each colour dialog opened with, and cancels it.
class Dialogs : public ScriptedDialogs {
public:
    // One entry per dialog, in opening order; the tests assert the size before they read an index.
    std::vector<RgbColor> colorInitials;
    std::optional<RgbColor> chooseColor(QWidget*, RgbColor initial) override {
        colorInitials.push_back(initial);
        return std::nullopt;
    }
};

class PageReloadTest : public ::testing::Test {
protected:
    // The document and the project record outlive a test, so both go back to defaults before the
    // window is built on them. The project names its picture and matte without a folder, which is
    // why the copies lie beside every.prj.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        startFolder = QDir::currentPath();
        for (const char* name : {"scene.hdr", "matte.bmp"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + name, dir.path() + "/" + name));
        // Binary mode keeps each CR LF as written; text mode on Windows would add a second CR. The
        // unnamed stream closes at the end of the statement, so the file is complete before a test
        // opens it.
        std::ofstream(path("every.prj"), std::ios::binary) << kProject;
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
    }
    // The window goes first, so no page is left when the document under it is cleared. The folder
    // is restored here because the temporary one is deleted only later, with the fixture's
    // members.
    void TearDown() override {
        window.reset();
        theProjectRecord() = ProjectRecord{};
        clearDocument();
        QDir::setCurrent(startFolder);
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    // Brings the page to the front, then returns it as its own class; the result is null if the
    // dialog in front is of another class.
    template <typename Page>
    Page* page(int templateId) {
        window->tabs->showPageByTemplate(templateId);
        return dynamic_cast<Page*>(window->tabs->currentPageDialog());
    }
    // A label is tried before an edit box. An id that is neither yields a text no expectation
    // uses, so the check fails with a readable message instead of a crash.
    static QString text(const Dialog& d, int id) {
        if (auto* l = d.controlAs<QLabel>(id)) return l->text();
        if (auto* e = d.controlAs<QLineEdit>(id)) return e->text();
        return QStringLiteral("<no text control>");
    }
    static int pos(const Dialog& d, int id) { return d.controlAs<Trackbar>(id)->pos(); }
    static void click(Dialog& d, int id) { QTest::mouseClick(d.controlAs<QAbstractButton>(id), Qt::LeftButton); }

    QTemporaryDir dir;
    QString startFolder;
    Dialogs dialogs;
    std::unique_ptr<MainDialog> window;
};

TEST_F(PageReloadTest, AProjectOfNoDefaultValueShowsInEveryControl) {
    // The answer is queued before the click, because the click handler runs, file question
    // included, before mouseClick returns.
    dialogs.fileAnswers.push_back(path("every.prj"));
    QTest::mouseClick(window->controlAs<QPushButton>(1003), Qt::LeftButton);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
    EditDocument& doc = theDocument();
    // DO_HL is set by the project and off by default, so this stops the test early if the file was
    // not read into the document.
    ASSERT_TRUE(doc.DO_HL);

    auto* texture = page<CTextureDlg>(CTextureDlg::kTemplateId);
    EXPECT_FALSE(texture->isChecked(1041));
    EXPECT_TRUE(texture->isChecked(1042));
    EXPECT_TRUE(texture->isChecked(1074));
    EXPECT_TRUE(texture->isChecked(1075));
    // The sliders have different scales: the positions agree with 40 x 4 = 160, 0.3 x 1000 = 300,
    // 0.6 x 1000 = 600 and 1.5 x 500 = 750.
    EXPECT_EQ(pos(*texture, 1045), 160);
    EXPECT_EQ(pos(*texture, 1046), 300);
    EXPECT_EQ(pos(*texture, 1078), 600);
    EXPECT_EQ(pos(*texture, 1079), 750);
    EXPECT_EQ(text(*texture, 1054), QStringLiteral("40.000000"));
    EXPECT_EQ(text(*texture, 1055), QStringLiteral("0.300000"));
    click(*texture, 1044);  // the colour dialog opens at the tint in use
    ASSERT_EQ(dialogs.colorInitials.size(), 1u);
    // Colour parts from 0 to 1 become bytes: 0.2 x 255 = 51, 0.4 x 255 = 102, 0.6 x 255 = 153.
    EXPECT_EQ(dialogs.colorInitials[0].red, 51);
    EXPECT_EQ(dialogs.colorInitials[0].green, 102);
    EXPECT_EQ(dialogs.colorInitials[0].blue, 153);
    EXPECT_EQ(doc.COLOR_R, 0.2f);  // cancelled: the tint stays
    click(*texture, 1074);          // the box showed the flag, so a click clears it
    EXPECT_FALSE(doc.BLACK_GLASS);
    EXPECT_FALSE(texture->isChecked(1074));

    auto* inpaint = page<CInpaintDlg>(CInpaintDlg::kTemplateId);
    // The slider counts tenths above 1: (5.5 - 1) x 10 = 45. The reset test below meets the same
    // scale at 70 for 8.0 and 20 for 3.0.
    EXPECT_EQ(pos(*inpaint, 1053), 45);
    EXPECT_EQ(text(*inpaint, 1052), QStringLiteral("5.500000"));

    auto* gross = page<CGrossDlg>(CGrossDlg::kTemplateId);
    EXPECT_TRUE(gross->isChecked(CGrossDlg::kSpecularId));
    EXPECT_FALSE(gross->isChecked(CGrossDlg::kGrossId));
    EXPECT_FALSE(gross->isChecked(CGrossDlg::kUseHistogramId));
    EXPECT_TRUE(gross->alphaEdit->isEnabled());
    EXPECT_EQ(text(*gross, CGrossDlg::kAlphaEditId), QStringLiteral("0.070000"));
    EXPECT_EQ(text(*gross, CGrossDlg::kBetaEditId), QStringLiteral("0.300000"));
    // Both positions are one less than the step count: 0.07 in thousandths is 70, shown at 69, and
    // 0.3 in hundredths is 30, shown at 29.
    EXPECT_EQ(pos(*gross, CGrossDlg::kAlphaSliderId), 69);
    EXPECT_EQ(pos(*gross, CGrossDlg::kBetaSliderId), 29);
    EXPECT_EQ(text(*gross, CGrossDlg::kLminLabelId), QStringLiteral("0.800000"));

    auto* highlights = page<CHighlightsDlg>(CHighlightsDlg::kTemplateId);
    EXPECT_EQ(text(*highlights, 1073), QStringLiteral("0.900000"));
    // The project file has no key for these three figures, so the expected text comes from the
    // document instead of a literal.
    EXPECT_EQ(text(*highlights, 1065), fmt(doc.autoThreshold));
    EXPECT_EQ(text(*highlights, 1071), fmt(doc.peakLuminance));
    EXPECT_EQ(text(*highlights, 1072), fmt(doc.maxLuminance));
    highlights->onSetFocus();  // the project's level stays the one in use
    EXPECT_EQ(doc.HL_LMIN, 0.9f);

    auto* depth = page<CDepthGradDlg>(CDepthGradDlg::kTemplateId);
    // DEPTH_VARS 0.0021 and DEPTH_VARL 0.2 both stand at 20, so their sliders cannot share a
    // scale.
    EXPECT_EQ(pos(*depth, 1040), 50);
    EXPECT_EQ(pos(*depth, 1039), 20);
    EXPECT_EQ(pos(*depth, 1038), 20);
    EXPECT_EQ(pos(*depth, 1037), 4);
    EXPECT_TRUE(depth->isChecked(1081));
    EXPECT_TRUE(depth->isChecked(CDepthGradDlg::kExactFilterId));

    auto* tone = page<CToneMapDlg>(CToneMapDlg::kTemplateId);
    // The key slider moves in hundredths (0.5 at 50), the white slider in tenths (12.5 at 125).
    EXPECT_EQ(pos(*tone, CToneMapDlg::kKeySliderId), 50);
    EXPECT_EQ(pos(*tone, CToneMapDlg::kWhiteSliderId), 125);
    EXPECT_EQ(text(*tone, CToneMapDlg::kKeyValueId), QStringLiteral("0.500000"));
    EXPECT_EQ(text(*tone, CToneMapDlg::kWhiteValueId), QStringLiteral("12.500000"));

    auto* brdf = page<CBrdfDlg>(CBrdfDlg::kTemplateId);
    EXPECT_EQ(pos(*brdf, CBrdfDlg::kRhoDId), 400);
    EXPECT_EQ(pos(*brdf, CBrdfDlg::kRhoSId), 200);
    EXPECT_EQ(pos(*brdf, CBrdfDlg::kRmsId), 250);
    EXPECT_EQ(pos(*brdf, CBrdfDlg::kViewDistanceId), 550);
    click(*brdf, CBrdfDlg::kSetColorId);
    ASSERT_EQ(dialogs.colorInitials.size(), 2u);
    // The second dialog of this test, after the tint's, opens at the gains: 0.8 x 255 = 204, 0.6 x
    // 255 = 153, 0.4 x 255 = 102.
    EXPECT_EQ(dialogs.colorInitials[1].red, 204);
    EXPECT_EQ(dialogs.colorInitials[1].green, 153);
    EXPECT_EQ(dialogs.colorInitials[1].blue, 102);
    // Apply (run by Set Color) gives the project's values back.
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_RHOD, 0.4f);
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_RMS, 0.05f);
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_GAIN_R, 0.8f);
}

TEST_F(PageReloadTest, APictureOrAMatteResetsWhatThePagesShow) {
    EditDocument& doc = theDocument();
    // Both pages are taken by index and never selected by the test, so a load has to refresh pages
    // other than the one in use. The casts catch a change in the page order.
    auto* inpaint = dynamic_cast<CInpaintDlg*>(window->tabs->pages[5]);
    auto* highlights = dynamic_cast<CHighlightsDlg*>(window->tabs->pages[7]);
    ASSERT_NE(inpaint, nullptr);
    ASSERT_NE(highlights, nullptr);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "picture" : "matte");
        // Each round first moves the value away from 3.0 (1 + 70 / 10 = 8.0); otherwise the matte
        // round would pass on what the picture round had left.
        inpaint->slider->setValue(70);  // as the user moves it
        ASSERT_EQ(doc.G_VALUE, 8.0f);
        if (step == 0) {
            dialogs.saveAnswers.push_back(SaveAnswer::Discard);  // the edit before is not kept
            dialogs.fileAnswers.push_back(path("scene.hdr"));
            QTest::mouseClick(window->controlAs<QPushButton>(1005), Qt::LeftButton);
        } else {
            auto* alpha = page<CAlphaMapDlg>(CAlphaMapDlg::kTemplateId);
            dialogs.fileAnswers.push_back(path("matte.bmp"));
            click(*alpha, CAlphaMapDlg::kOpenId);
        }
        ASSERT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(doc.G_VALUE, 3.0f);
        EXPECT_EQ(text(*inpaint, 1052), QStringLiteral("3.000000"));
        EXPECT_EQ(pos(*inpaint, 1053), 20);
    }
    // With the matte the histogram exists, and the highlights page shows it.
    ASSERT_TRUE(doc.histogramReady);
    EXPECT_EQ(text(*highlights, 1065), fmt(doc.autoThreshold));
    EXPECT_EQ(text(*highlights, 1072), fmt(doc.maxLuminance));
    // No project supplied a level here, so the level shown is the automatic threshold, unlike the
    // stored 0.9 in the test above.
    EXPECT_EQ(text(*highlights, 1073), fmt(doc.autoThreshold));
}

}  // namespace
