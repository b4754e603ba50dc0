// The texture page driven as a user would: start state, the four sliders
// with their texts, the live preview and how slider bursts collapse, the
// mode buttons, loading a texture (also a file the reader rejects), the
// colour dialog and the two check boxes. One test, run on request, times a
// slider move on a 12-megapixel picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/png_file.h"
#include "page_scene.h"
#include "tonemap/display_layout.h"
#include "ui/controls.h"
#include "ui/preview_scheduler.h"
#include "ui/texture_dlg.h"
#include "ui_test_support.h"

namespace {

// The scene functions below have this size built in: the disc is centred on (24, 16), the middle
// of a 48 x 32 picture.
constexpr int kW = 48;
constexpr int kH = 32;

// Integer arithmetic with a strict bound: (35, 16) gives 121 and is inside, (36, 16) gives 144 and
// is outside.
bool insideDisc(int x, int y) { return (x - 24) * (x - 24) + (y - 16) * (y - 16) < 12 * 12; }
// Uses the same centre and radius as insideDisc, so the bright ball and the matte cover the same
// pixels. The ball reaches 3.1 at its centre; the background ramp goes from 0.05 to 0.99.
float ballScene(int x, int y) {
    const double r2 = ((x - 24) * (x - 24) + (y - 16) * (y - 16)) / 144.0;
    if (r2 < 1.0) return float(0.1 + 3.0 * std::sqrt(1.0 - r2));
    return float(0.05 + 0.02 * x);  // a background with something to show through
}

// File dialogs from the scripted queue; colour answers from their own queue,
// recording the colour each dialog opened with.
class Dialogs : public ScriptedDialogs {
public:
    std::deque<std::optional<RgbColor>> colorAnswers;
    std::vector<RgbColor> colorInitials;
    std::optional<RgbColor> chooseColor(QWidget*, RgbColor initial) override {
        colorInitials.push_back(initial);
        // An empty queue acts as Cancel, like an explicit nullopt in it, so a test that queues
        // nothing gets a cancelled dialog instead of a failure.
        if (colorAnswers.empty()) return std::nullopt;
        std::optional<RgbColor> a = colorAnswers.front();
        colorAnswers.pop_front();
        return a;
    }
};

bool samePixels(const ByteImage& a, const ByteImage& b) {
    // Compares raw memory, which relies on a pixel being three bytes without padding. Two empty
    // pictures of the same size count as equal and are settled before memcmp, so no pointer of an
    // empty picture reaches it.
    return a.sameSize(b) && (a.empty() || std::memcmp(a.pixels(), b.pixels(), a.size() * 3) == 0);
}

QString labelText(const Dialog& d, int id) {
    // A missing label yields a text that matches no expectation, so the failure names the problem
    // instead of ending in a null dereference.
    auto* l = d.controlAs<QLabel>(id);
    return l ? l->text() : QStringLiteral("<no label>");
}

// Drives a real texture page on the shared document. A test prepares the document first and then
// calls openPage, because the page takes its start state from the document while it is created.
class TexturePageTest : public ::testing::Test {
protected:
    static EditDocument& d() { return theDocument(); }
    void SetUp() override {
        startFolder = QDir::currentPath();
        clearDocument();
        resetParameters();
    }
    // The page goes first, so that no live page looks at a document being cleared. Parameters are
    // reset on both sides of a test because the document is shared and would carry them over to
    // the next one.
    void TearDown() override {
        page.reset();
        QDir::setCurrent(startFolder);
        resetParameters();
        clearDocument();
    }
    // Sets the start values that the first test expects to find on the controls; changing one here
    // means changing the slider positions and texts checked there.
    static void resetParameters() {
        EditDocument& d = theDocument();
        d.TX_MODE = 1;
        d.SCALAR_S = 15.0f;
        d.SCALAR_F = 0.0f;
        d.SCALAR_TEX = 1.0f;
        d.TEX_SIZE = 1.0f;
        d.COLOR_B = d.COLOR_G = d.COLOR_R = 1.0f;
        d.BLACK_GLASS = d.PRE_HL = false;
        d.textureImage.clear();
        d.retextureImage.clear();
        d.retextureDisplay.clear();
    }
    // A small ball with its depth run, ready for re-texturing.
    static void putBall() {
        putScene(kW, kH, ballScene, insideDisc);
        // A failed ASSERT leaves this helper alone, not the test that called it.
        ASSERT_TRUE(theDocument().runDepth());
    }
    void openPage() {
        page = std::make_unique<CTextureDlg>();
        page->ensureCreated();  // controls exist before the window shows
        page->show();
        // Painting starts once the window is exposed, and the tests count paints and grab the
        // frame, so they must not begin earlier.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        frame = page->controlAs<PictureFrame>(1040);
        ASSERT_NE(frame, nullptr);
    }
    void click(int id) {
        auto* b = page->controlAs<QAbstractButton>(id);
        ASSERT_NE(b, nullptr) << id;
        // A real mouse click on the common button base class, so the same helper serves push
        // buttons, radio buttons and check boxes.
        QTest::mouseClick(b, Qt::LeftButton);
    }
    Trackbar* slider(int id) const { return page->controlAs<Trackbar>(id); }
    // Waits for the scheduled preview, as the event loop would run it.
    void settle() {
        // Returns at once when nothing is pending. The limit of five rounds keeps a preview that
        // schedules itself again and again from hanging the test.
        for (int i = 0; i < 5 && page->previewScheduler->pending(); ++i) QApplication::processEvents();
    }
    // Frame pixels that differ from the picture drawn at its own size, upright.
    static int pixelsOff(PictureFrame* f, const ByteImage& picture) {
        const QImage grab = grabFrame(f);
        PicturePlacement p;
        placePicture(f->width(), f->height(), picture.width, picture.height, p);
        // A scaled picture cannot be compared pixel by pixel. The result -1 differs from the
        // expected 0, so this case fails instead of passing unnoticed.
        if (p.dw != picture.width || p.dh != picture.height) return -1;
        int off = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                // Pixels are stored blue, green, red, hence c[2] goes in as the red argument. The
                // offsets x0 and y0 take the picture's position inside the frame into account.
                const ColorB c = picture.at(x, y);
                if (grab.pixel(p.x0 + x, p.y0 + y) != qRgb(c[2], c[1], c[0])) ++off;
            }
        return off;
    }
    std::string writeTexture(const char* name, const ByteImage& picture) {
        const std::string path = QDir::temp().filePath(QString::fromLatin1(name)).toStdString();
        EXPECT_TRUE(writeBmp(picture, path.c_str()));
        return path;
    }

    QString startFolder;
    Dialogs dialogs;
    std::unique_ptr<CTextureDlg> page;
    PictureFrame* frame = nullptr;
};

TEST_F(TexturePageTest, StartsFromTheDocumentsValues) {
    openPage();
    EXPECT_TRUE(page->isChecked(1041));
    EXPECT_FALSE(page->isChecked(1042));
    // Positions are the document's values scaled to 0..1000. Scalar S has a range of 250, so 15
    // gives 60; the texture size has a range of 2, so 1 gives 500; the remaining two have a range
    // of 1.
    const std::pair<int, int> sliders[] = {{1045, 60}, {1046, 0}, {1078, 1000}, {1079, 500}};
    for (auto [id, position] : sliders) {
        EXPECT_EQ(slider(id)->minimum(), 0) << id;
        EXPECT_EQ(slider(id)->maximum(), 1000) << id;
        EXPECT_EQ(slider(id)->pos(), position) << id;
    }
    EXPECT_EQ(labelText(*page, 1054), QStringLiteral("15.000000"));
    EXPECT_EQ(labelText(*page, 1055), QStringLiteral("0.000000"));
    EXPECT_FALSE(page->isChecked(1074));
    EXPECT_FALSE(page->isChecked(1075));
    for (float c : page->pickedColor) EXPECT_EQ(c, 1.0f);

    // Values of a project: External Texture, and positions truncated.
    page.reset();
    EditDocument& d = theDocument();
    d.TX_MODE = 0;
    // 2.6 of 250 is position 10.4, which is cut to 10.
    d.SCALAR_S = 2.6f;
    d.SCALAR_F = 0.5f;
    d.SCALAR_TEX = 0.0f;
    d.TEX_SIZE = 2.0f;
    d.BLACK_GLASS = true;  // the boxes do not follow the document
    openPage();
    EXPECT_TRUE(page->isChecked(1042));
    EXPECT_FALSE(page->isChecked(1041));
    EXPECT_EQ(slider(1045)->pos(), 10);
    EXPECT_EQ(slider(1046)->pos(), 500);
    EXPECT_EQ(slider(1078)->pos(), 0);
    EXPECT_EQ(slider(1079)->pos(), 1000);
    // The label shows the document's own 2.6, not the 2.5 that the truncated position 10 stands
    // for: opening the page must not round the value.
    EXPECT_EQ(labelText(*page, 1054), QStringLiteral("2.600000"));
    EXPECT_FALSE(page->isChecked(1074));
}

TEST_F(TexturePageTest, EverySliderMoveSetsAllFourParametersAndPreviews) {
    putBall();
    openPage();
    EditDocument& d = theDocument();
    struct Case {
        int id, position;
        float s, f, tex, size;
        const char* sText;
        const char* fText;
    };
    // Each row moves one slider; the others keep the positions of the rows
    // before it.
    const Case cases[] = {
        {1045, 1000, 250.0f, 0.0f, 1.0f, 1.0f, "250.000000", "0.000000"},
        {1045, 0, 0.0f, 0.0f, 1.0f, 1.0f, "0.000000", "0.000000"},
        {1046, 1000, 0.0f, 1.0f, 1.0f, 1.0f, "0.000000", "1.000000"},
        {1046, 300, 0.0f, 0.3f, 1.0f, 1.0f, "0.000000", "0.300000"},
        {1078, 0, 0.0f, 0.3f, 0.0f, 1.0f, "0.000000", "0.300000"},
        {1079, 1000, 0.0f, 0.3f, 0.0f, 2.0f, "0.000000", "0.300000"},
        {1079, 0, 0.0f, 0.3f, 0.0f, 0.0f, "0.000000", "0.300000"},
        {1045, 60, 15.0f, 0.3f, 0.0f, 0.0f, "15.000000", "0.300000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " at " << c.position);
        // Planted as a wrong value that no slider position in the table gives. Since each move
        // writes all four parameters from their sliders, it has to vanish even when another slider
        // moves.
        d.SCALAR_TEX = 0.77f;  // overwritten from its slider by any move
        const int paints = frame->paintCount();
        slider(c.id)->setValue(c.position);
        // Checked before settle, so the parameters and labels must change during the move itself;
        // only the picture waits for the scheduler. S is compared exactly because 250, 15 and 0
        // are exact in float, while 0.3 needs the tolerant comparison.
        EXPECT_EQ(d.SCALAR_S, c.s);
        EXPECT_FLOAT_EQ(d.SCALAR_F, c.f);
        EXPECT_FLOAT_EQ(d.SCALAR_TEX, c.tex);
        EXPECT_FLOAT_EQ(d.TEX_SIZE, c.size);
        EXPECT_EQ(labelText(*page, 1054), QString::fromLatin1(c.sText));
        EXPECT_EQ(labelText(*page, 1055), QString::fromLatin1(c.fText));
        settle();
        EXPECT_GT(frame->paintCount(), paints);  // the preview drew the new picture
        ASSERT_TRUE(d.retextureDisplay.sameSize(kW, kH));
        // Compares what is on the screen with the document's picture, so a preview that was
        // computed but not drawn, or drawn from older data, is noticed.
        EXPECT_EQ(pixelsOff(frame, d.retextureDisplay), 0);
    }
    // Scalar F at 1 keeps the object as it is: the preview shows the source.
    slider(1046)->setValue(1000);
    settle();
    const ColorF centre = d.retextureImage.at(24, 16);
    EXPECT_EQ(centre[2], d.sourceImage.at(24, 16)[2]);
}

TEST_F(TexturePageTest, BurstOfMovesRunsOnceAndEndsWithTheLastPositions) {
    putBall();
    openPage();
    // Runs whatever opening the page has scheduled, so the count taken next covers the burst
    // alone.
    settle();
    const int runsBefore = page->previewScheduler->runs();
    // Eleven moves of one slider and one of another, with no event processing in between, so all
    // twelve fall into a single pending preview.
    for (int p = 100; p <= 600; p += 50) slider(1045)->setValue(p);
    slider(1046)->setValue(250);
    settle();
    EXPECT_EQ(page->previewScheduler->runs(), runsBefore + 1);
    // A copy, because the direct retexture call below overwrites the document's picture.
    const ByteImage shown = theDocument().retextureDisplay;
    // The picture one run per move would have left.
    EditDocument& d = theDocument();
    // The last position of 600 gives 0.6 * 250 = 150, and 250 on the other slider gives 0.25.
    EXPECT_EQ(d.SCALAR_S, 150.0f);
    EXPECT_FLOAT_EQ(d.SCALAR_F, 0.25f);
    ASSERT_TRUE(d.retexture());
    EXPECT_TRUE(samePixels(shown, d.retextureDisplay));
    EXPECT_EQ(pixelsOff(frame, shown), 0);
}

TEST_F(TexturePageTest, ExternalTextureWithoutATextureAsksForOneFirst) {
    putBall();
    openPage();
    EditDocument& d = theDocument();
    // Buttons preview during the click, unlike slider moves, so the picture is read without
    // settle. It is kept as a copy to recognise it later.
    click(1041);
    const ByteImage transparent = d.retextureDisplay;
    ASSERT_FALSE(transparent.empty());

    click(1042);  // no answer: the dialog is cancelled
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = dialogs.fileRequests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.defaultExt, "bmp");
    EXPECT_EQ(r.initialName, ".bmp");
    EXPECT_EQ(r.filter, "High Dynamic Range Image|*.bmp;*.png;*.jpg;*.jpeg||");
    EXPECT_EQ(r.flags, unsigned(kHideReadOnly | kOverwritePrompt));
    // The mode changes although the dialog was cancelled, so the document can be in External
    // Texture mode without a texture.
    EXPECT_EQ(d.TX_MODE, 0);
    EXPECT_TRUE(d.textureImage.empty());
    // Nothing to wrap: the preview keeps the previous picture.
    EXPECT_TRUE(samePixels(d.retextureDisplay, transparent));
    EXPECT_TRUE(dialogs.messages.empty());

    // With a texture loaded the button switches without a dialog.
    ByteImage checker(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t v = ((x + y) % 2) ? 230 : 20;
            checker.at(x, y) = ColorB{{v, std::uint8_t(255 - v), 128}};
        }
    d.textureImage = toColorImage(checker);
    click(1041);
    click(1042);
    // Still the single request from the first click, since a loaded texture makes the dialog
    // unnecessary.
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(d.TX_MODE, 0);
    EXPECT_FALSE(samePixels(d.retextureDisplay, transparent));
    EXPECT_EQ(pixelsOff(frame, d.retextureDisplay), 0);
}

TEST_F(TexturePageTest, LoadTextureFillsTheTextureAndThumbnailAndKeepsItOnABadFile) {
    putBall();
    d().TX_MODE = 0;
    openPage();
    ByteImage picture(5, 3);  // a width that needs padded rows
    // Blue grows with x up to 160 and green with y up to 160, so each pixel is different and a
    // flipped row, shifted column or leftover padding byte shows up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) picture.at(x, y) = ColorB{{std::uint8_t(40 * x), std::uint8_t(80 * y), 200}};
    dialogs.fileAnswers.push_back(writeTexture("velmora-texture-page.bmp", picture));
    click(1039);
    // A reference, not a copy: it follows the document's texture through the clear and the reloads
    // below, so each later check sees the current content.
    const ColorImage& tex = d().textureImage;
    ASSERT_TRUE(tex.sameSize(5, 3));
    // Exact equality holds only if the loader multiplies by the same float, about 1/255. Replacing
    // that by a division could change the last bit and fail here.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(tex.at(x, y)[c], float(picture.at(x, y)[c]) * 0.003921569f);
    EXPECT_EQ(pixelsOff(page->controlAs<PictureFrame>(1043), picture), 0);
    ASSERT_FALSE(d().retextureDisplay.empty());  // previewed in External Texture mode
    EXPECT_EQ(pixelsOff(frame, d().retextureDisplay), 0);
    const ByteImage wrapped = d().retextureDisplay;

    // The same picture as a PNG gives the same texture and thumbnail.
    d().textureImage.clear();
    const std::string png = QDir::temp().filePath(QStringLiteral("velmora-texture-page.png")).toStdString();
    std::string error;
    ASSERT_TRUE(writePng(picture, png, error)) << error;
    dialogs.fileAnswers.push_back(png);
    click(1039);
    ASSERT_TRUE(tex.sameSize(5, 3));
    EXPECT_EQ(tex.at(4, 2)[0], 160.0f * 0.003921569f);
    EXPECT_EQ(pixelsOff(page->controlAs<PictureFrame>(1043), picture), 0);
    EXPECT_TRUE(samePixels(d().retextureDisplay, wrapped));
    // The file can go now because the texture is already in memory; the checks that follow work
    // without it.
    std::remove(png.c_str());

    // A file the reader rejects, and a cancelled dialog: the texture stays.
    const std::string bad = QDir::temp().filePath(QStringLiteral("velmora-not-a-bitmap.bmp")).toStdString();
    std::ofstream(bad) << "this is text, not a picture";
    dialogs.fileAnswers.push_back(bad);
    click(1039);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Can not open this file!\nThe file is not bitmap file.\n" + bad);
    // The queue is empty now, so this dialog is cancelled. It must add no message and, like the
    // rejected file before it, leave texture, preview and thumbnail alone.
    click(1039);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    ASSERT_TRUE(tex.sameSize(5, 3));
    EXPECT_EQ(tex.at(4, 2)[0], 160.0f * 0.003921569f);
    EXPECT_TRUE(samePixels(d().retextureDisplay, wrapped));
    EXPECT_EQ(pixelsOff(page->controlAs<PictureFrame>(1043), picture), 0);
}

TEST_F(TexturePageTest, ColourDialogStartsWhiteThenAtTheLastChoice) {
    putBall();
    EditDocument& doc = d();
    // Three values unlike white, so a dialog that opened with the document's colour instead of the
    // page's own would be caught below.
    doc.COLOR_B = 0.2f;  // as a project may have left them
    doc.COLOR_G = 0.4f;
    doc.COLOR_R = 0.6f;
    openPage();
    // RgbColor lists red, green, blue, while the document keeps the channels in separate members.
    // Three different numbers make a mix-up visible: 10 must end in COLOR_R as about 0.039 and 255
    // in COLOR_B as exactly 1.
    dialogs.colorAnswers.push_back(RgbColor{10, 128, 255});
    click(1044);
    ASSERT_EQ(dialogs.colorInitials.size(), 1u);
    EXPECT_EQ(dialogs.colorInitials[0].red, 255);
    EXPECT_EQ(dialogs.colorInitials[0].green, 255);
    EXPECT_EQ(dialogs.colorInitials[0].blue, 255);
    EXPECT_EQ(doc.COLOR_R, 10.0f * 0.003921568859368563f);
    EXPECT_EQ(doc.COLOR_G, 128.0f * 0.003921568859368563f);
    EXPECT_EQ(doc.COLOR_B, 1.0f);
    ASSERT_FALSE(doc.retextureDisplay.empty());
    EXPECT_EQ(pixelsOff(frame, doc.retextureDisplay), 0);

    // Cancel changes nothing but previews all the same.
    doc.retextureDisplay.clear();
    click(1044);
    ASSERT_EQ(dialogs.colorInitials.size(), 2u);
    EXPECT_EQ(dialogs.colorInitials[1].red, 10);
    EXPECT_EQ(dialogs.colorInitials[1].green, 128);
    EXPECT_EQ(dialogs.colorInitials[1].blue, 255);
    EXPECT_EQ(doc.COLOR_R, 10.0f * 0.003921568859368563f);
    EXPECT_FALSE(doc.retextureDisplay.empty());
}

TEST_F(TexturePageTest, CheckBoxesInvertThePagesFlagsAndCopyThem) {
    putBall();
    EditDocument& doc = d();
    doc.BLACK_GLASS = true;  // set by a project: the first click writes true again
    doc.PRE_HL = true;
    openPage();
    // Pairs each box with the document flag it controls, so one loop covers both boxes.
    const std::pair<int, bool EditDocument::*> boxes[] = {{1074, &EditDocument::BLACK_GLASS},
                                                          {1075, &EditDocument::PRE_HL}};
    for (auto [id, flag] : boxes) {
        // The page's own flag starts false and becomes true, then is copied. Had the click
        // inverted the document's flag, which is already true, it would be false now.
        click(id);
        EXPECT_TRUE(doc.*flag) << id;
        // Cleared between the clicks, so a picture afterwards proves that the second click made a
        // preview.
        doc.retextureDisplay.clear();
        click(id);
        EXPECT_FALSE(doc.*flag) << id;
        EXPECT_FALSE(doc.retextureDisplay.empty()) << id;  // previewed
    }
    EXPECT_FALSE(page->darkGlass);
    EXPECT_FALSE(page->preserveHighlights);
}

TEST_F(TexturePageTest, FocusPreviews) {
    putBall();
    openPage();
    // Throws away any picture made while opening, so the one expected below has to come from the
    // focus change.
    d().retextureDisplay.clear();
    page->activateWindow();
    // A widget gets keyboard focus only in an active window, so setFocus before this point might
    // not deliver the event the test is about.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    page->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(d().retextureDisplay.empty());
    EXPECT_EQ(pixelsOff(frame, d().retextureDisplay), 0);
}

// Slider move to redrawn picture on a 4000 x 3000 picture. Run with
// VELMORA_MEASURE_12MP=1; prints the times.
TEST_F(TexturePageTest, SliderToPictureTimeOnTwelveMegapixels) {
    // Any value of the variable runs the measurement, since it is only tested for being set.
    if (!std::getenv("VELMORA_MEASURE_12MP")) GTEST_SKIP() << "set VELMORA_MEASURE_12MP=1 to measure";
    constexpr int w = 4000;
    constexpr int h = 3000;
    EditDocument& doc = d();
    doc.reset();
    doc.sourceImage = ColorImage(w, h);
    doc.matte = ByteImage(w, h);
    doc.gradientImage = ColorImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.05f + 0.9f * float((x * 7 + y * 3) % 1000) / 1000.0f;
            doc.sourceImage.at(x, y) = ColorF{{v, 0.5f * v, 0.25f + v}};
            const int dx = x - w / 2;
            const int dy = y - h / 2;
            // A disc with a radius of 1200 pixels. The largest sum of squares, 2000 * 2000 + 1500
            // * 1500 = 6.25 million, fits easily in an int.
            const bool in = dx * dx + dy * dy < 1200 * 1200;
            doc.matte.at(x, y) = in ? ColorB{{255, 255, 255}} : ColorB{};
            // The gradient is written directly, with both slopes between -1 and 1 across the disc,
            // and together with DO_DEPTH below it stands in for a depth run, which this test does
            // not make.
            if (in) doc.gradientImage.at(x, y) = ColorF{{0.0f, float(dy) / 1200.0f, float(dx) / 1200.0f}};
        }
    doc.sourceLuminance = luminance(doc.sourceImage);
    doc.DO_DEPTH = true;
    ASSERT_TRUE(doc.inpaint());
    openPage();
    // The preview that opening may have scheduled runs now and does not count towards the first
    // measured move.
    settle();

    for (int mode : {1, 0}) {
        // The texture and mode are set in the document directly, so neither a button nor a file
        // dialog is involved; the next slider move picks them up.
        if (mode == 0) doc.textureImage = ColorImage(512, 512);
        doc.TX_MODE = mode;
        double total = 0.0;
        double worst = 0.0;
        const int moves = 5;
        for (int i = 0; i < moves; ++i) {
            const int paintsBefore = frame->paintCount();
            QElapsedTimer timer;
            timer.start();
            // Positions 100 to 180 in steps of 20, so each move really changes the value, also the
            // first of the second mode, which goes from 180 back to 100. An unchanged value would
            // cause no preview and the wait below would run to its 20-second limit.
            slider(1045)->setValue(100 + 20 * i);
            while (frame->paintCount() == paintsBefore && timer.elapsed() < 20000) QApplication::processEvents();
            // Tells a repaint from a timeout before the time is added, so a limit that was hit
            // does not end up in the average.
            ASSERT_GT(frame->paintCount(), paintsBefore);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
        }
        std::printf("12 MP %s: slider move to redrawn picture %.1f ms on average, %.1f ms at worst\n",
                    mode == 1 ? "Transparency" : "External Texture", total / moves, worst);
        EXPECT_FALSE(doc.retextureDisplay.empty());
    }
}

}  // namespace
