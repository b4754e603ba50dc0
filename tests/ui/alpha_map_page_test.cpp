// The Alpha Map page driven as a user would: its template, loading a matte
// through the file dialog, failures and the picture in its frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/project_record.h"
#include "tonemap/display_layout.h"
#include "ui/alpha_map_dlg.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "page_scene.h"
#include "ui_test_support.h"

namespace {

// Drives the page through a real main window while scripted dialogs stand in for the file and
// message boxes. Each test queues a path, clicks the button, then checks the document, the project
// record, the messages and the pixels drawn in the frame. The document and the record are global,
// so SetUp and TearDown both clear them. An answer has to be queued before the click, because an
// empty queue means the dialog was cancelled.
class AlphaMapPageTest : public ::testing::Test {
protected:
    // The globals are cleared before the window opens, so it starts with no picture. A failed
    // ASSERT here ends the set-up and the test body is skipped, while TearDown still runs.
    void SetUp() override {
        startFolder = QDir::currentPath();
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
        page = dynamic_cast<CAlphaMapDlg*>(window->tabs->pages[1]);
        ASSERT_NE(page, nullptr);
        frame = page->controlAs<PictureFrame>(1013);
        ASSERT_NE(frame, nullptr);
        // The page's own window colour, against which later checks decide whether the frame is
        // blank.
        background = page->palette().color(QPalette::Window).rgb();

        // Top half red, bottom half green: a wrong flip shows green on top.
        ByteImage matte = solidPicture(40, 30, 0, 0, 255);
        for (int y = 15; y < 30; ++y)
            for (int x = 0; x < 40; ++x) matte.at(x, y) = ColorB{{0, 255, 0}};
        // Each test runs as its own process, side by side: a folder of its own.
        mattePath = scratch.filePath(QStringLiteral("matte.bmp")).toStdString();
        ASSERT_TRUE(writeBmp(matte, mattePath.c_str()));
    }
    // The current folder belongs to the whole process, so it is put back first. The window goes
    // before the document is cleared, so no page is left to show the emptied state.
    void TearDown() override {
        QDir::setCurrent(startFolder);
        window.reset();
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        QFile::remove(QString::fromStdString(mattePath));
    }
    // The click is handled before this returns, so callers can check the results on the next line.
    void clickOpen() { QTest::mouseClick(page->controlAs<QPushButton>(1011), Qt::LeftButton); }
    // Samples the drawn picture dy frame pixels below its middle. The placement is worked out for
    // a 40 x 30 picture, so this suits only mattes of that size. Row 15 of 30 is the colour
    // border, hence callers use -5 for the red half and 5 for the green one.
    QRgb frameCentre(int dy) const {
        PicturePlacement p;
        placePicture(frame->width(), frame->height(), 40, 30, p);
        return grabFrame(frame).pixel(p.x0 + p.dw / 2, p.y0 + p.dh / 2 + dy);
    }

    QTemporaryDir scratch;
    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    // Both pointers refer to parts of the window and are not freed here; they must not be used
    // once the window has been reset.
    CAlphaMapDlg* page = nullptr;
    PictureFrame* frame = nullptr;
    QRgb background = 0;
    std::string mattePath;
};

TEST_F(AlphaMapPageTest, TemplateShowsButtonAndEmptyFrameOnly) {
    EXPECT_TRUE(page->isVisible());
    auto* open = page->controlAs<QPushButton>(1011);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open Alpha Map..."));
    // The expected position is given in dialog units and converted by the page, so the check does
    // not depend on the font or screen scale.
    EXPECT_EQ(open->geometry(), page->toPixels(DlgRect{7, 89, 70, 17}));
    // The frame starts where the template puts it and ends inside the part
    // of the page that the tab strip shows.
    const QRect placed = page->toPixels(DlgRect{175, 7, 186, 143});
    EXPECT_EQ(frame->pos(), placed.topLeft());
    EXPECT_LE(frame->width(), placed.width());
    EXPECT_LE(frame->height(), placed.height());
    EXPECT_TRUE(page->rect().contains(frame->geometry()));
    // Guards the upper limits above, which a frame shrunk to almost nothing would also meet.
    EXPECT_GT(frame->width(), placed.width() / 2);
    // The file name box exists in the template but is never shown.
    bool sawNone = false, sawGroup = false;
    // The flags start false and turn true only when the control is found and hidden, so a missing
    // control fails the test as well as a visible one.
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("None")) sawNone = !l->isVisible();
    for (QGroupBox* g : page->findChildren<QGroupBox*>())
        if (g->title() == QStringLiteral("Alpha Map Filename")) sawGroup = !g->isVisible();
    EXPECT_TRUE(sawNone);
    EXPECT_TRUE(sawGroup);
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));
}

TEST_F(AlphaMapPageTest, OpenLoadsTheMatteAndShowsItUpright) {
    dialogs.fileAnswers.push_back(mattePath);
    // Taken before the click, so that a later, higher count proves the load itself caused a
    // repaint.
    const int paintsBefore = frame->paintCount();
    clickOpen();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = dialogs.fileRequests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.defaultExt, "bmp");
    EXPECT_EQ(r.initialName, ".bmp");
    EXPECT_EQ(r.filter, "Windows Bitmap File|*.bmp;*.png||");
    EXPECT_EQ(r.flags, unsigned(kFileMustExist | kHideReadOnly | kOverwritePrompt));
    EXPECT_TRUE(dialogs.messages.empty());
    // The record must hold the absolute path, which stays valid if the current folder changes.
    EXPECT_EQ(theProjectRecord().mattePath, QFileInfo(QString::fromStdString(mattePath)).absoluteFilePath().toStdString());
    ASSERT_EQ(theDocument().matte.width, 40);
    EXPECT_EQ(theDocument().matte.height, 30);
    EXPECT_GT(frame->paintCount(), paintsBefore);  // redrawn at once
    EXPECT_EQ(frameCentre(-5), qRgb(255, 0, 0));
    EXPECT_EQ(frameCentre(5), qRgb(0, 255, 0));
}

TEST_F(AlphaMapPageTest, RefusedMattesLeaveThePreviousOneAndSayWhy) {
    // The scene supplies a 40 x 30 picture for the matte size to be checked against. Its matte is
    // split left and right, so it cannot be mistaken for the file's top and bottom halves.
    putScene(40, 30, [](int, int) { return 0.5f; }, [](int x, int) { return x < 20; });
    dialogs.fileAnswers.push_back(mattePath);
    clickOpen();
    ASSERT_TRUE(dialogs.messages.empty());
    EditDocument& doc = theDocument();
    const std::string recorded = theProjectRecord().mattePath;
    // Comparing this address later shows that a refused file did not replace the matte's buffer.
    const ColorB* matte = doc.matte.pixels();
    // A made-up gloss result and value, set after the good load so that only the refused ones can
    // disturb them.
    doc.glossDisplay = solidPicture(40, 30, 1, 2, 3);
    doc.DO_GROSS = true;
    doc.G_VALUE = 7.0f;

    const std::string small = scratch.filePath(QStringLiteral("small.bmp")).toStdString();
    ASSERT_TRUE(writeBmp(solidPicture(20, 10, 0, 0, 255), small.c_str()));
    const std::string text = scratch.filePath(QStringLiteral("text.bmp")).toStdString();
    {
        // The inner block closes the file before the page reads it. The name ends in .bmp but the
        // content is project text, so the refusal has to come from the content.
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("KOV PROJ\r\nSRCIMG a.hdr\r\nALPHAIMG b.bmp\r\nG_VALUE 3\r\nSCALAR_S 15\r\nSCALAR_F 0\r\n");
    }
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {small, "The matte is 20 x 10, the picture 40 x 30."},
        {scratch.filePath(QStringLiteral("no-such-matte.bmp")).toStdString(), "No such file or directory."},
        {text, "The file is not bitmap file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so the count of one below refers to this refusal alone.
        dialogs.messages.clear();
        dialogs.fileAnswers.push_back(c.path);
        clickOpen();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        // The message has three parts on separate lines. For the small matte they are the fixed
        // heading, "The matte is 20 x 10, the picture 40 x 30." and the full path.
        EXPECT_EQ(dialogs.messages[0], "Can not open this file!\n" + c.why + "\n" + c.path);
        EXPECT_EQ(theProjectRecord().mattePath, recorded);
        EXPECT_EQ(doc.matte.pixels(), matte);
        EXPECT_TRUE(doc.DO_GROSS);
        EXPECT_EQ(doc.G_VALUE, 7.0f);
        EXPECT_EQ(doc.glossDisplay.width, 40);
        EXPECT_EQ(frameCentre(-5), qRgb(255, 0, 0));
    }
}

TEST_F(AlphaMapPageTest, CancelChangesNothing) {
    dialogs.fileAnswers.push_back(mattePath);
    clickOpen();
    const std::string recorded = theProjectRecord().mattePath;
    clickOpen();  // the queue is empty: the dialog is cancelled
    // Two requests show that the second click did open the dialog, so the unchanged state below
    // comes from the cancel and not from a click that was lost.
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(theProjectRecord().mattePath, recorded);
    EXPECT_EQ(theDocument().matte.width, 40);
    EXPECT_EQ(frameCentre(-5), qRgb(255, 0, 0));
}

TEST_F(AlphaMapPageTest, MatteOfTheSampleSceneAndANewPictureEmptyingIt) {
    const std::string data = VELMORA_DATA_DIR;
    // The picture is loaded first because the matte is checked against its size.
    ASSERT_TRUE(theDocument().loadSource((data + "/scene.hdr").c_str()));
    dialogs.fileAnswers.push_back(data + "/matte.bmp");
    clickOpen();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(theDocument().histogramReady);
    EXPECT_FALSE(frameIsBlank(grabFrame(frame), background));

    // A new picture resets the document: the next paint shows nothing.
    ASSERT_TRUE(theDocument().loadSource((data + "/scene.hdr").c_str()));
    // The picture was loaded straight into the document, not through the page, so the repaint is
    // asked for here.
    page->redraw();
    EXPECT_TRUE(frameIsBlank(grabFrame(frame), background));
}

}  // namespace
