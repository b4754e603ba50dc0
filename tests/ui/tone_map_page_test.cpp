// The "Ton Mapping" page driven as a user would: its sliders and value
// texts, the key and white they set, the pictures the window then shows,
// "Default", and the values a project brings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "tonemap/display_layout.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/picture_drawing.h"
#include "ui/preview_scheduler.h"
#include "ui/tab_strip.h"
#include "ui/tone_map_dlg.h"
#include "ui_test_support.h"

namespace {

const std::string kData = VELMORA_DATA_DIR;

// The size check comes first, so memcmp never reads past the end of a smaller picture.
bool sameBytes(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

// Several passes, because handling one event may post another. It waits for no timer that is still
// running; a test that needs time to go by uses QTest::qWait instead.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class ToneMapPageTest : public ::testing::Test {
protected:
    // The document is put to its defaults before the window opens, so the page starts from 0.36
    // and 3.0 and not from what an earlier test left behind. A failed ASSERT here skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        resetDocument();
        window.reset(openMainWindow());
        page = dynamic_cast<CToneMapDlg*>(window->tabs->pages[0]);
        ASSERT_NE(page, nullptr);
        window->tabs->showPageByTemplate(CToneMapDlg::kTemplateId);
        view = window->pictureView();
        ASSERT_NE(view, nullptr);
    }
    // The window goes first, so no page or view is left while the document under it is emptied.
    // The project record is shared by the whole process and is changed by opening a project, so it
    // is reset too.
    void TearDown() override {
        window.reset();
        resetDocument();
        theProjectRecord() = ProjectRecord{};
    }
    static void resetDocument() {
        clearDocument();
        theDocument().TM_A = kDefaultToneKey;
        theDocument().TM_LW = kDefaultToneWhite;
    }
    // A small scene, shown 1:1 in the main window, with its background
    // filled in: a bright box on a ramp.
    static void putScene(EditDocument& doc) {
        constexpr int w = 60, h = 40;
        doc.sourceImage = ColorImage(w, h);
        doc.matte = ByteImage(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= 20 && x < 35 && y >= 10 && y < 25;
                // The ramp runs from 0.05 at x = 0 to 5.95 at x = 59, so the box at 9.0 is
                // brighter than all of it. The unequal channel factors below keep the scene from
                // being plain grey.
                const float v = inside ? 9.0f : 0.05f + 0.1f * float(x);
                doc.sourceImage.at(x, y) = ColorF{{v * 0.8f, v, v * 1.2f}};
                const std::uint8_t m = inside ? 255 : 0;
                doc.matte.at(x, y) = ColorB{{m, m, m}};
            }
        // The pixels were written directly, without loadSource, so the luminance and the display
        // picture have to be made here. The display uses the key and white the document holds at
        // this moment.
        doc.sourceLuminance = luminance(doc.sourceImage);
        doc.renderSourceDisplay();
        EXPECT_TRUE(doc.inpaint());
    }
    static void loadScene() { putScene(theDocument()); }
    // What a document with this key and white shows for the scene.
    static std::unique_ptr<EditDocument> reference(float key, float white) {
        // A document apart from theDocument(), so the expected pictures do not pass through the
        // page. Key and white must be set before putScene, which renders with them.
        auto doc = std::make_unique<EditDocument>();
        doc->TM_A = key;
        doc->TM_LW = white;
        putScene(*doc);
        return doc;
    }
    QString text(int id) const { return page->controlAs<QLabel>(id)->text(); }
    // Pixels of the main window's view that differ from the picture.
    int framePixelsOff(const ByteImage& picture) const { return viewPixelsOff(view, picture); }

    // Declared before the window and so destroyed after it: the scripted answers stay installed as
    // long as a window could ask for one.
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    // Both pointers belong to the window and are dangling once TearDown has reset it.
    CToneMapDlg* page = nullptr;
    PictureView* view = nullptr;
};

TEST_F(ToneMapPageTest, SlidersShowTheDefaultsWithTheirValues) {
    EXPECT_EQ(page->keySlider, page->controlAs<Trackbar>(CToneMapDlg::kKeySliderId));
    EXPECT_EQ(page->whiteSlider, page->controlAs<Trackbar>(CToneMapDlg::kWhiteSliderId));
    EXPECT_EQ(page->keySlider->minimum(), 1);
    EXPECT_EQ(page->keySlider->maximum(), 100);
    EXPECT_EQ(page->whiteSlider->minimum(), 5);
    EXPECT_EQ(page->whiteSlider->maximum(), 200);
    // Key positions count hundredths and white positions tenths: 36 is 0.36 and 30 is 3.0.
    EXPECT_EQ(page->keySlider->pos(), 36);
    EXPECT_EQ(page->whiteSlider->pos(), 30);
    EXPECT_EQ(text(CToneMapDlg::kKeyValueId), QStringLiteral("0.360000"));
    EXPECT_EQ(text(CToneMapDlg::kWhiteValueId), QStringLiteral("3.000000"));
    // The template's controls stay where they were.
    EXPECT_EQ(page->toPixels(DlgRect{31, 34, 100, 15}), page->keySlider->geometry());
    EXPECT_EQ(page->toPixels(DlgRect{31, 62, 100, 15}), page->whiteSlider->geometry());
    EXPECT_EQ(page->controlAs<QPushButton>(CToneMapDlg::kApplyId)->text(), QStringLiteral("Apply"));
    EXPECT_EQ(page->controlAs<QPushButton>(CToneMapDlg::kDefaultId)->text(), QStringLiteral("Default"));
}

TEST_F(ToneMapPageTest, EveryPositionMapsToAValueThatMapsBack) {
    // Compared exactly, not within a tolerance: a slider at its start position must give the very
    // float the document starts with, or "Default" could not restore the same bytes.
    EXPECT_EQ(CToneMapDlg::keyAt(36), kDefaultToneKey);
    EXPECT_EQ(CToneMapDlg::whiteAt(30), kDefaultToneWhite);
    for (int p = CToneMapDlg::kKeyFirst; p <= CToneMapDlg::kKeyLast; ++p)
        EXPECT_EQ(CToneMapDlg::keyPosition(CToneMapDlg::keyAt(p)), p);
    for (int p = CToneMapDlg::kWhiteFirst; p <= CToneMapDlg::kWhiteLast; ++p)
        EXPECT_EQ(CToneMapDlg::whitePosition(CToneMapDlg::whiteAt(p)), p);
    // Values from elsewhere land on the nearest end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A key of 0 lies below the first position. NaN compares false with every number, so an
    // ordinary range check can let it through; it has to end at the first position as well.
    EXPECT_EQ(CToneMapDlg::keyPosition(0.0f), 1);
    EXPECT_EQ(CToneMapDlg::keyPosition(nan), 1);
    EXPECT_EQ(CToneMapDlg::keyPosition(5.0f), 100);
    EXPECT_EQ(CToneMapDlg::whitePosition(0.01f), 5);
    // Ten times this value is far outside the range of int, so it has to be limited before it is
    // converted to a position.
    EXPECT_EQ(CToneMapDlg::whitePosition(1e30f), 200);
}

TEST_F(ToneMapPageTest, SlidersChangeTheDocumentAndEveryShownPicture) {
    loadScene();
    // putScene changes the document without telling the window, so the view has to be redrawn
    // before its pixels are compared.
    window->redraw();
    EditDocument& doc = theDocument();
    // A copy, since the moves below render into sourceDisplay again.
    const ByteImage before = doc.sourceDisplay;
    EXPECT_EQ(framePixelsOff(before), 0);

    page->keySlider->setValue(60);
    EXPECT_EQ(doc.TM_A, 0.6f);
    EXPECT_EQ(text(CToneMapDlg::kKeyValueId), QStringLiteral("0.600000"));
    page->whiteSlider->setValue(15);
    EXPECT_EQ(doc.TM_LW, 1.5f);
    EXPECT_EQ(text(CToneMapDlg::kWhiteValueId), QStringLiteral("1.500000"));

    // The two moves render once, on the next pass of the event loop, and
    // the main window shows the new picture.
    const int runsBefore = page->preview->runs();
    settle();
    EXPECT_EQ(page->preview->runs(), runsBefore + 1);
    const auto want = reference(0.6f, 1.5f);
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, want->sourceDisplay));
    EXPECT_TRUE(sameBytes(doc.inpaintedDisplay, want->inpaintedDisplay));
    // Guards the two comparisons above: they would mean little if the new key and white gave the
    // old picture.
    EXPECT_FALSE(sameBytes(doc.sourceDisplay, before));
    EXPECT_EQ(framePixelsOff(doc.sourceDisplay), 0);

    // "Default" brings back the starting picture byte for byte.
    QTest::mouseClick(page->controlAs<QPushButton>(CToneMapDlg::kDefaultId), Qt::LeftButton);
    EXPECT_EQ(doc.TM_A, kDefaultToneKey);
    EXPECT_EQ(doc.TM_LW, kDefaultToneWhite);
    EXPECT_EQ(page->keySlider->pos(), 36);
    EXPECT_EQ(page->whiteSlider->pos(), 30);
    EXPECT_EQ(text(CToneMapDlg::kKeyValueId), QStringLiteral("0.360000"));
    // There is no settle() after the click, so "Default" has to render before the click returns,
    // unlike a slider move.
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, before));
    EXPECT_EQ(framePixelsOff(before), 0);
}

TEST_F(ToneMapPageTest, ApplyRendersAtOnce) {
    loadScene();
    EditDocument& doc = theDocument();
    // A value the document got elsewhere, not yet shown.
    doc.TM_A = 0.25f;
    QTest::mouseClick(page->controlAs<QPushButton>(CToneMapDlg::kApplyId), Qt::LeftButton);
    EXPECT_FALSE(page->preview->pending());
    // Only the key was changed, so the white is still the default 3.0.
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, reference(0.25f, 3.0f)->sourceDisplay));
}

TEST_F(ToneMapPageTest, AMoveDuringASaveRendersOnlyAfterIt) {
    loadScene();
    EditDocument& doc = theDocument();
    const ByteImage before = doc.sourceDisplay;
    setPicturesBusy(true);  // as while the save worker runs
    page->keySlider->setValue(20);
    // Gives the waiting preview its chance to run; the picture must stay as it was because the
    // pictures are marked busy.
    settle();
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, before));
    setPicturesBusy(false);
    const auto want = reference(0.2f, 3.0f);
    // Polls for at most 50 waits of 20 ms, about a second, and stops as soon as the picture
    // matches. The check after the loop is still needed, since the loop also ends when time runs
    // out.
    for (int i = 0; i < 50 && !sameBytes(doc.sourceDisplay, want->sourceDisplay); ++i) QTest::qWait(20);
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, want->sourceDisplay));
}

TEST_F(ToneMapPageTest, AProjectsValuesShowAfterItOpensAndAnOldOneOpensAtTheDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The test works on copies, so the data folder stays untouched and the changed project can be
    // written next to the same pictures.
    for (const char* name : {"demo.prj", "scene.hdr", "matte.bmp"})
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "/") + name, dir.path() + "/" + name));
    const std::string old = (dir.path() + "/demo.prj").toStdString();
    // Binary mode keeps the "\r\n" line ends that the search below relies on.
    std::ifstream in(old, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string chosen = text.str();
    ASSERT_NE(chosen.find("\nTM_A 0\r\nTM_LW 0\r\n"), std::string::npos);  // as every older file has them
    // The 18 characters are the whole matched text: 1 for the leading newline, 6 + 2 for the first
    // line and 7 + 2 for the second. The leading newline ties the match to the start of a line.
    chosen.replace(chosen.find("\nTM_A 0\r\nTM_LW 0\r\n"), 18, "\nTM_A 0.5\r\nTM_LW 12.5\r\n");
    const std::string newer = (dir.path() + "/chosen.prj").toStdString();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the window opens it.
    std::ofstream(newer, std::ios::binary) << chosen;

    EditDocument& doc = theDocument();
    window->openProjectFile(newer);
    EXPECT_EQ(doc.TM_A, 0.5f);
    EXPECT_EQ(doc.TM_LW, 12.5f);
    EXPECT_EQ(page->keySlider->pos(), 50);
    EXPECT_EQ(page->whiteSlider->pos(), 125);
    // The local stream named text hides the fixture's text(), so the label is read directly.
    EXPECT_EQ(page->controlAs<QLabel>(CToneMapDlg::kWhiteValueId)->text(), QStringLiteral("12.500000"));
    auto want = std::make_unique<EditDocument>();
    want->TM_A = 0.5f;
    want->TM_LW = 12.5f;
    ASSERT_TRUE(want->loadSource((kData + "/scene.hdr").c_str()));
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, want->sourceDisplay));

    // Opened second on purpose: the document now holds 0.5 and 12.5, so the defaults can't be mere
    // leftovers. The file's zeros must become 0.36 and 3.0; zeros merely limited to the sliders'
    // ranges would show positions 1 and 5.
    window->openProjectFile(old);
    EXPECT_EQ(doc.TM_A, kDefaultToneKey);
    EXPECT_EQ(doc.TM_LW, kDefaultToneWhite);
    EXPECT_EQ(page->keySlider->pos(), 36);
    EXPECT_EQ(page->whiteSlider->pos(), 30);
    EXPECT_TRUE(dialogs.messages.empty());
    auto standard = std::make_unique<EditDocument>();
    ASSERT_TRUE(standard->loadSource((kData + "/scene.hdr").c_str()));
    EXPECT_TRUE(sameBytes(doc.sourceDisplay, standard->sourceDisplay));
}

}  // namespace
