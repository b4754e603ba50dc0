// Closing the main window, by its close box or by Quit (Ctrl+Q): the
// question "Save changes to the project?" comes only when saving would keep
// something, and each answer does what it says.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "ui/main_dialog.h"
#include "ui_test_support.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CloseQuestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        startFolder = QDir::currentPath();
        for (const char* name : {"demo.prj", "scene.hdr", "matte.bmp"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + name, dir.path() + "/" + name));
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
    }
    void TearDown() override {
        window.reset();
        theProjectRecord() = ProjectRecord{};
        theDocument().SCALAR_S = 15.0f;
        clearDocument();
        QDir::setCurrent(startFolder);
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void openDemo() {
        dialogs.fileAnswers.push_back(path("demo.prj"));
        QTest::mouseClick(window->controlAs<QPushButton>(1003), Qt::LeftButton);
        ASSERT_TRUE(dialogs.messages.empty());
    }
    // Closes the window as its close box does; true when it closed.
    bool closeBox() {
        window->close();
        return !window->isVisible();
    }

    QTemporaryDir dir;
    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
};

TEST_F(CloseQuestionTest, NothingToKeepClosesAtOnce) {
    // A fresh start, and a project just opened (its stages run, its pages reloaded).
    EXPECT_TRUE(closeBox());
    window.reset(openMainWindow());
    openDemo();
    EXPECT_FALSE(window->hasUnsavedChanges());
    EXPECT_TRUE(closeBox());
    EXPECT_EQ(dialogs.saveQuestions, 0);
}

TEST_F(CloseQuestionTest, AChangeIsAskedAboutAndEachAnswerHolds) {
    openDemo();
    theDocument().SCALAR_S = 22.5f;
    ASSERT_TRUE(window->hasUnsavedChanges());

    dialogs.saveAnswers = {SaveAnswer::Cancel};
    EXPECT_FALSE(closeBox());
    EXPECT_EQ(dialogs.saveQuestions, 1);

    // Changed back: nothing to keep any more.
    theDocument().SCALAR_S = 15.0f;
    EXPECT_FALSE(window->hasUnsavedChanges());
    theDocument().SCALAR_S = 22.5f;

    // Save writes the open project in place, then the window closes.
    dialogs.saveAnswers = {SaveAnswer::Save};
    EXPECT_TRUE(closeBox());
    EXPECT_EQ(dialogs.saveQuestions, 2);
    EXPECT_TRUE(dialogs.fileRequests.size() == 1u);  // only the Open Project dialog
    EXPECT_NE(fileText(path("demo.prj")).find("SCALAR_S 22.5\r\n"), std::string::npos);

    // Discard closes without writing.
    window.reset(openMainWindow());
    openDemo();
    theDocument().SCALAR_S = 30.0f;
    dialogs.saveAnswers = {SaveAnswer::Discard};
    EXPECT_TRUE(closeBox());
    EXPECT_EQ(dialogs.saveQuestions, 3);
    EXPECT_NE(fileText(path("demo.prj")).find("SCALAR_S 22.5\r\n"), std::string::npos);
}

TEST_F(CloseQuestionTest, SaveWithoutAProjectAsksForANameAndCancellingItKeepsTheWindow) {
    dialogs.fileAnswers.push_back(path("scene.hdr"));
    QTest::mouseClick(window->controlAs<QPushButton>(1005), Qt::LeftButton);  // a new edit
    ASSERT_TRUE(window->hasUnsavedChanges());
    dialogs.saveAnswers = {SaveAnswer::Save, SaveAnswer::Save};
    EXPECT_FALSE(closeBox());  // the name dialog is cancelled
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_FALSE(dialogs.fileRequests[1].open);

    dialogs.fileAnswers.push_back(path("new.prj"));
    EXPECT_TRUE(closeBox());
    EXPECT_EQ(dialogs.saveQuestions, 2);
    EXPECT_EQ(fileText(path("new.prj")).rfind("KOV PROJ\r\nSRCIMG scene.hdr\r\n", 0), 0u);
}

// Another picture or project in place of a changed edit: the same question
// first, by the buttons and by a drop alike.
TEST_F(CloseQuestionTest, OpeningOverAChangeAsksFirstAndEachAnswerHolds) {
    openDemo();
    theDocument().SCALAR_S = 22.5f;
    const std::size_t requests = dialogs.fileRequests.size();

    // Cancel: no file dialog, nothing opened.
    dialogs.saveAnswers = {SaveAnswer::Cancel, SaveAnswer::Cancel};
    QTest::mouseClick(window->controlAs<QPushButton>(1005), Qt::LeftButton);
    EXPECT_TRUE(window->openDroppedFile(path("scene.hdr")));
    EXPECT_EQ(dialogs.saveQuestions, 2);
    EXPECT_EQ(dialogs.fileRequests.size(), requests);
    EXPECT_EQ(theDocument().SCALAR_S, 22.5f);
    EXPECT_EQ(theProjectRecord().projectFile, path("demo.prj"));

    // Save writes the project, then the one chosen opens.
    dialogs.saveAnswers = {SaveAnswer::Save};
    openDemo();
    EXPECT_EQ(dialogs.saveQuestions, 3);
    EXPECT_NE(fileText(path("demo.prj")).find("SCALAR_S 22.5\r\n"), std::string::npos);
    EXPECT_FALSE(window->hasUnsavedChanges());

    // Discard opens without writing.
    theDocument().SCALAR_S = 30.0f;
    dialogs.saveAnswers = {SaveAnswer::Discard};
    dialogs.fileAnswers.push_back(path("scene.hdr"));
    QTest::mouseClick(window->controlAs<QPushButton>(1005), Qt::LeftButton);
    EXPECT_EQ(dialogs.saveQuestions, 4);
    EXPECT_TRUE(theProjectRecord().projectFile.empty());
    EXPECT_NE(fileText(path("demo.prj")).find("SCALAR_S 22.5\r\n"), std::string::npos);
}

TEST_F(CloseQuestionTest, QuitIsCtrlQAndAsksTheSameQuestion) {
    ASSERT_NE(window->quitAction(), nullptr);
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    theDocument().SCALAR_S = 22.5f;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(dialogs.saveQuestions, 1);
    EXPECT_TRUE(window->isVisible());  // cancelled
    dialogs.saveAnswers = {SaveAnswer::Discard};
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(dialogs.saveQuestions, 2);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
