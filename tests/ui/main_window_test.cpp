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
#include "ui/picture_drawing.h"
#include "ui/result_pictures.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

const std::string kScene = std::string(VELMORA_DATA_DIR) + "/scene.hdr";

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFolder = QDir::currentPath();
        clearDocument();
        window.reset(openMainWindow());
        frame = window->controlAs<PictureFrame>(1000);
        ASSERT_NE(frame, nullptr);
        background = window->palette().color(QPalette::Window).rgb();
    }
    void TearDown() override {
        QDir::setCurrent(startFolder);  // file dialogs move it
        window.reset();
        Dialog::setModalObserver(nullptr);
        clearDocument();
    }
    void click(int id) {
        auto* button = window->controlAs<QPushButton>(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Where the picture lands in the frame, by the drawing arithmetic.
    PicturePlacement placementOf(const ByteImage& picture) const {
        PicturePlacement p;
        placePicture(frame->width(), frame->height(), picture.width, picture.height, p);
        return p;
    }

    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    PictureFrame* frame = nullptr;
    QRgb background = 0;
};

TEST_F(MainWindowTest, StartsOnSourceImageWithBlankFrameAndAlphaMapPage) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
    ASSERT_EQ(window->displaySelector->count(), kResultCount);
    for (int i = 0; i < kResultCount; ++i)
        EXPECT_EQ(window->displaySelector->itemText(i).toStdString(), kResultLabels[std::size_t(i)]);
    EXPECT_EQ(window->displaySelector->currentText(), QStringLiteral("Source Image"));
    EXPECT_EQ(window->selectedResult, 0);
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));

    DIZAVizOrev* tabs = window->tabs;
    const char* labels[] = {"Ton Mapping", "Alpha Map", "Depth Gradient Normal", "BRDF replacement",
                            "Gross", "Inpainting", "Texture", "HighLights"};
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

TEST_F(MainWindowTest, LayoutFollowsDialogUnitsOfTheFont) {
    const DialogBaseUnits u = window->baseUnits();
    EXPECT_EQ(window->size(), u.toPixels(335, 356));
    EXPECT_EQ(frame->geometry(), u.toPixels(DlgRect{7, 7, 248, 179}));
    EXPECT_EQ(window->tabs->geometry(), u.toPixels(DlgRect{7, 187, 321, 162}));
    EXPECT_EQ(window->control(1010)->geometry(), u.toPixels(DlgRect{264, 88, 64, 16}));
    // Dialog units scale with the font.
    QFont big = window->font();
    big.setPointSize(big.pointSize() * 2);
    const DialogBaseUnits twice = DialogBaseUnits::of(big);
    EXPECT_GT(twice.x, u.x);
    EXPECT_GT(twice.y, u.y);

    // Pages sit under the tab row, inside the strip's pane.
    DIZAVizOrev* tabs = window->tabs;
    const QRect tab = tabs->tabRect(0);
    const int tabBottom = tab.top() + tab.height();
    for (Dialog* page : tabs->pages)
        EXPECT_EQ(page->geometry(), QRect(tab.left(), tabBottom + 1, tabs->width() - tab.left() - 1,
                                          tabs->height() - tabBottom - 2));
}

TEST_F(MainWindowTest, OpenImageShowsTheSourcePictureFitted) {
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
    EXPECT_EQ(QDir::currentPath().toStdString(), QDir(VELMORA_DATA_DIR).absolutePath().toStdString());

    const ByteImage& shown = theDocument().sourceDisplay;
    ASSERT_FALSE(shown.empty());
    const PicturePlacement p = placementOf(shown);
    const QImage grab = grabFrame(frame);
    // The centre pixel of the frame's picture is one of the picture's pixels
    // picked without blending: the nearest source pixel.
    const int gx = p.x0 + p.dw / 2;
    const int gy = p.y0 + p.dh / 2;
    bool found = false;
    const int sx = int(double(gx - p.x0) * shown.width / p.dw);
    const int sy = int(double(gy - p.y0) * shown.height / p.dh);
    for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
            const int x = std::clamp(sx + dx, 0, shown.width - 1);
            const int y = std::clamp(sy + dy, 0, shown.height - 1);
            const ColorB c = shown.at(x, y);
            found = grab.pixel(gx, gy) == qRgb(c[2], c[1], c[0]);
        }
    EXPECT_TRUE(found);
    EXPECT_FALSE(frameIsBlank(grab, background));
}

TEST_F(MainWindowTest, OpenImageFailureKeepsThePreviousPicture) {
    dialogs.fileAnswers.push_back(kScene);
    click(1005);
    ASSERT_FALSE(theDocument().sourceDisplay.empty());
    const std::int32_t width = theDocument().sourceImage.width;

    const std::string missing = QDir::tempPath().toStdString() + "/velmora-no-such-picture.hdr";
    dialogs.fileAnswers.push_back(missing);
    click(1005);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Can not open this file!\nNo such file or directory.\n" + missing);
    EXPECT_EQ(theDocument().sourceImage.width, width);
    // The record keeps the picture in use, so a save writes a working path.
    EXPECT_EQ(theProjectRecord().sourcePath, kScene);
    EXPECT_FALSE(frameIsBlank(grabFrame(frame), background));

    // Cancelling changes nothing and shows nothing.
    click(1005);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(MainWindowTest, SelectorShowsEachResultAndBlankForMissingOnes) {
    EditDocument& doc = theDocument();
    ByteImage* members[] = {&doc.sourceDisplay, &doc.matte, &doc.depthDisplay, &doc.inpaintedDisplay,
                            &doc.glossDisplay, &doc.retextureDisplay, &doc.brdfDisplay};
    for (int i = 0; i < kResultCount; ++i)
        *members[i] = solidPicture(40 + 8 * i, 30 + 4 * i, std::uint8_t(30 * i), 200, std::uint8_t(250 - 30 * i));
    for (int i = kResultCount - 1; i >= 0; --i) {
        window->displaySelector->setCurrentIndex(i);  // as the user's choice in the list
        EXPECT_EQ(window->selectedResult, i);
        const QImage grab = grabFrame(frame);
        const PicturePlacement p = placementOf(*members[i]);
        EXPECT_EQ(grab.pixel(p.x0 + p.dw / 2, p.y0 + p.dh / 2), qRgb(250 - 30 * i, 200, 30 * i)) << i;
        // Smaller than the frame: drawn at its own size, centred.
        EXPECT_EQ(p.dw, members[i]->width);
        EXPECT_EQ(grab.pixel(p.x0 + p.dw, p.y0 + p.dh / 2), background) << i;
        EXPECT_EQ(grab.pixel(p.x0 - 1, p.y0 + p.dh / 2), background) << i;
    }
    doc.depthDisplay.clear();
    window->displaySelector->setCurrentIndex(2);
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));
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
    window->redraw();
    const QImage grab = grabFrame(frame);
    const PicturePlacement p = placementOf(picture);
    ASSERT_LT(p.dw, picture.width);
    EXPECT_EQ(grab.pixel(p.x0 + p.dw / 2, p.y0 + 1), qRgb(255, 0, 0));
    EXPECT_NE(grab.pixel(p.x0 + p.dw / 2, p.y0 + p.dh - 2), qRgb(255, 0, 0));
    int greys = 0;
    for (int y = p.y0 + p.dh / 4; y < p.y0 + p.dh - 2; y += 7)
        for (int x = p.x0; x < p.x0 + p.dw; ++x) {
            const QRgb c = grab.pixel(x, y);
            if (c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255)) ++greys;
        }
    EXPECT_EQ(greys, 0);
}

TEST_F(MainWindowTest, HistogramStyleDrawingWithoutFlipPutsRowZeroAtTheBottom) {
    ByteImage chart = solidPicture(20, 10, 0, 0, 0);
    for (int x = 0; x < 20; ++x) chart.at(x, 0) = ColorB{{0, 255, 0}};
    DrawCache cache;
    bool drawn = false;
    struct Probe : Dialog {
        Probe() : Dialog(0, 60, 40, QString(), templateFont(QStringLiteral("MS Sans Serif"), 9)) {}
        void buildTemplate() override { addFrame(7, {0, 0, 60, 40}); }
        void onPaintFrame(int) override { *drawn = drawPicture(controlAs<PictureFrame>(7), *chart, *cache, false); }
        const ByteImage* chart = nullptr;
        DrawCache* cache = nullptr;
        bool* drawn = nullptr;
    } probe;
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
    EXPECT_EQ(grab.pixel(p.x0 + 5, p.y0 + p.dh - 1), qRgb(0, 255, 0));
    EXPECT_EQ(grab.pixel(p.x0 + 5, p.y0), qRgb(0, 0, 0));
}

TEST_F(MainWindowTest, DoubleClickRepaintsTheWindow) {
    const int before = frame->paintCount();
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(window->width() - 10, 5));
    EXPECT_GT(frame->paintCount(), before);
}

TEST_F(MainWindowTest, StrayKeysNeverEndTheWindow) {
    // On the window itself, on a page's slider, and after a popup was closed.
    window->tabs->showPageByTemplate(CDepthGradDlg::kTemplateId);
    auto* depth = dynamic_cast<CDepthGradDlg*>(window->tabs->currentPageDialog());
    ASSERT_NE(depth, nullptr);
    window->displaySelector->showPopup();
    window->displaySelector->hidePopup();
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(depth->responseSlider)})
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            target->setFocus();
            QTest::keyClick(target, key);
            EXPECT_TRUE(window->isVisible()) << key;
        }
    QTest::keyClick(depth->responseSlider, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.saveQuestions, 0);
    EXPECT_TRUE(dialogs.messages.empty());

    // Enter on a focused button still presses it.
    auto* open = window->controlAs<QPushButton>(1005);
    open->setFocus();
    QTest::keyClick(open, Qt::Key_Return);
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, EnterInAnEditBoxAppliesItAsApplyDoes) {
    window->tabs->showPageByTemplate(CGrossDlg::kTemplateId);
    auto* gross = dynamic_cast<CGrossDlg*>(window->tabs->currentPageDialog());
    ASSERT_NE(gross, nullptr);
    GlossParameters& p = theDocument().glossParameters;
    QTest::mouseClick(gross->controlAs<QAbstractButton>(CGrossDlg::kSpecularId), Qt::LeftButton);  // alpha in use
    ASSERT_TRUE(gross->alphaEdit->isEnabled());
    for (QLineEdit* edit : {gross->alphaEdit, gross->betaEdit}) {
        gross->alphaEdit->setText(edit == gross->alphaEdit ? QStringLiteral("0.07") : QStringLiteral("0.08"));
        gross->betaEdit->setText(edit == gross->alphaEdit ? QStringLiteral("0.3") : QStringLiteral("0.4"));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FLOAT_EQ(p.GROSS_ALPHA, edit == gross->alphaEdit ? 0.07f : 0.08f);
        EXPECT_FLOAT_EQ(p.GROSS_BETA, edit == gross->alphaEdit ? 0.3f : 0.4f);
    }
    p = GlossParameters{};
}

TEST_F(MainWindowTest, TabStripSwitchesPagesByMouseAndKeyboard) {
    DIZAVizOrev* tabs = window->tabs;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(tabs->currentPage, 0);
    EXPECT_TRUE(tabs->pages[0]->isVisible());
    EXPECT_FALSE(tabs->pages[1]->isVisible());

    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(tabs->currentPage, 1);
    EXPECT_TRUE(tabs->pages[1]->isVisible());
    EXPECT_FALSE(tabs->pages[0]->isVisible());

    tabs->showPageByTemplate(109);  // HighLights
    EXPECT_EQ(tabs->currentPage, 7);
    EXPECT_EQ(bar->currentIndex(), 7);
    int visible = 0;
    for (Dialog* page : tabs->pages) visible += page->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
}

TEST_F(MainWindowTest, AboutEntryOpensTheAboutBox) {
    ASSERT_NE(window->aboutAction(), nullptr);
    EXPECT_EQ(window->aboutAction()->text(), QStringLiteral("關於 KOV(&A)..."));
    EXPECT_TRUE(window->actions().contains(window->aboutAction()));
    QString caption;
    int templateId = 0;
    Dialog::setModalObserver([&](Dialog* d) {
        caption = d->windowTitle();
        templateId = d->templateId();
        d->onCommand(kIdOk);
    });
    window->aboutAction()->trigger();
    EXPECT_EQ(caption, QStringLiteral("關於 KOV"));
    EXPECT_EQ(templateId, AboutDialog::kTemplateId);
}

}  // namespace
