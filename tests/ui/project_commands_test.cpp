// Open Project, Save Project and Save Project As driven from the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {


std::string fileText(const std::string& path) {
    // Binary mode keeps each "\r\n" as it is in the file, which the checks on line ends depend on.
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drives the window's buttons by id, with the file dialogs answered from a queue; a dialog that
// finds the queue empty counts as cancelled. The tests work on copies in a temporary folder
// because some of them save over the project they opened.
class ProjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        startFolder = QDir::currentPath();
        // The demo project is opened from a copy: opening it writes
        // "histogram.txt" into the current folder, which the dialog moves.
        for (const char* name : {"demo.prj", "scene.hdr", "matte.bmp"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + name, dir.path() + "/" + name));
        demo = path("demo.prj");
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
        // Every page counts the reload messages it receives.
        reloads.assign(std::size_t(window->tabs->pageCount()), 0);
        // The handlers are added after the window has opened, so the counts cover only what the
        // test itself sets off. Each handler keeps its own i and writes to that slot, so the
        // vector must already have its full size.
        for (int i = 0; i < window->tabs->pageCount(); ++i)
            window->tabs->pages[std::size_t(i)]->onMessage(kReloadUiDataMessage, [this, i](WParam, LParam) -> LResult {
                ++reloads[std::size_t(i)];
                return 0;
            });
    }
    void TearDown() override {
        window.reset();
        theProjectRecord() = ProjectRecord{};
        clearDocument();
        QDir::setCurrent(startFolder);
    }
    void click(int id) { QTest::mouseClick(window->controlAs<QPushButton>(id), Qt::LeftButton); }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    // Exactly one is asked for: 0 means a page was missed and 2 means it was reloaded twice.
    bool everyPageReloadedOnce() const {
        for (int n : reloads)
            if (n != 1) return false;
        return true;
    }

    QTemporaryDir dir;
    QString startFolder;
    std::string demo;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    std::vector<int> reloads;
};

TEST_F(ProjectCommandsTest, OpenProjectLoadsPictureAndMatteAndReloadsThePages) {
    dialogs.fileAnswers.push_back(demo);
    click(1003);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = dialogs.fileRequests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.defaultExt, "prj");
    EXPECT_EQ(r.initialName, ".prj");
    EXPECT_EQ(r.filter, "Velmora Project|*.prj||");
    // kFileMustExist is what sets opening apart from saving, whose request carries just the other
    // two flags.
    EXPECT_EQ(r.flags, unsigned(kHideReadOnly | kOverwritePrompt | kFileMustExist));

    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(window->windowTitle().toStdString(), demo);
    EXPECT_EQ(theProjectRecord().projectFile, demo);
    // The record holds full paths in the folder of the copy, although a project in the same folder
    // names its pictures without one.
    EXPECT_EQ(theProjectRecord().sourcePath, path("scene.hdr"));
    EXPECT_EQ(theProjectRecord().mattePath, path("matte.bmp"));
    EXPECT_FALSE(theDocument().sourceDisplay.empty());
    EXPECT_TRUE(theDocument().matteMatchesSource());
    EXPECT_TRUE(everyPageReloadedOnce());
    // A frame filled with just the window's background colour would mean that the picture was
    // loaded but not shown.
    EXPECT_FALSE(frameIsBlank(grabFrame(window->control(1000)), window->palette().color(QPalette::Window).rgb()));
}

TEST_F(ProjectCommandsTest, MissingPicturesAreNamedAndTheRestStillRuns) {
    const std::string prj = path("lost.prj");
    {
        // The inner block closes the stream, so the text is on disk before the window reads it.
        std::ofstream out(prj, std::ios::binary);
        // The first two pictures do not exist. The texture line names a file that does exist but
        // is no bitmap, so its message gives a different reason. The three messages follow the
        // order of these lines.
        out << "KOV PROJ\r\nSRCIMG gone.hdr\r\nALPHAIMG gone.bmp\r\nG_VALUE 5\r\nTEXIMG scene.hdr\r\n";
    }
    dialogs.fileAnswers.push_back(prj);
    click(1003);
    const std::string folder = QDir(dir.path()).absolutePath().toStdString();
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[0], "Can't open " + folder + "/gone.hdr.\nNo such file or directory.");
    EXPECT_EQ(dialogs.messages[1], "Can't open " + folder + "/gone.bmp.\nNo such file or directory.");
    EXPECT_EQ(dialogs.messages[2], "Can't open " + folder + "/scene.hdr.\nThe file is not bitmap file.");
    EXPECT_EQ(window->windowTitle().toStdString(), prj);
    // Three failed pictures do not stop the command: the caption is set and the pages are still
    // reloaded, once.
    EXPECT_TRUE(everyPageReloadedOnce());
}

TEST_F(ProjectCommandsTest, AFileThatIsNoProjectIsReportedFirstAndOpeningGoesOn) {
    const std::string prj = path("other.prj");
    {
        std::ofstream out(prj, std::ios::binary);
        // The space after "KOV PROJ" is enough to make the first line wrong, as it has to match
        // exactly.
        out << "KOV PROJ \r\nSRCIMG scene.hdr\r\n";
    }
    dialogs.fileAnswers.push_back(prj);
    click(1003);
    // Later messages are left open. Only the first one is fixed, and it must be the one about the
    // project.
    ASSERT_GE(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Can not open this project!\nIts first line is not \"KOV PROJ\".\n" + prj);
    EXPECT_EQ(window->windowTitle().toStdString(), prj);
    EXPECT_EQ(theProjectRecord().projectFile, prj);
    EXPECT_TRUE(everyPageReloadedOnce());
}

TEST_F(ProjectCommandsTest, CancelledOpenChangesNothing) {
    // No answer is queued, so this click ends in a cancelled dialog.
    click(1003);
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(reloads[0], 0);
}

TEST_F(ProjectCommandsTest, SaveProjectAsksForAFileFirstThenSavesInPlace) {
    // No project yet: straight to the save dialog.
    dialogs.fileAnswers.push_back(path("mine"));
    // The answer was "mine" without an extension, and the default "prj" makes it mine.prj, the
    // name checked below.
    click(1006);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = dialogs.fileRequests[0];
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.defaultExt, "prj");
    EXPECT_EQ(r.filter, "Velmora Project|*.prj||");
    EXPECT_EQ(r.flags, unsigned(kHideReadOnly | kOverwritePrompt));
    const std::string saved = path("mine.prj");
    EXPECT_EQ(window->windowTitle().toStdString(), saved);
    // A search from the end limited to position 0 finds the text only when the file begins with
    // it.
    EXPECT_EQ(fileText(saved).rfind("KOV PROJ\r\n", 0), 0u);
    EXPECT_NE(fileText(saved).find("SCALAR_S 15\r\n"), std::string::npos);

    // Now a project file exists: no dialog, same file, caption unchanged.
    window->setWindowTitle(QStringLiteral("unchanged"));
    theDocument().SCALAR_S = 22.5f;
    click(1006);
    // Still the one request from the first save, so the second click opened no dialog.
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_NE(fileText(saved).find("SCALAR_S 22.5\r\n"), std::string::npos);
    // The caption was replaced by a marker before this save. Setting the path again would show,
    // even though the path is the same.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("unchanged"));
    EXPECT_TRUE(dialogs.messages.empty());
    // The document is shared between tests, so the changed value is put back by hand.
    theDocument().SCALAR_S = 15.0f;
}

TEST_F(ProjectCommandsTest, SaveProjectAsFailureSaysSo) {
    // The folder does not exist, so the file cannot be created. The message gives the system's
    // reason and then the path.
    dialogs.fileAnswers.push_back(path("no-such-folder/p.prj"));
    click(1007);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Can not save project!\nNo such file or directory.\n" +
                                                          path("no-such-folder/p.prj")}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
}

TEST_F(ProjectCommandsTest, OpenImageStartsANewEditThatSaveProjectAsksANameFor) {
    // A project is opened first so that there is a project file, a matte and a caption for Open
    // Image to drop.
    dialogs.fileAnswers.push_back(demo);
    click(1003);
    const std::string demoText = fileText(demo);
    ASSERT_EQ(window->windowTitle().toStdString(), demo);

    dialogs.fileAnswers.push_back(path("scene.hdr"));
    click(1005);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
    EXPECT_EQ(theProjectRecord().projectFile, "");
    EXPECT_EQ(theProjectRecord().sourcePath, path("scene.hdr"));
    EXPECT_EQ(theProjectRecord().mattePath, "");  // the reset discarded the matte
    // The new edit has no project file yet, so it counts as unsaved although nothing in it was
    // changed.
    EXPECT_TRUE(window->hasUnsavedChanges());

    // Save Project asks for a name; cancelled, the project open before is untouched.
    click(1006);
    // The three requests are the project, the image and now the save. The last one has no answer
    // left and is cancelled.
    ASSERT_EQ(dialogs.fileRequests.size(), 3u);
    EXPECT_FALSE(dialogs.fileRequests[2].open);
    EXPECT_EQ(fileText(demo), demoText);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
}

TEST_F(ProjectCommandsTest, AFailedOpenImageLeavesTheRecordSoSavingWritesTheWorkingPath) {
    dialogs.fileAnswers.push_back(demo);
    click(1003);
    theDocument().SCALAR_S = 21.0f;  // something to save
    const std::string broken = path("broken.hdr");
    {
        std::ofstream out(broken, std::ios::binary);
        // The header promises 100 x 100 pixels and no data follows, so reading fails after the
        // size is known.
        out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100 +X 100\n";
    }
    // The changed value makes the window ask about saving before it opens anything. Both answers
    // are queued ahead because one click uses them both.
    dialogs.saveAnswers.push_back(SaveAnswer::Discard);  // the edit before is not kept
    dialogs.fileAnswers.push_back(broken);
    click(1005);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0],
              "Can not open this file!\nIt is cut short: its header gives 100 x 100 pixels.\n" + broken);
    EXPECT_EQ(theProjectRecord().sourcePath, path("scene.hdr"));
    EXPECT_EQ(window->windowTitle().toStdString(), demo);  // still the same edit

    click(1006);
    // The two requests are the project and the broken image, so the save asked for nothing.
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);  // saved in place
    const std::string saved = fileText(demo);
    EXPECT_NE(saved.find("SRCIMG scene.hdr\r\nALPHAIMG matte.bmp\r\n"), std::string::npos);
    // Discard did not throw the change away, because the image that would have replaced the edit
    // failed to open. The value 21 is still there and is saved.
    EXPECT_NE(saved.find("SCALAR_S 21\r\n"), std::string::npos);
    theDocument().SCALAR_S = 15.0f;
}

}  // namespace
