// The depth page driven as a user would: slider start positions, "Default",
// the slider-to-parameter mapping on Apply, the "Depth" picture drawn, the
// "Use gross" switch, and Apply without a usable matte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/edit_document.h"
#include "page_scene.h"
#include "tonemap/display_layout.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/window_messages.h"
#include "ui_test_support.h"

namespace {

// The scene is kept smaller than the depth page's frame so that the picture is drawn at its own
// size, which framePixelsOff needs.
constexpr int kW = 48;
constexpr int kH = 32;

// The matte of the test scene: a disc around the picture's centre (24, 16). The strict comparison
// lets it span x 12 to 36 and y 4 to 28, so the corners stay outside. The radius must agree with
// the 169 = 13 * 13 in ballLuminance.
bool insideDisc(int x, int y) { return (x - 24) * (x - 24) + (y - 16) * (y - 16) < 13 * 13; }

// A shaded ball: bright in the middle, darker toward its rim.
float ballLuminance(int x, int y) {
    // Squared distance from the centre scaled so that 1 is the rim. The centre gets 0.05 + 2 =
    // 2.05; twelve pixels away r2 is 144 / 169, the root is 5 / 13 and the luminance about 0.82.
    // Outside the disc it is a flat 0.3.
    const double r2 = ((x - 24) * (x - 24) + (y - 16) * (y - 16)) / 169.0;
    return r2 < 1.0 ? float(0.05 + 2.0 * std::sqrt(1.0 - r2)) : 0.3f;
}

// Shows the depth page alone, without the main window, on a cleared global document. The estimator
// is reset before and after each test so that values stored by Apply do not reach the next one.
class DepthPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearDocument();
        theDocument().depthEstimator = DepthEstimator{};
        page = std::make_unique<CDepthGradDlg>();
        page->ensureCreated();  // controls exist before the window shows
        page->show();
        // The tests click buttons and grab pixels, so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        frame = page->controlAs<PictureFrame>(1035);
        ASSERT_NE(frame, nullptr);
        // The colour a frame shows while nothing has been drawn in it; the blank check compares
        // against it.
        background = page->palette().color(QPalette::Window).rgb();
    }
    void TearDown() override {
        page.reset();
        theDocument().depthEstimator = DepthEstimator{};
        clearDocument();
    }
    void click(int id) {
        auto* b = page->controlAs<QAbstractButton>(id);
        // A failed ASSERT leaves this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    Trackbar* slider(int id) const { return page->controlAs<Trackbar>(id); }
    // Moves the sliders without storing anything: the estimator takes the values when Apply is
    // clicked.
    void setSliders(int response, int spatial, int intensity, int reshape) {
        slider(1040)->setValue(response);
        slider(1039)->setValue(spatial);
        slider(1038)->setValue(intensity);
        slider(1037)->setValue(reshape);
    }
    // Pixels of the frame that differ from the "Depth" picture drawn at its
    // own size, upright.
    int framePixelsOff(const ByteImage& picture) const {
        const QImage grab = grabFrame(frame);
        PicturePlacement p;
        // Asks the layout code where the picture lies in the frame, so the comparison starts at
        // the same corner as the drawing.
        placePicture(frame->width(), frame->height(), picture.width, picture.height, p);
        // A scaled picture has no pixel-for-pixel match. -1 makes the caller's comparison with 0
        // fail instead of counting resampled pixels.
        if (p.dw != picture.width) return -1;
        int off = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const ColorB c = picture.at(x, y);
                // The picture stores blue first and qRgb takes red first, hence the reversed
                // indices.
                if (grab.pixel(p.x0 + x, p.y0 + y) != qRgb(c[2], c[1], c[0])) ++off;
            }
        return off;
    }

    std::unique_ptr<CDepthGradDlg> page;
    // Owned by the page, so it dangles once the page is reset.
    PictureFrame* frame = nullptr;
    QRgb background = 0;
};

TEST_F(DepthPageTest, StartsAtTheDefaultPositionsAndDefaultRestoresThem) {
    struct Case {
        int id, minimum, maximum, start;
    };
    // Slider id, range and start position: response, spatial, intensity, reshape.
    const Case cases[] = {{1040, 0, 100, 73}, {1039, 0, 100, 40}, {1038, 0, 100, 10}, {1037, 0, 6, 3}};
    for (const Case& c : cases) {
        ASSERT_NE(slider(c.id), nullptr) << c.id;
        EXPECT_EQ(slider(c.id)->minimum(), c.minimum) << c.id;
        EXPECT_EQ(slider(c.id)->maximum(), c.maximum) << c.id;
        EXPECT_EQ(slider(c.id)->pos(), c.start) << c.id;
    }
    EXPECT_FALSE(page->isChecked(1081));
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));

    // Each value differs from its start position, so a slider that "Default" forgets is noticed.
    setSliders(5, 6, 7, 1);
    click(1036);
    for (const Case& c : cases) EXPECT_EQ(slider(c.id)->pos(), c.start) << c.id;
    // "Default" moves the sliders only: the estimator keeps its values.
    const DepthEstimator& e = theDocument().depthEstimator;
    // Had the slider positions been stored, the spatial variance would be 0.0041 and the
    // iterations 3, so these values show that neither the moves nor "Default" reached the
    // estimator.
    EXPECT_EQ(e.responseExponent, 0.73f);
    EXPECT_EQ(e.spatialVariance, 0.004f);
    EXPECT_EQ(e.intensityVariance, 0.1f);
    EXPECT_EQ(e.reshapeIterations, 1);
    EXPECT_FALSE(theDocument().DO_DEPTH);
}

TEST_F(DepthPageTest, ApplyMapsTheSlidersAndShowsTheDepthPicture) {
    putScene(kW, kH, ballLuminance, insideDisc);
    struct Case {
        int response, spatial, intensity, reshape;
        float exponent, spatialVariance, intensityVariance;
    };
    // Response is position / 100. Spatial is (position + 1) * 0.0001, so 40 gives 0.0041 and 0
    // still gives 0.0001. Intensity is position / 100 plus 0.00001, so 10 gives 0.10001. Reshape
    // is taken as it is.
    const Case cases[] = {
        {73, 40, 10, 3, 0.73f, 0.0041f, 0.10001f},
        {0, 0, 0, 0, 0.0f, 0.0001f, 0.00001f},  // never a spatial width of 0
        {100, 100, 100, 6, 1.0f, 0.0101f, 1.00001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        EditDocument& doc = theDocument();
        // Clears the last pass's result and flag, so each Apply has to produce both again.
        doc.depthDisplay.clear();
        doc.DO_DEPTH = false;
        setSliders(c.response, c.spatial, c.intensity, c.reshape);
        click(1034);
        const DepthEstimator& e = doc.depthEstimator;
        EXPECT_FLOAT_EQ(e.responseExponent, c.exponent);
        EXPECT_FLOAT_EQ(e.spatialVariance, c.spatialVariance);
        EXPECT_FLOAT_EQ(e.intensityVariance, c.intensityVariance);
        EXPECT_EQ(e.reshapeIterations, c.reshape);
        EXPECT_TRUE(doc.DO_DEPTH);
        // Stops here on a wrong size, because the pixel comparison would make no sense.
        ASSERT_TRUE(doc.depthDisplay.sameSize(kW, kH));
        EXPECT_EQ(framePixelsOff(doc.depthDisplay), 0);
    }
    // The defaults give a grey ball on black: something to see.
    setSliders(73, 40, 10, 3);
    click(1034);
    const ByteImage& shown = theDocument().depthDisplay;
    EXPECT_GT(shown.at(24, 16)[0], 0);
    EXPECT_EQ(shown.at(0, 0)[0], 0);
}

TEST_F(DepthPageTest, UseGrossInvertsTheFlagAndSelectsTheGlossLuminance) {
    putScene(kW, kH, ballLuminance, insideDisc);
    EditDocument& doc = theDocument();
    click(1034);
    // A copy to compare with, since later clicks on Apply redraw the document's picture.
    const ByteImage fromSource = doc.depthDisplay;

    // The flag is inverted whatever the box shows.
    doc.USE_GROSS = true;
    click(1081);
    EXPECT_FALSE(doc.USE_GROSS);
    click(1081);
    EXPECT_TRUE(doc.USE_GROSS);

    // A flat gloss luminance gives a flat response: the ball loses its shading.
    doc.glossLuminance = GrayImage(kW, kH);
    for (std::size_t i = 0; i < doc.glossLuminance.size(); ++i) doc.glossLuminance[i] = 1.0f;
    doc.DO_GROSS = false;  // without a gloss edit the source is used
    // USE_GROSS is set here but DO_GROSS is not, and the picture must equal the first one byte for
    // byte, at three bytes per pixel.
    click(1034);
    EXPECT_EQ(std::memcmp(doc.depthDisplay.pixels(), fromSource.pixels(), fromSource.size() * 3), 0);
    doc.DO_GROSS = true;
    click(1034);
    // Both points lie in the disc. In the source their luminances are 2.05 and about 1.95; with
    // the flat gloss luminance they must come out equal.
    EXPECT_EQ(doc.depthDisplay.at(24, 16)[0], doc.depthDisplay.at(20, 16)[0]);
    EXPECT_NE(std::memcmp(doc.depthDisplay.pixels(), fromSource.pixels(), fromSource.size() * 3), 0);
}

// "Exact filter" sets DEPTH_EXACT from its own state and shows the value a
// project brought in.
TEST_F(DepthPageTest, ExactFilterBoxSetsTheFlagAndShowsAProjectsValue) {
    EditDocument& doc = theDocument();
    auto* box = page->controlAs<QCheckBox>(CDepthGradDlg::kExactFilterId);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Exact filter"));
    EXPECT_FALSE(box->isChecked());
    click(CDepthGradDlg::kExactFilterId);
    EXPECT_TRUE(doc.depthEstimator.exactFilter);
    click(CDepthGradDlg::kExactFilterId);
    EXPECT_FALSE(doc.depthEstimator.exactFilter);

    doc.depthEstimator.exactFilter = true;  // as an opened project leaves it
    // The page learns of a change made directly in the document through this message; 0 is its
    // expected result.
    EXPECT_EQ(sendMessage(page.get(), kReloadUiDataMessage, 0, 0), 0);
    EXPECT_TRUE(box->isChecked());
    // The reload checked the box, so this click clears it, and the flag follows the box's new
    // state.
    click(CDepthGradDlg::kExactFilterId);
    EXPECT_FALSE(doc.depthEstimator.exactFilter);
}

TEST_F(DepthPageTest, ApplyWithoutAMatteOfThePictureSizeDoesNothing) {
    putScene(kW, kH, ballLuminance, insideDisc);
    EditDocument& doc = theDocument();
    click(1034);
    // The checks below need a good result that a refused Apply could spoil.
    ASSERT_TRUE(doc.DO_DEPTH);
    const ByteImage before = doc.depthDisplay;

    // Positions that differ from the first run, so parameters stored by a refused Apply would
    // show: 5 iterations instead of 3.
    setSliders(20, 20, 20, 5);
    const ByteImage wrongSize(kW - 1, kH);
    // No matte at all, then one that is a single column too narrow.
    for (const ByteImage& matte : {ByteImage(), wrongSize}) {
        doc.matte = matte;
        click(1034);
        EXPECT_TRUE(doc.DO_DEPTH);
        EXPECT_EQ(doc.depthEstimator.reshapeIterations, 3);
        EXPECT_FLOAT_EQ(doc.depthEstimator.responseExponent, 0.73f);
        ASSERT_TRUE(doc.depthDisplay.sameSize(before));
        EXPECT_EQ(std::memcmp(doc.depthDisplay.pixels(), before.pixels(), before.size() * 3), 0);
        // Forces a new drawing, so the check covers what the page draws now and not pixels left
        // over from before.
        page->redraw();
        EXPECT_EQ(framePixelsOff(before), 0);
    }
}

}  // namespace
