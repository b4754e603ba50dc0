// The BRDF replacement page: its template and slider start positions, the
// slider-to-parameter mapping at both ends, Apply with and without the
// stages it needs, and the colour dialog behind "Set Color".
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <deque>
#include <memory>

#include "core/edit_document.h"
#include "ui/brdf_dlg.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "ui/window_messages.h"
#include "ui_test_support.h"

namespace {

// Answers the colour dialog from a queue (empty: cancel) and records the
// colour it was opened with and its owner.
class ColorDialogs : public ScriptedDialogs {
public:
    // An entry of nullopt scripts a cancel, with the same result as an empty queue; answers are
    // used up front first.
    std::deque<std::optional<RgbColor>> colorAnswers;
    std::vector<RgbColor> initialColors;
    std::vector<QWidget*> owners;
    // Every opening is recorded before the queue is looked at, so cancelled openings count in
    // initialColors and owners too.
    std::optional<RgbColor> chooseColor(QWidget* owner, RgbColor initial) override {
        initialColors.push_back(initial);
        owners.push_back(owner);
        if (colorAnswers.empty()) return std::nullopt;
        std::optional<RgbColor> a = colorAnswers.front();
        colorAnswers.pop_front();
        return a;
    }
};

// Compares bit for bit, with no tolerance. The size test must come first: it keeps memcmp from
// reading past the end of a smaller picture.
bool samePixels(const ColorImage& a, const ColorImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorF)) == 0;
}

class BrdfPageTest : public ::testing::Test {
protected:
    // The document is cleared before the window opens, so the page takes its start values from an
    // empty edit. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        clearDocument();
        window.reset(openMainWindow());
        // The cast gives null when the page at index 3 is of another class, so a changed tab order
        // stops the test here.
        page = dynamic_cast<CBrdfDlg*>(window->tabs->pages[3]);
        ASSERT_NE(page, nullptr);
        window->tabs->showPageByTemplate(CBrdfDlg::kTemplateId);
        frame = page->controlAs<PictureFrame>(1066);
        ASSERT_NE(frame, nullptr);
        // The page's own window colour is what frameIsBlank takes as an empty frame.
        background = page->palette().color(QPalette::Window).rgb();
    }
    // The window goes first, so no page is alive when the document is emptied.
    void TearDown() override {
        window.reset();
        clearDocument();
    }
    Trackbar* slider(int id) const { return page->controlAs<Trackbar>(id); }
    void click(int id) { QTest::mouseClick(page->controlAs<QPushButton>(id), Qt::LeftButton); }
    // A small object with depth and inpainting marked done: normals tilted
    // away from the centre, lights drawn from the picture itself.
    void prepareScene() {
        EditDocument& doc = theDocument();
        const int w = 48, h = 32;
        doc.sourceImage.resize(w, h);
        doc.matte = solidPicture(w, h, 0, 0, 0);
        doc.normalImage.resize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Channel 0 rises from 0.2 to 0.67 across the picture and channel 2 falls from 0.9
                // to 0.28 down it, so all values stay positive and differ from place to place.
                doc.sourceImage.at(x, y) = ColorF{{0.2f + 0.01f * x, 0.5f, 0.9f - 0.02f * y}};
                const float dx = x - 23.5f, dy = y - 15.5f;
                // The object is a disc of radius 12 around the middle of the 48 by 32 picture.
                // Only channel 2 of the matte is set, the one the tint test reads back.
                if (dx * dx + dy * dy < 12.0f * 12.0f) doc.matte.at(x, y)[2] = 255;
                // 400 is 20 squared, so dividing (20, dy, dx) by len gives a unit vector. Beside
                // the centre, with dx and dy 0.5, len is about 20.01 and z about 0.999.
                const float len = std::sqrt(dx * dx + dy * dy + 400.0f);
                doc.normalImage.at(x, y) = ColorF{{20.0f / len, dy / len, dx / len}};  // z, y, x
            }
        doc.brdfModel.sampleLights(doc.sourceImage);
        // The flags are set by hand: Apply needs them to render, and no depth or inpainting stage
        // runs here.
        doc.DO_INPAINT = true;
        doc.DO_DEPTH = true;
    }

    ColorDialogs dialogs;
    // Owns the page and the frame; the two plain pointers below are borrowed from it and dangle
    // once it is reset.
    std::unique_ptr<MainDialog> window;
    CBrdfDlg* page = nullptr;
    PictureFrame* frame = nullptr;
    QRgb background = 0;
};

// Positions are compared as exact integers, so rounding in place of truncation would show up as 83
// and 290.
TEST_F(BrdfPageTest, StartsWithTruncatedSinglePrecisionPositions) {
    struct Case {
        int id;
        const char* label;
        int minimum, maximum, position;
    };
    // 0.29f * 1000 and 0.083f * 1000 fall just short of 290 and 83.
    const Case cases[] = {{1076, "View Distance:", 0, 1000, 300},
                          {1077, "Rho S:", 0, 1000, 82},
                          {1078, "Rho D:", 0, 1000, 289},
                          {1079, "RMS:", 1, 1000, 410}};
    QStringList labels;
    for (QLabel* l : page->findChildren<QLabel*>()) labels << l->text();
    for (const Case& c : cases) {
        Trackbar* t = slider(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->minimum(), c.minimum) << c.id;
        EXPECT_EQ(t->maximum(), c.maximum) << c.id;
        EXPECT_EQ(t->pos(), c.position) << c.id;
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.label))) << c.label;
    }
    EXPECT_EQ(page->controlAs<QPushButton>(1067)->text(), QStringLiteral("Set Color"));
    EXPECT_EQ(page->controlAs<QPushButton>(1068)->text(), QStringLiteral("Apply"));
    // The template rectangle is in dialog units and the page converts it to pixels. Only the
    // corner must match; the frame's size is merely held inside the page.
    const QRect placed = page->toPixels(DlgRect{168, 7, 192, 144});
    EXPECT_EQ(frame->pos(), placed.topLeft());
    EXPECT_TRUE(page->rect().contains(frame->geometry()));
    // Every control is on the visible part of the page.
    for (int id : {1067, 1068, 1076, 1077, 1078, 1079})
        EXPECT_TRUE(page->rect().contains(page->control(id)->geometry())) << id;
    EXPECT_EQ(page->gainColor, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));
}

TEST_F(BrdfPageTest, ApplyWithoutStagesSetsParametersAndDrawsNothing) {
    // A reference, so the checks after the second Apply see the new values.
    const BrdfModel& m = theDocument().brdfModel;
    click(1068);
    // Apply reads the slider, not the start value: position 289 times 0.001 gives 0.289, so the
    // truncated part of 0.29 is lost.
    EXPECT_EQ(m.BRDF_RHOD, 0.289f);
    EXPECT_EQ(m.BRDF_RHOS, 0.082f);
    EXPECT_EQ(m.BRDF_RMS, 0.082f);  // 410 * 0.0002
    EXPECT_EQ(m.BRDF_GAIN_R, 1.0f);
    EXPECT_EQ(m.BRDF_GAIN_G, 1.0f);
    EXPECT_EQ(m.BRDF_GAIN_B, 1.0f);
    // The distance is 300 plus the position, here 300 + 300.
    EXPECT_EQ(page->viewDistance, 600.0f);
    EXPECT_FALSE(theDocument().DO_BRDF);
    EXPECT_TRUE(theDocument().brdfDisplay.empty());
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));

    // Moving a slider alone changes nothing.
    slider(1078)->setValue(700);
    EXPECT_EQ(m.BRDF_RHOD, 0.289f);

    // A refused render keeps the previous picture on show.
    theDocument().brdfDisplay = solidPicture(30, 20, 10, 20, 200);
    click(1068);
    EXPECT_EQ(m.BRDF_RHOD, 0.7f);
    EXPECT_EQ(theDocument().brdfDisplay.width, 30);
    EXPECT_FALSE(frameIsBlank(grabFrame(frame), background));
}

TEST_F(BrdfPageTest, SliderEndsMapToTheParameterRanges) {
    struct Case {
        Qt::Key key;
        float viewDistance, rhoS, rhoD, rms;
    };
    // Rho S and Rho D are the position times 0.001, RMS the position times 0.0002. The RMS slider
    // starts at 1, so its low end is 0.0002 and never zero; at 1000 it gives 0.2.
    const Case cases[] = {{Qt::Key_Home, 300.0f, 0.0f, 0.0f, 0.0002f}, {Qt::Key_End, 1300.0f, 1.0f, 1.0f, 0.2f}};
    for (const Case& c : cases) {
        for (int id : {1076, 1077, 1078, 1079}) QTest::keyClick(slider(id), c.key);
        click(1068);
        const BrdfModel& m = theDocument().brdfModel;
        EXPECT_EQ(page->viewDistance, c.viewDistance);
        EXPECT_EQ(m.BRDF_RHOS, c.rhoS);
        EXPECT_EQ(m.BRDF_RHOD, c.rhoD);
        EXPECT_EQ(m.BRDF_RMS, c.rms);
        EXPECT_EQ(page->rhoS, c.rhoS);
        EXPECT_EQ(page->rhoD, c.rhoD);
        EXPECT_EQ(page->rms, c.rms);
    }
}

TEST_F(BrdfPageTest, ApplyRendersWithTheSliderValuesAndShowsThePicture) {
    prepareScene();
    EditDocument& doc = theDocument();
    slider(1076)->setValue(150);  // view distance 450
    click(1068);
    ASSERT_TRUE(doc.DO_BRDF);
    ASSERT_EQ(doc.brdfDisplay.width, 48);
    // A copy, because the renders below write over brdfImage.
    const ColorImage shown = doc.brdfImage;
    const QImage grab = grabFrame(frame);
    EXPECT_FALSE(frameIsBlank(grab, background));

    // The same render by hand, at the distance the slider gives and at another.
    ASSERT_TRUE(doc.renderBrdf(450.0f));
    EXPECT_TRUE(samePixels(doc.brdfImage, shown));
    // A second distance must change the picture, or the match above would prove nothing about the
    // slider.
    ASSERT_TRUE(doc.renderBrdf(1200.0f));
    EXPECT_FALSE(samePixels(doc.brdfImage, shown));
}

TEST_F(BrdfPageTest, SetColorTintsTheDiffusePartAndCancelStillApplies) {
    prepareScene();
    EditDocument& doc = theDocument();
    QTest::keyClick(slider(1077), Qt::Key_Home);  // Rho S 0: diffuse only
    dialogs.colorAnswers.push_back(RgbColor{255, 0, 0});
    // Set Color also applies: the model's gains and the render below are checked with no click on
    // Apply.
    click(1067);
    ASSERT_EQ(dialogs.initialColors.size(), 1u);
    // The dialog opens with the current gains as bytes: 1.0 becomes 255.
    EXPECT_EQ(dialogs.initialColors[0].red, 255);
    EXPECT_EQ(dialogs.initialColors[0].green, 255);
    EXPECT_EQ(dialogs.initialColors[0].blue, 255);
    EXPECT_EQ(dialogs.owners[0], nullptr);
    EXPECT_EQ(page->gainColor, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(doc.brdfModel.BRDF_GAIN_R, 1.0f);
    EXPECT_EQ(doc.brdfModel.BRDF_GAIN_G, 0.0f);
    EXPECT_EQ(doc.brdfModel.BRDF_GAIN_B, 0.0f);
    ASSERT_TRUE(doc.DO_BRDF);
    int lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            if (doc.matte.at(x, y)[2] == 0) continue;
            const ColorF& c = doc.brdfImage.at(x, y);
            // Pixels are stored blue, green, red, so zero green and blue gains must leave channels
            // 0 and 1 at exactly zero.
            EXPECT_EQ(c[0], 0.0f);
            EXPECT_EQ(c[1], 0.0f);
            // Lit pixels are counted, not demanded one by one, as some of the object may face away
            // from the lights; the count only rules out an all-black picture.
            lit += c[2] > 0.0f ? 1 : 0;
        }
    EXPECT_GT(lit, 0);

    // A mid grey goes through the dialog and back unchanged.
    dialogs.colorAnswers.push_back(RgbColor{128, 64, 1});
    click(1067);
    // Written as a product with 1/255, since a division could differ in the last bit and the
    // comparison is exact.
    EXPECT_EQ(page->gainColor[0], 128.0f * (1.0f / 255.0f));
    dialogs.colorAnswers.push_back(std::nullopt);
    slider(1078)->setValue(500);
    click(1067);  // cancelled: same colour, but the sliders are applied
    ASSERT_EQ(dialogs.initialColors.size(), 3u);
    // The gains kept from the second answer turn back into the same bytes, so repeated openings do
    // not drift.
    EXPECT_EQ(dialogs.initialColors[2].red, 128);
    EXPECT_EQ(dialogs.initialColors[2].green, 64);
    EXPECT_EQ(dialogs.initialColors[2].blue, 1);
    EXPECT_EQ(page->gainColor[1], 64.0f * (1.0f / 255.0f));
    EXPECT_EQ(doc.brdfModel.BRDF_RHOD, 0.5f);
}

TEST_F(BrdfPageTest, ReloadShowsTheModelsValuesAndApplyGivesThemBack) {
    EditDocument& doc = theDocument();
    // The order is Rho D, Rho S, RMS. They come back as positions 900, 123 and 0.1 / 0.0002 = 500;
    // the distance gives 1250 - 300 = 950.
    doc.brdfModel.setReflectance(0.9f, 0.123f, 0.1f);
    doc.brdfModel.setGains(0.2f, 0.4f, 0.6f);
    doc.brdfModel.VIEW_DISTANCE = 1250.0f;
    // Moved but not applied, to show that a reload replaces a waiting position with the model's
    // value.
    slider(1076)->setValue(100);
    window->tabs->broadcastReload();
    EXPECT_EQ(slider(1078)->pos(), 900);
    EXPECT_EQ(slider(1077)->pos(), 123);
    EXPECT_EQ(slider(1079)->pos(), 500);
    EXPECT_EQ(slider(1076)->pos(), 950);
    EXPECT_EQ(page->gainColor, (std::array<float, 3>{0.2f, 0.4f, 0.6f}));
    click(1068);
    // The reflectances passed through whole slider positions, so a last-bit difference is allowed;
    // the gains skip the sliders and must match exactly.
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_RHOD, 0.9f);
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_RHOS, 0.123f);
    EXPECT_FLOAT_EQ(doc.brdfModel.BRDF_RMS, 0.1f);
    EXPECT_EQ(doc.brdfModel.BRDF_GAIN_G, 0.4f);
}

}  // namespace
