// The Gross page: its controls filled from the document, the slider
// mappings, the stage run and the picture drawn after every event that
// runs it, "RELOAD_UI_DATA", the focus event and slider bursts.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/edit_document.h"
#include "ui/controls.h"
#include "ui/gross_dlg.h"
#include "ui/his_dlg.h"
#include "ui/main_dialog.h"
#include "ui/preview_scheduler.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

// A std::string, so that file names can be appended with +.
const std::string kData = VELMORA_DATA_DIR;
// Index of the Gross page both in the strip's list of pages and in its tab bar; reordering the
// tabs means changing it.
constexpr int kGrossTab = 4;

// Sizes are compared first, so memcmp never reads past the end of the smaller picture.
bool sameBytes(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

// Handling one event can post another: a slider move leads to a stage run, and the run to a
// repaint. Several rounds let such follow-ups arrive before a test counts runs or paints.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Drives the Gross page inside the real main window and checks it against a second document. The
// same scene is loaded into both, the stage is run by hand on the second one, and the two pictures
// are compared byte for byte.
class GrossPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearDocument();
        // Reset before the window opens, because the page fills its controls from these values.
        theDocument().glossParameters = GlossParameters{};
        window.reset(openMainWindow());
        // The cast gives null if another page stands at this index, and the next line then stops
        // the test.
        page = dynamic_cast<CGrossDlg*>(window->tabs->pages[kGrossTab]);
        ASSERT_NE(page, nullptr);
        frame = page->controlAs<PictureFrame>(1030);
        ASSERT_NE(frame, nullptr);
        background = page->palette().color(QPalette::Window).rgb();
    }
    void TearDown() override {
        // The observer is shared by all dialogs and may hold a pointer to this fixture, so it is
        // removed before anything is torn down.
        Dialog::setModalObserver(nullptr);
        window.reset();
        clearDocument();
        theDocument().glossParameters = GlossParameters{};
    }
    // The sample scene in the window's document and in a reference one.
    void loadScene() {
        // Fills both documents from the same files, so a difference between their pictures can
        // come only from the parameters or from how the page ran the stage.
        for (EditDocument* doc : {&theDocument(), reference.get()}) {
            ASSERT_TRUE(doc->loadSource((kData + "/scene.hdr").c_str()));
            ASSERT_TRUE(doc->loadMatte((kData + "/matte.bmp").c_str()));
        }
    }
    void showPage() {
        window->tabs->showPageByTemplate(CGrossDlg::kTemplateId);
        settle();
    }
    // The picture the stage gives for these parameters, run by hand.
    const ByteImage& expected(const GlossParameters& p) {
        // Works on the reference document, so the window's own document and run count stay
        // untouched. The returned picture is overwritten by the next call, so compare it before
        // calling again.
        reference->glossParameters = p;
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(reference->editGloss());
        return reference->glossDisplay;
    }
    Trackbar* slider(int id) const { return page->controlAs<Trackbar>(id); }
    QLineEdit* edit(int id) const { return page->controlAs<QLineEdit>(id); }
    void click(int id) { QTest::mouseClick(page->controlAs<QAbstractButton>(id), Qt::LeftButton); }
    GlossParameters& params() { return theDocument().glossParameters; }
    // Answers the next histogram picker: its slider to `position` (unless
    // -1), closed with `button`; the level it offered lands in `offered`.
    void answerPicker(int position, int button) {
        pickerOpened = 0;
        // Has to be installed before the click that opens the picker: the click does not return
        // until the dialog has closed, so the answer must come from inside it.
        Dialog::setModalObserver([this, position, button](Dialog* d) {
            auto* picker = dynamic_cast<CHisDlg*>(d);
            ASSERT_NE(picker, nullptr);
            ++pickerOpened;
            if (position >= 0) picker->slider->setValue(position);
            // Read after the slider has moved and before the button closes the dialog, so it is
            // the level that OK would take.
            offered = picker->selectedValue();
            picker->controlAs<QPushButton>(button)->click();
        });
    }
    int pickerOpened = 0;
    float offered = 0.0f;

    ScriptedDialogs dialogs;
    // Never attached to a window; only loadScene and expected() use it.
    std::unique_ptr<EditDocument> reference = std::make_unique<EditDocument>();
    std::unique_ptr<MainDialog> window;
    CGrossDlg* page = nullptr;
    PictureFrame* frame = nullptr;
    QRgb background = 0;
};

TEST_F(GrossPageTest, ControlsStartFromTheDocumentDefaults) {
    QStringList labels;
    // The fixed captions are looked up by their text; only the controls the tests operate are
    // looked up by id.
    for (QLabel* l : page->findChildren<QLabel*>()) labels << l->text();
    for (const char* text : {"alpha:", "beta:", "Lmin:", "alpha", "beta"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    const std::pair<int, const char*> buttons[] = {{1022, "Default"}, {1023, "Apply"}, {1026, "Gross"},
                                                   {1027, "Specular"}, {1031, "use histogram"},
                                                   {1039, "Select Lmin..."}};
    for (const auto& [id, text] : buttons) {
        ASSERT_NE(page->controlAs<QAbstractButton>(id), nullptr) << id;
        EXPECT_EQ(page->controlAs<QAbstractButton>(id)->text(), QString::fromUtf8(text)) << id;
    }
    EXPECT_EQ(page->controlAs<QLabel>(1077)->text(), QStringLiteral("none"));
    for (int id : {1024, 1025}) {
        EXPECT_EQ(slider(id)->minimum(), 0);
        EXPECT_EQ(slider(id)->maximum(), 100);
    }
    // Parameter = (position + 1) * step, with steps of 0.001 for alpha and 0.01 for beta. Both
    // defaults are 0.05, so alpha starts at 49 and beta at 4.
    EXPECT_EQ(slider(1024)->pos(), 49);
    EXPECT_EQ(slider(1025)->pos(), 4);
    EXPECT_EQ(edit(1020)->text(), QStringLiteral("0.050000"));
    EXPECT_EQ(edit(1021)->text(), QStringLiteral("0.050000"));
    EXPECT_TRUE(page->isChecked(1026));
    EXPECT_FALSE(page->isChecked(1027));
    EXPECT_TRUE(page->isChecked(1031));
    EXPECT_FALSE(slider(1024)->isEnabled());  // Gross mode does not use alpha
    EXPECT_FALSE(edit(1020)->isEnabled());
    EXPECT_TRUE(slider(1025)->isEnabled());
    EXPECT_FALSE(theDocument().DO_GROSS);

    // On show every control lies on the part of the page the strip shows;
    // without a matte there is nothing to draw.
    showPage();
    // A control whose box reaches beyond the page's rectangle would be cut off on screen.
    for (int id : {1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1030, 1031, 1039, 1077})
        EXPECT_TRUE(page->rect().contains(page->control(id)->geometry())) << id;
    EXPECT_EQ(frame->pos(), page->toPixels(CGrossDlg::kFrameRect).topLeft());
    EXPECT_FALSE(theDocument().DO_GROSS);
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));
}

TEST_F(GrossPageTest, SliderMappingsAtBothEndsAndAtTheDefaults) {
    click(1027);  // Specular: the alpha slider takes input
    struct Case {
        int id;
        int position;
        float value;
        const char* text;
    };
    // Position 0 gives one step and not zero, and position 100 gives 101 steps: 0.001 to 0.101 for
    // alpha, 0.01 to 1.01 for beta.
    const Case cases[] = {
        {1024, 0, 0.001f, "0.001000"},   {1024, 49, 0.05f, "0.050000"},  {1024, 100, 0.101f, "0.101000"},
        {1025, 0, 0.01f, "0.010000"},    {1025, 100, 1.01f, "1.010000"},
        {1025, 4, 0.049999997f, "0.050000"},  // 5 * 0.01f is one step below 0.05f
    };
    for (const Case& c : cases) {
        // Positions 4 and 49 are reached from one step above, because a Qt slider sends no change
        // signal when it is set to the value it already has. The ends are set here directly, and
        // the Home or End key must then leave the slider there.
        slider(c.id)->setValue(c.position == 4 ? 5 : c.position == 49 ? 50 : c.position);  // a move first
        if (c.position == 0) QTest::keyClick(slider(c.id), Qt::Key_Home);
        else if (c.position == 100) QTest::keyClick(slider(c.id), Qt::Key_End);
        else slider(c.id)->setValue(c.position);
        ASSERT_EQ(slider(c.id)->pos(), c.position);
        const float v = c.id == 1024 ? params().GROSS_ALPHA : params().GROSS_BETA;
        // Exact comparison on purpose: EXPECT_FLOAT_EQ would accept 0.05f for 0.049999997f and
        // hide a change in how the product is computed.
        EXPECT_EQ(v, c.value) << c.id << " at " << c.position;
        EXPECT_EQ(edit(c.id == 1024 ? 1020 : 1021)->text().toStdString(), c.text);
    }
    // Parameter to position, truncated toward zero.
    EXPECT_EQ(CGrossDlg::alphaPosition(0.05f), 49);
    EXPECT_EQ(CGrossDlg::betaPosition(0.05f), 4);
    EXPECT_EQ(CGrossDlg::alphaPosition(0.101f), 100);
    EXPECT_EQ(CGrossDlg::betaPosition(1.01f), 99);  // 1.01f is a hair below 1.01
    EXPECT_EQ(CGrossDlg::alphaPosition(0.5f), 499);
    EXPECT_EQ(CGrossDlg::alphaPosition(0.0f), -1);
    EXPECT_EQ(CGrossDlg::alphaPosition(1.0e30f), 1000000);  // typed nonsense stays an int
}

// Walks through one session in which each step builds on the state the last one left, so the steps
// cannot be reordered. Each step must run the stage once, repaint the frame, and give the same
// picture as the reference document.
TEST_F(GrossPageTest, EveryEventThatRunsTheStageDrawsItsPicture) {
    loadScene();
    showPage();
    // Starts from the defaults and is changed step by step, so a parameter that a step should
    // leave alone is checked as well.
    GlossParameters want;  // what the page should have set, event by event
    struct Step {
        const char* name;
        std::function<void()> act;
        // Called after the action, because some expected values are computed from where the slider
        // has ended up.
        std::function<void()> expect;
    };
    const std::vector<Step> steps = {
        {"Specular", [&] { click(1027); },
         [&] {
             // Switching the mode reads the sliders again: beta at position 4 becomes 5 * 0.01f,
             // one float step below the 0.05f it held before.
             want.IS_GROSS = false;
             want.GROSS_BETA = 0.049999997f;  // taken from the beta slider at 4
         }},
        {"alpha slider", [&] { slider(1024)->setValue(79); }, [&] { want.GROSS_ALPHA = 80.0f * 0.001f; }},
        {"beta slider", [&] { QTest::keyClick(slider(1025), Qt::Key_PageUp); },
         [&] { want.GROSS_BETA = float(slider(1025)->pos() + 1) * 0.01f; }},
        {"Apply",
         [&] {
             // Typed values beyond the sliders' reach, whose maxima are 0.101 and 1.01, so they
             // can only have come from the edit boxes.
             edit(1020)->setText(QStringLiteral("0.7"));
             edit(1021)->setText(QStringLiteral("2.5"));
             click(1023);
         },
         [&] {
             want.GROSS_ALPHA = 0.7f;
             want.GROSS_BETA = 2.5f;
         }},
        {"Gross", [&] { click(1026); },
         [&] {
             // Apply did not move the sliders, so alpha is still at 79, and the mode button turns
             // that back into 80 * 0.001.
             want.IS_GROSS = true;
             want.GROSS_ALPHA = 80.0f * 0.001f;  // the typed values are lost to the sliders
             want.GROSS_BETA = float(slider(1025)->pos() + 1) * 0.01f;
         }},
        {"Default", [&] { click(1022); },
         [&] {
             want.GROSS_ALPHA = 0.05f;
             want.GROSS_BETA = 0.05f;
         }},
    };
    for (const Step& s : steps) {
        // Both counters are read before the action, since earlier steps have already raised them.
        const int runs = page->preview->runs();
        const int paints = frame->paintCount();
        s.act();
        settle();
        s.expect();
        // Exactly one run: a second would mean that the page's own updates of its controls trigger
        // the stage again.
        EXPECT_EQ(page->preview->runs(), runs + 1) << s.name;
        EXPECT_GT(frame->paintCount(), paints) << s.name;
        EXPECT_EQ(params().IS_GROSS, want.IS_GROSS) << s.name;
        EXPECT_EQ(params().GROSS_ALPHA, want.GROSS_ALPHA) << s.name;
        EXPECT_EQ(params().GROSS_BETA, want.GROSS_BETA) << s.name;
        EXPECT_TRUE(theDocument().DO_GROSS) << s.name;
        EXPECT_TRUE(sameBytes(theDocument().glossDisplay, expected(want))) << s.name;
        EXPECT_FALSE(frameIsBlank(grabFrame(frame), background)) << s.name;
    }
    // Default put the sliders and edits back as well.
    EXPECT_EQ(slider(1024)->pos(), 49);
    EXPECT_EQ(slider(1025)->pos(), 4);
    EXPECT_EQ(edit(1020)->text(), QStringLiteral("0.050000"));
    EXPECT_EQ(edit(1021)->text(), QStringLiteral("0.050000"));
}

TEST_F(GrossPageTest, ApplyReadsTheEditsAsNumbersAndLeavesTheSliders) {
    struct Case {
        const char* text;
        float value;
    };
    // The longest number at the front of the text counts: leading blanks are skipped, "2.5xyz"
    // gives 2.5 and "abc" gives 0. Nothing limits the value to the slider's range, so -0.01 is
    // stored as typed.
    const Case cases[] = {{"0.3", 0.3f}, {"  2.5xyz", 2.5f}, {"abc", 0.0f}, {"", 0.0f}, {"-1e-2", -0.01f}};
    for (const Case& c : cases) {
        edit(1020)->setText(QString::fromUtf8(c.text));
        edit(1021)->setText(QString::fromUtf8(c.text));
        click(1023);
        EXPECT_EQ(params().GROSS_ALPHA, c.value) << c.text;
        EXPECT_EQ(params().GROSS_BETA, c.value) << c.text;
        EXPECT_EQ(slider(1024)->pos(), 49);
        EXPECT_EQ(slider(1025)->pos(), 4);
    }
    // Without a matte the stage refuses: no picture, no message.
    settle();
    // The parameters are stored even so; only the stage run fails.
    EXPECT_FALSE(theDocument().DO_GROSS);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(GrossPageTest, ModeButtonsSwitchTheAlphaControlsAndStillReadTheSlider) {
    // Specular mode enables the alpha controls that the default Gross mode keeps disabled.
    click(1027);
    EXPECT_FALSE(params().IS_GROSS);
    EXPECT_TRUE(slider(1024)->isEnabled());
    EXPECT_TRUE(edit(1020)->isEnabled());
    slider(1024)->setValue(9);
    const float fromSlider = 10.0f * 0.001f;  // single-precision product, not 0.01f
    ASSERT_EQ(params().GROSS_ALPHA, fromSlider);
    // Makes the edit box and the slider disagree, 0.9 against 0.01, so the checks after the mode
    // change can tell which one was read.
    edit(1020)->setText(QStringLiteral("0.9"));
    click(1023);
    ASSERT_EQ(params().GROSS_ALPHA, 0.9f);

    click(1026);
    EXPECT_TRUE(params().IS_GROSS);
    EXPECT_TRUE(page->isChecked(1026));
    EXPECT_FALSE(page->isChecked(1027));
    EXPECT_FALSE(slider(1024)->isEnabled());
    EXPECT_FALSE(edit(1020)->isEnabled());
    EXPECT_EQ(params().GROSS_ALPHA, fromSlider);  // from the disabled slider, not the typed 0.9
    // The edit box is rewritten too, so the typed 0.9 is gone from the screen as well as from the
    // document.
    EXPECT_EQ(edit(1020)->text(), QStringLiteral("0.010000"));
}

TEST_F(GrossPageTest, UseHistogramTogglesWithoutRunningOncePicked) {
    loadScene();
    showPage();
    // A level other than -1 counts as already picked, so clearing the box must not open the
    // picker. No answer is scripted for one here.
    params().USR_DEF_LMIN = 0.4f;
    const int runs = page->preview->runs();
    click(1031);
    settle();
    EXPECT_FALSE(params().USE_HIS);
    EXPECT_FALSE(page->isChecked(1031));
    click(1031);
    settle();
    EXPECT_TRUE(params().USE_HIS);
    EXPECT_TRUE(page->isChecked(1031));
    // Two clicks and no new run: the flag is stored, but the picture is not recomputed for it.
    EXPECT_EQ(page->preview->runs(), runs);
}

TEST_F(GrossPageTest, ReloadFillsTheControlsWithoutRunning) {
    loadScene();
    showPage();
    // Taken after the page is shown, so a run caused by showing it is not counted against the
    // reload.
    const int runs = page->preview->runs();
    const bool doneBefore = theDocument().DO_GROSS;
    GlossParameters& p = params();
    p.GROSS_ALPHA = 0.5f;  // beyond the slider's range
    p.GROSS_BETA = 0.2f;
    p.IS_GROSS = false;
    p.USE_HIS = false;
    p.USR_DEF_LMIN = 0.7f;
    // Reaches the pages through the strip, as distinct from the message sent straight to this page
    // further down.
    window->tabs->broadcastReload();
    // 0.5 maps to position 499, which the slider cuts to its maximum, while the edit box shows the
    // full value. Beta 0.2 maps to 0.2 / 0.01 - 1 = 19.
    EXPECT_EQ(slider(1024)->pos(), 100);
    EXPECT_EQ(slider(1025)->pos(), 19);
    EXPECT_EQ(edit(1020)->text(), QStringLiteral("0.500000"));
    EXPECT_EQ(edit(1021)->text(), QStringLiteral("0.200000"));
    EXPECT_TRUE(page->isChecked(1027));
    EXPECT_FALSE(page->isChecked(1026));
    EXPECT_TRUE(slider(1024)->isEnabled());
    EXPECT_TRUE(edit(1020)->isEnabled());
    EXPECT_FALSE(page->isChecked(1031));
    EXPECT_EQ(page->controlAs<QLabel>(1077)->text(), QStringLiteral("0.700000"));
    // Moving the slider to 100 during the reload must not write 0.101 back into the document.
    EXPECT_EQ(p.GROSS_ALPHA, 0.5f);  // until a slider or mode button is used
    settle();
    EXPECT_EQ(page->preview->runs(), runs);
    EXPECT_EQ(theDocument().DO_GROSS, doneBefore);

    // Back in Gross mode the alpha controls are disabled again.
    p.IS_GROSS = true;
    EXPECT_EQ(sendMessage(page, kReloadUiDataMessage, 0, 0), 0);
    EXPECT_FALSE(slider(1024)->isEnabled());
    EXPECT_TRUE(page->isChecked(1026));
}

TEST_F(GrossPageTest, FocusArrivingFromOutsideRunsTheStageOnce) {
    loadScene();
    // Qt delivers focus changes only to the active window, so the test has to wait for activation
    // before it can count focus events.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTabBar* bar = window->tabs->tabBar();
    // A real click on the tab brings the focus along, unlike showPage(), which switches the page
    // from code.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(kGrossTab).center());
    ASSERT_EQ(window->tabs->currentPage, kGrossTab);
    settle();
    EXPECT_EQ(page->preview->runs(), 1);
    EXPECT_TRUE(theDocument().DO_GROSS);
    EXPECT_TRUE(sameBytes(theDocument().glossDisplay, expected(params())));
    EXPECT_FALSE(frameIsBlank(grabFrame(frame), background));
    // Fifteen more rounds of events, enough for a loop of focus, run and redraw to show itself in
    // the run count.
    for (int i = 0; i < 5; ++i) settle();
    EXPECT_EQ(page->preview->runs(), 1);  // drawing does not feed the focus back

    // Within the page the focus moves freely.
    QTest::mouseClick(edit(1021), Qt::LeftButton);
    settle();
    EXPECT_TRUE(edit(1021)->hasFocus());
    EXPECT_EQ(page->preview->runs(), 1);

    // From the strip back into the page.
    bar->setFocus();
    settle();
    QTest::mouseClick(edit(1021), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->preview->runs(), 2);
}

// Checks that moves arriving faster than the stage can run are merged, and that the merged run
// uses the final position.
TEST_F(GrossPageTest, BurstOfSliderMovesCollapsesIntoOneRunWithTheLastPosition) {
    loadScene();
    showPage();
    click(1027);
    settle();
    const int runs = page->preview->runs();
    // Posted and not sent, so that all twenty keys are waiting in the queue before the first is
    // handled. Each moves beta by one, from 4 to 24. Qt takes ownership of the posted events and
    // deletes them.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::postEvent(slider(1025), new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    settle();
    EXPECT_EQ(slider(1025)->pos(), 24);
    EXPECT_EQ(page->preview->runs(), runs + 1);
    GlossParameters want = params();
    // Position 24 gives (24 + 1) * 0.01 = 0.25; the other parameters stay as the page has them.
    want.GROSS_BETA = 0.25f;
    EXPECT_EQ(params().GROSS_BETA, want.GROSS_BETA);
    EXPECT_TRUE(sameBytes(theDocument().glossDisplay, expected(want)));
}

TEST_F(GrossPageTest, SelectLminTakesThePickedLevelOnOkAndRunsEitherWay) {
    loadScene();
    showPage();
    click(1027);
    settle();
    int runs = page->preview->runs();
    // Slider position 150 and OK; the observer records the level belonging to it in `offered`.
    answerPicker(150, kIdOk);
    click(1039);
    settle();
    ASSERT_EQ(pickerOpened, 1);
    EXPECT_EQ(params().USR_DEF_LMIN, offered);
    EXPECT_GT(offered, 0.0f);
    EXPECT_EQ(page->controlAs<QLabel>(1077)->text(), QString::asprintf("%f", double(offered)));
    EXPECT_TRUE(params().USE_HIS);  // picking does not clear the box
    // At least one more run, not exactly one: this test does not fix how many runs the dialog's
    // closing causes.
    EXPECT_GT(page->preview->runs(), runs);
    // While the box is set the automatic threshold still rules.
    EXPECT_TRUE(sameBytes(theDocument().glossDisplay, expected(params())));

    // Kept apart, because the next picker overwrites `offered`.
    const float picked = offered;
    runs = page->preview->runs();
    // A position different from the first, so that taking the level in spite of Cancel would
    // change the stored value.
    answerPicker(10, kIdCancel);
    click(1039);
    settle();
    EXPECT_EQ(pickerOpened, 1);
    EXPECT_NE(offered, picked);  // another level was on offer, but cancelled
    EXPECT_EQ(params().USR_DEF_LMIN, picked);
    EXPECT_EQ(page->controlAs<QLabel>(1077)->text(), QString::asprintf("%f", double(picked)));
    EXPECT_GT(page->preview->runs(), runs);
}

// With no level picked yet, clearing the box opens the picker at once. Cancelling it leaves the
// box clear and the level at -1, and the stage still runs.
TEST_F(GrossPageTest, ClearingUseHistogramBeforeAnyPickOpensThePicker) {
    loadScene();
    showPage();
    click(1027);
    settle();
    // -1 leaves the picker's slider where it opened.
    answerPicker(-1, kIdCancel);
    const int runs = page->preview->runs();
    click(1031);
    settle();
    EXPECT_EQ(pickerOpened, 1);
    EXPECT_FALSE(params().USE_HIS);
    EXPECT_EQ(params().USR_DEF_LMIN, -1.0f);
    EXPECT_EQ(page->controlAs<QLabel>(1077)->text(), QStringLiteral("none"));
    EXPECT_GT(page->preview->runs(), runs);
    // Specular with Lmin = -1: every object pixel is remapped.
    EXPECT_TRUE(sameBytes(theDocument().glossDisplay, expected(params())));
    // Shows that the check above means something: with the automatic threshold this scene gives a
    // different picture, so the page cannot have used that threshold.
    GlossParameters automatic = params();
    automatic.USE_HIS = true;
    EXPECT_FALSE(sameBytes(theDocument().glossDisplay, expected(automatic)));
}

// A 12-megapixel picture: the time from a slider move to the redrawn frame.
TEST_F(GrossPageTest, SliderMoveToRedrawnPictureOnTwelveMegapixels) {
    EditDocument& doc = theDocument();
    const int w = 4000, h = 3000;
    doc.sourceImage.resize(w, h);
    doc.matte.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distances are scaled by a radius of 1200 pixels around the centre (2000, 1500), so
            // r2 below 1 marks the object.
            const float dx = (x - 2000) / 1200.0f, dy = (y - 1500) / 1200.0f;
            const float r2 = dx * dx + dy * dy;
            // A narrow highlight on a dim body: 4.2 at the centre, but only about 0.6 halfway to
            // the rim, where 0.75 to the eighth power is about 0.1. The background is a flat 0.3.
            const float shade = r2 < 1.0f ? 0.2f + 4.0f * std::pow(std::max(0.0f, 1.0f - r2), 8.0f) : 0.3f;
            doc.sourceImage.at(x, y) = ColorF{{shade * 0.8f, shade * 0.9f, shade}};
            doc.matte.at(x, y) = ColorB{{0, 0, std::uint8_t(r2 < 1.0f ? 255 : 0)}};
        }
    // The pictures were filled by hand and not loaded, so the luminance and the histogram have to
    // be prepared here before the page runs the stage.
    doc.sourceLuminance = luminance(doc.sourceImage);
    ASSERT_TRUE(doc.computeHistogram());
    showPage();
    click(1027);
    settle();
    // Without a working stage the loop below would time repaints that show no gloss picture.
    ASSERT_TRUE(doc.DO_GROSS);

    std::vector<double> ms;
    for (int i = 0; i < 6; ++i) {
        const int paints = frame->paintCount();
        QElapsedTimer timer;
        timer.start();
        // Alternates between alpha and beta, so both sliders are timed. Alpha takes keys only
        // because Specular mode was chosen above.
        QTest::keyClick(slider(i % 2 ? 1025 : 1024), Qt::Key_Right);
        while (frame->paintCount() == paints && timer.elapsed() < 30000) QCoreApplication::processEvents();
        // The loop before this stops at the first repaint or after 30 seconds; the check that
        // follows tells the two apart.
        ms.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        ASSERT_GT(frame->paintCount(), paints);
    }
    // Sorted so that the first is the best and the last the worst. With six times, index 3 is the
    // upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("slider move to redrawn gloss picture, 4000 x 3000: median %.1f ms, best %.1f ms, worst %.1f ms\n",
                ms[ms.size() / 2], ms.front(), ms.back());
    // Stored as whole milliseconds in the test report. No time limit is checked: the test fails
    // only if the picture is not redrawn.
    RecordProperty("median_ms", int(ms[ms.size() / 2]));
    // The document is global and would carry these large buffers through the tests that follow, so
    // they are released here.
    doc.reset();
    doc.sourceImage.clear();
    doc.sourceLuminance.clear();
    doc.glossLuminance.clear();
    doc.displayLuminance.clear();
    doc.displayScratch.clear();
}

}  // namespace
