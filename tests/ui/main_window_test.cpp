// The main window driven as a user would: start state, Open Image, the
// display selector, the tab strip, the About entry and the drawing itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "tonemap/display_layout.h"
#include "ui/about_dialog.h"
#include "ui/controls.h"
#include "ui/depth_grad_dlg.h"
#include "ui/gross_dlg.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "tonemap/view_geometry.h"
#include "ui/picture_drawing.h"
#include "ui/result_pictures.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

// Also compared as text with the record's source path, so the record must keep the path exactly as
// the file dialog returned it.
const std::string kScene = std::string(VELMORA_DATA_DIR) + "/scene.hdr";

class MainWindowTest : public ::testing::Test {
protected:
    // The document is emptied before the window is built, so each test starts with no picture left
    // by an earlier one.
    void SetUp() override {
        startFolder = QDir::currentPath();
        clearDocument();
        window.reset(openMainWindow());
        view = window->pictureView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(window->control(MainDialog::kViewId), view);
        // The colour around and behind pictures, read from the live palette so that the pixel
        // checks don't depend on the desktop theme.
        background = view->viewport()->palette().color(QPalette::Window).rgb();
    }
    void TearDown() override {
        QDir::setCurrent(startFolder);  // file dialogs move it
        window.reset();
        Dialog::setModalObserver(nullptr);
        clearDocument();
    }
    // A failed ASSERT leaves only this helper; the calling test runs on after it.
    void click(int id) {
        auto* button = window->controlAs<QPushButton>(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QImage grabShown() const { return grabView(view); }

    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    PictureView* view = nullptr;
    QRgb background = 0;
};

TEST_F(MainWindowTest, StartsOnSourceImageWithBlankFrameAndAlphaMapPage) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
    ASSERT_EQ(window->displaySelector->count(), kResultCount);
    for (int i = 0; i < kResultCount; ++i)
        EXPECT_EQ(window->displaySelector->itemText(i).toStdString(), kResultLabels[std::size_t(i)]);
    EXPECT_EQ(window->displaySelector->currentText(), QStringLiteral("Source Image"));
    EXPECT_EQ(window->selectedResult, 0);
    EXPECT_TRUE(frameIsBlank(grabShown(), background));
    EXPECT_TRUE(view->isFit());

    DIZAVizOrev* tabs = window->tabs;
    const char* labels[] = {"Ton Mapping", "Alpha Map", "Depth Gradient Normal", "BRDF replacement",
                            "Gross", "Inpainting", "Texture", "HighLights"};
    // Template ids don't follow the tab order: the page at index 1 has id 105 and the one at index
    // 7 has 109. Code that looks up pages must not mix index and id.
    const int templates[] = {103, 105, 110, 104, 106, 108, 107, 109};
    ASSERT_EQ(tabs->pageCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(tabs->tabBar()->tabText(i).toStdString(), labels[i]);
        EXPECT_EQ(tabs->templateIds[std::size_t(i)], templates[i]);
        EXPECT_EQ(tabs->pages[std::size_t(i)]->templateId(), templates[i]);
        EXPECT_EQ(tabs->pages[std::size_t(i)]->isVisible(), i == 1) << labels[i];
    }
    EXPECT_EQ(tabs->currentPage, 1);
    EXPECT_EQ(tabs->tabBar()->currentIndex(), 1);  // the strip highlights the visible page
}

TEST_F(MainWindowTest, PagesSitUnderTheTabRowInsideTheStripsPane) {
    DIZAVizOrev* tabs = window->tabs;
    for (const QSize size : {QSize(1280, 800), window->minimumSizeHint(), QSize(1900, 1000)}) {
        window->resize(size);
        // Lets pending resize and layout events run before the geometry is read.
        QTest::qWait(0);
        const QRect tab = tabs->tabRect(0);
        const int tabBottom = tab.top() + tab.height();
        // One row stays free under the tabs, and one at the bottom and right edges. With a tab
        // bottom of 22 in a strip 500 high, the page starts at 23 and is 476 high, so it ends
        // before row 499.
        for (Dialog* page : tabs->pages)
            EXPECT_EQ(page->geometry(), QRect(tab.left(), tabBottom + 1, tabs->width() - tab.left() - 1,
                                              tabs->height() - tabBottom - 2));
    }
}

TEST_F(MainWindowTest, OpenImageShowsTheSourcePictureFitted) {
    // Answers are queued before the click, because the file request is made and answered while the
    // click is being handled.
    dialogs.fileAnswers.push_back(kScene);
    click(1005);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = dialogs.fileRequests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.defaultExt, "hdr");
    EXPECT_EQ(r.initialName, ".hdr");
    EXPECT_EQ(r.filter, "High Dynamic Range Image|*.hdr;*.exr;*.pfm;*.tif;*.tiff||");
    EXPECT_EQ(r.flags, unsigned(kHideReadOnly | kOverwritePrompt));
    EXPECT_TRUE(dialogs.messages.empty());
    // Choosing a file moves the current folder to that file's folder.
    EXPECT_EQ(QDir::currentPath().toStdString(), QDir(VELMORA_DATA_DIR).absolutePath().toStdString());

    const ByteImage& shown = theDocument().sourceDisplay;
    ASSERT_FALSE(shown.empty());
    // Fitted as the picture frames place pictures, each device pixel one of
    // the picture's pixels picked without blending.
    EXPECT_TRUE(view->isFit());
    // The mapping counts device pixels while the viewport size is in logical ones: at a ratio of
    // 2, a viewport 800 wide gives 1600.
    const QSize dev = view->viewport()->size() * view->viewport()->devicePixelRatio();
    const ViewMapping fitted = fitMapping(dev.width(), dev.height(), shown.width, shown.height);
    EXPECT_EQ(view->mapping().x.origin, fitted.x.origin);
    EXPECT_EQ(view->mapping().y.extent(), fitted.y.extent());
    // Compares the drawn pixels with the picture itself, which the mapping checks alone would not
    // cover.
    EXPECT_EQ(viewPixelsOff(view, shown), 0);
    EXPECT_FALSE(frameIsBlank(grabShown(), background));
}

TEST_F(MainWindowTest, OpenImageFailureKeepsThePreviousPicture) {
    dialogs.fileAnswers.push_back(kScene);
    click(1005);
    ASSERT_FALSE(theDocument().sourceDisplay.empty());
    const std::int32_t width = theDocument().sourceImage.width;

    const std::string missing = QDir::tempPath().toStdString() + "/velmora-no-such-picture.hdr";
    dialogs.saveAnswers.push_back(SaveAnswer::Discard);  // the edit before is not kept
    dialogs.fileAnswers.push_back(missing);
    click(1005);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The message has the fixed text, the system's reason and the full path, each on its own line.
    EXPECT_EQ(dialogs.messages[0], "Can not open this file!\nNo such file or directory.\n" + missing);
    EXPECT_EQ(theDocument().sourceImage.width, width);
    // The record keeps the picture in use, so a save writes a working path.
    EXPECT_EQ(theProjectRecord().sourcePath, kScene);
    EXPECT_FALSE(frameIsBlank(grabShown(), background));

    // Cancelling changes nothing and shows nothing.
    click(1005);
    // Both queued answers are used up, so the last click gets no file name. The count is still the
    // one message from the failed open.
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(MainWindowTest, SelectorShowsEachResultAndBlankForMissingOnes) {
    EditDocument& doc = theDocument();
    // The order must match the selector's entries, since the loop index is used for both.
    ByteImage* members[] = {&doc.sourceDisplay, &doc.matte, &doc.depthDisplay, &doc.inpaintedDisplay,
                            &doc.glossDisplay, &doc.retextureDisplay, &doc.brdfDisplay};
    // Each result gets its own size and colour, so showing the wrong one fails. Result 2, for
    // example, is 56 by 38 with blue 60, green 200 and red 190.
    for (int i = 0; i < kResultCount; ++i)
        *members[i] = solidPicture(40 + 8 * i, 30 + 4 * i, std::uint8_t(30 * i), 200, std::uint8_t(250 - 30 * i));
    // Counting down makes each step a real change. Entry 0 is already selected at the start, and
    // Qt sends no change signal when the same index is set again.
    for (int i = kResultCount - 1; i >= 0; --i) {
        window->displaySelector->setCurrentIndex(i);  // as the user's choice in the list
        EXPECT_EQ(window->selectedResult, i);
        const QImage grab = grabShown();
        const ViewMapping m = view->mapping();
        // The mapping's origin and extent are in device pixels, as is the grab, so the centre
        // needs no further scaling.
        const int cx = int(m.x.origin + m.x.extent() / 2), cy = int(m.y.origin + m.y.extent() / 2);
        EXPECT_EQ(grab.pixel(cx, cy), qRgb(250 - 30 * i, 200, 30 * i)) << i;
        // Smaller than the view: drawn at its own size, centred.
        EXPECT_EQ(m.x.extent(), members[i]->width);
        // Origin plus extent is the first column past the picture, and origin minus one the last
        // column before it; both must show plain background.
        EXPECT_EQ(grab.pixel(int(m.x.origin + m.x.extent()), cy), background) << i;
        EXPECT_EQ(grab.pixel(int(m.x.origin - 1), cy), background) << i;
        EXPECT_EQ(viewPixelsOff(view, *members[i]), 0) << i;
    }
    // The selector stands at entry 0 after the loop, so choosing 2 is a change. The view must go
    // blank and not keep the picture shown before.
    doc.depthDisplay.clear();
    window->displaySelector->setCurrentIndex(2);
    EXPECT_TRUE(frameIsBlank(grabShown(), background));
}

TEST_F(MainWindowTest, PicturesAreShownUprightAndShrunkWithoutBlending) {
    // Columns alternate black and white, the top rows are red: a blended
    // shrink would give greys, a wrong flip would put red at the bottom.
    ByteImage picture(1001, 700);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            ColorB& c = picture.at(x, y);
            const std::uint8_t v = (x % 2) ? 255 : 0;
            c[0] = y < 20 ? 0 : v;
            c[1] = y < 20 ? 0 : v;
            c[2] = y < 20 ? 255 : v;
        }
    theDocument().sourceDisplay = picture;
    // Narrower than the 1001 columns of the picture, so fitting has to shrink it; the ASSERT_LT
    // below confirms that it did.
    window->resize(900, 700);
    // The document was changed directly, so the window has to be told to draw again.
    window->redraw();
    const QImage grab = grabShown();
    const ViewMapping m = view->mapping();
    const int x0 = int(m.x.origin), y0 = int(m.y.origin), dw = int(m.x.extent()), dh = int(m.y.extent());
    ASSERT_LT(dw, picture.width);
    // Sampled one row inside the edge. The red band is 20 of 700 rows, so at a drawn height of 350
    // it covers about 10 rows.
    EXPECT_EQ(grab.pixel(x0 + dw / 2, y0 + 1), qRgb(255, 0, 0));
    EXPECT_NE(grab.pixel(x0 + dw / 2, y0 + dh - 2), qRgb(255, 0, 0));
    int greys = 0;
    // Starting a quarter of the way down keeps clear of the red band, which ends within the first
    // three percent. Every seventh row is sampled, but each column of it, since blending across
    // the alternating columns would show there.
    for (int y = y0 + dh / 4; y < y0 + dh - 2; y += 7)
        for (int x = x0; x < x0 + dw; ++x) {
            const QRgb c = grab.pixel(x, y);
            if (c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255)) ++greys;
        }
    EXPECT_EQ(greys, 0);
}

TEST_F(MainWindowTest, HistogramStyleDrawingWithoutFlipPutsRowZeroAtTheBottom) {
    // Only row 0 is green, so the place of the green line on screen tells which way up the chart
    // was drawn.
    ByteImage chart = solidPicture(20, 10, 0, 0, 0);
    for (int x = 0; x < 20; ++x) chart.at(x, 0) = ColorB{{0, 255, 0}};
    // The cache and the flag are declared before the probe, which keeps pointers to them, so they
    // outlive it.
    DrawCache cache;
    bool drawn = false;
    // A small dialog with one frame filling it, whose paint handler calls drawPicture with the
    // last argument false. It reports the result through a pointer because painting happens inside
    // the event loop, not in a call made by the test.
    struct Probe : Dialog {
        Probe() : Dialog(0, 60, 40, QString(), templateFont(QStringLiteral("MS Sans Serif"), 9)) {}
        void buildTemplate() override { addFrame(7, {0, 0, 60, 40}); }
        void onPaintFrame(int) override { *drawn = drawPicture(controlAs<PictureFrame>(7), *chart, *cache, false); }
        const ByteImage* chart = nullptr;
        DrawCache* cache = nullptr;
        bool* drawn = nullptr;
    } probe;
    // All three pointers must be set before show(), as painting follows them without a null check.
    probe.chart = &chart;
    probe.cache = &cache;
    probe.drawn = &drawn;
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    auto* f = probe.controlAs<PictureFrame>(7);
    const QImage grab = grabFrame(f);
    EXPECT_TRUE(drawn);
    PicturePlacement p;
    placePicture(f->width(), f->height(), 20, 10, p);
    // The offset of dh - 1 is the frame picture's last row, where row 0 of the chart must land;
    // the black check after it covers the top.
    EXPECT_EQ(grab.pixel(p.x0 + 5, p.y0 + p.dh - 1), qRgb(0, 255, 0));
    EXPECT_EQ(grab.pixel(p.x0 + 5, p.y0), qRgb(0, 0, 0));
}

TEST_F(MainWindowTest, DoubleClickShowsTheDocumentAsItIsNow) {
    theDocument().sourceDisplay = solidPicture(30, 20, 10, 20, 30);
    window->redraw();
    // Replaced without a redraw, so the view may still hold the first picture until the double
    // click.
    theDocument().sourceDisplay = solidPicture(30, 20, 40, 50, 60);
    // The click lands on the window near its right edge, at half height, and not on the view.
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(window->width() - 10, window->height() / 2));
    // Byte 0 is blue: 40 in the new picture and 10 in the old one.
    EXPECT_EQ(view->readoutAt(QPointF(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0)).bytes[0], 40);
}

TEST_F(MainWindowTest, StrayKeysNeverEndTheWindow) {
    // On the window itself, on a page's slider, and after a popup was closed.
    window->tabs->showPageByTemplate(CDepthGradDlg::kTemplateId);
    auto* depth = dynamic_cast<CDepthGradDlg*>(window->tabs->currentPageDialog());
    ASSERT_NE(depth, nullptr);
    window->displaySelector->showPopup();
    window->displaySelector->hidePopup();
    // Each key goes to the window itself and to a child control, because a dialog can also receive
    // keys that its focused child leaves unhandled.
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(depth->responseSlider)})
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            // Focus is set again before each key, so an earlier key can't change where the next
            // one is handled.
            target->setFocus();
            QTest::keyClick(target, key);
            EXPECT_TRUE(window->isVisible()) << key;
        }
    // The keypad's Enter carries a modifier the loop above doesn't send, so it is tried
    // separately.
    QTest::keyClick(depth->responseSlider, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(window->isVisible());
    // No save question means that no key even began to close the window; visibility alone would
    // not show a close that was asked about and then refused.
    EXPECT_EQ(dialogs.saveQuestions, 0);
    EXPECT_TRUE(dialogs.messages.empty());

    // Enter on a focused button still presses it.
    auto* open = window->controlAs<QPushButton>(MainDialog::kOpenImageId);
    open->setFocus();
    QTest::keyClick(open, Qt::Key_Return);
    // No answer is queued, so the request is recorded but no file is loaded. The record alone
    // proves the button was pressed.
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, EnterInAnEditBoxAppliesItAsApplyDoes) {
    window->tabs->showPageByTemplate(CGrossDlg::kTemplateId);
    auto* gross = dynamic_cast<CGrossDlg*>(window->tabs->currentPageDialog());
    ASSERT_NE(gross, nullptr);
    GlossParameters& p = theDocument().glossParameters;
    // The alpha box takes input only in this mode, so the mode is chosen before any text is
    // entered.
    QTest::mouseClick(gross->controlAs<QAbstractButton>(CGrossDlg::kSpecularId), Qt::LeftButton);  // alpha in use
    ASSERT_TRUE(gross->alphaEdit->isEnabled());
    // Enter in either box must apply both. The first pass expects 0.07 and 0.3, the second 0.08
    // and 0.4; the new numbers keep the second pass from succeeding on values left by the first.
    for (QLineEdit* edit : {gross->alphaEdit, gross->betaEdit}) {
        gross->alphaEdit->setText(edit == gross->alphaEdit ? QStringLiteral("0.07") : QStringLiteral("0.08"));
        gross->betaEdit->setText(edit == gross->alphaEdit ? QStringLiteral("0.3") : QStringLiteral("0.4"));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FLOAT_EQ(p.GROSS_ALPHA, edit == gross->alphaEdit ? 0.07f : 0.08f);
        EXPECT_FLOAT_EQ(p.GROSS_BETA, edit == gross->alphaEdit ? 0.3f : 0.4f);
    }
    // p refers to the shared document, so this puts the default parameters back there and the
    // typed values don't stay.
    p = GlossParameters{};
}

TEST_F(MainWindowTest, TabStripSwitchesPagesByMouseAndKeyboard) {
    DIZAVizOrev* tabs = window->tabs;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(tabs->currentPage, 0);
    EXPECT_TRUE(tabs->pages[0]->isVisible());
    EXPECT_FALSE(tabs->pages[1]->isVisible());

    // The arrow key moves from the tab selected by the click before, so index 0 must lead to index
    // 1.
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(tabs->currentPage, 1);
    EXPECT_TRUE(tabs->pages[1]->isVisible());
    EXPECT_FALSE(tabs->pages[0]->isVisible());

    // Switching by id bypasses the strip's own input, so the highlighted tab has to be brought
    // along as well as the page.
    tabs->showPageByTemplate(109);  // HighLights
    EXPECT_EQ(tabs->currentPage, 7);
    EXPECT_EQ(bar->currentIndex(), 7);
    int visible = 0;
    // Counting over all pages also catches one left visible behind the new page.
    for (Dialog* page : tabs->pages) visible += page->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
}

TEST_F(MainWindowTest, AboutEntryOpensTheAboutBox) {
    ASSERT_NE(window->aboutAction(), nullptr);
    EXPECT_EQ(window->aboutAction()->text(), QStringLiteral("關於 KOV(&A)..."));
    EXPECT_TRUE(window->actions().contains(window->aboutAction()));
    QString caption;
    int templateId = 0;
    // The observer runs while the box is open and closes it with OK; without it, trigger() would
    // wait for a user.
    Dialog::setModalObserver([&](Dialog* d) {
        caption = d->windowTitle();
        templateId = d->templateId();
        d->onCommand(kIdOk);
    });
    window->aboutAction()->trigger();
    // If no box opened, caption would still be empty and templateId 0, so both checks would fail.
    EXPECT_EQ(caption, QStringLiteral("關於 KOV"));
    EXPECT_EQ(templateId, AboutDialog::kTemplateId);
}

}  // namespace
