// The main window's menus and keys: File, Edit (left to the undo steps),
// View and Help with their standard shortcuts, each key doing what its
// entry does; the recent projects and pictures, ten each and kept; file
// dialogs starting in the folder last used for their kind of file.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/edit_document.h"
#include "io/project_record.h"
#include "ui/about_dialog.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/result_pictures.h"
#include "ui/save_result.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

// Drives a real main window by synthetic key clicks and triggered menu actions, then checks the
// results in the window, the shared document and the project record. The fixture resets the saved
// settings, the document and the record before and after a test, since these outlive a window.
// File dialogs are answered by a script: a test queues a path before the action that asks for one,
// and reads back the recorded request. With no path queued, the dialog counts as cancelled.
const std::string kData = VELMORA_DATA_DIR;

// Drops an ampersand unless another follows it, which strips mnemonic marks but keeps an escaped
// ampersand: "&File" becomes "File", and "A && B" becomes "A & B" because only the second of the
// pair matches.
QString plain(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

class WindowMenusTest : public ::testing::Test {
protected:
    // Settings are cleared before the window opens so that no recent files or folders from an
    // earlier run reach it. Shortcuts fire only in an active window, so the activation is waited
    // for; if it fails, the assertion keeps the test body from running.
    void SetUp() override {
        QSettings().clear();
        startFolder = QDir::currentPath();
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The window goes first, while the document and record it works on are still filled. The modal
    // observer must go too, because one set in a test body can hold references to that body's
    // locals.
    void TearDown() override {
        window.reset();
        Dialog::setModalObserver(nullptr);
        QDir::setCurrent(startFolder);
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        QSettings().clear();
    }
    // Sends only the first chord of the sequence, which is enough for single-chord shortcuts. The
    // click goes to the window itself, not to a chosen control.
    void press(const QKeySequence& keys) {
        const QKeyCombination k = keys[0];
        QTest::keyClick(window.get(), k.key(), k.keyboardModifiers());
    }
    QStringList menuTitles() const {
        QStringList titles;
        for (QAction* a : window->menuBar()->actions()) titles << plain(a->text());
        return titles;
    }

    QString startFolder;
    QTemporaryDir dir;
    // Holds the queued answers and the log of requests, messages and save questions that the tests
    // compare against.
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
};

TEST_F(WindowMenusTest, MenusInOrderWithTheEditMenuLeftEmptyForTheUndoSteps) {
    EXPECT_EQ(menuTitles(), (QStringList{"File", "Edit", "View", "Help"}));
    ASSERT_NE(window->editMenu, nullptr);
    // Ties the public pointer to the menu actually shown second in the bar, so steps added through
    // it appear under Edit.
    EXPECT_EQ(window->menuBar()->actions()[1], window->editMenu->menuAction());
    EXPECT_TRUE(window->editMenu->actions().isEmpty());

    struct Entry {
        const char* text;
        QKeySequence key;
    };
    const Entry entries[] = {
        {"Open Image...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"Open Project...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"Save Project", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Save Project As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Save Result...", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"Fit", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"1:1", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {"Source Image", QKeySequence(Qt::ALT | Qt::Key_1)},
        {"BRDF", QKeySequence(Qt::ALT | Qt::Key_7)},
    };
    for (const Entry& e : entries) {
        // Entries are found by their visible text. The assertion below ends the test on a missing
        // entry, before its shortcut is read through a null pointer.
        QAction* a = window->menuAction(QString::fromUtf8(e.text));
        ASSERT_NE(a, nullptr) << e.text;
        EXPECT_EQ(a->shortcut(), e.key) << e.text;
    }
    for (const char* text : {"Recent Projects", "Recent Images", "Preview as saved", "Keyboard Shortcuts"})
        EXPECT_NE(window->menuAction(QString::fromUtf8(text)), nullptr) << text;
    // The file buttons stay beside the picture.
    for (int id : {MainDialog::kOpenProjectId, MainDialog::kSaveProjectId, MainDialog::kSaveProjectAsId,
                   MainDialog::kOpenImageId, MainDialog::kSaveResultId})
        EXPECT_TRUE(window->control(id)->isVisible()) << id;
}

TEST_F(WindowMenusTest, EveryFileKeyOpensItsEntrysDialog) {
    struct Case {
        QKeySequence key;
        bool open;
        std::string filter;
    };
    const Case cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), true, "High Dynamic Range Image|*.hdr;*.exr;*.pfm;*.tif;*.tiff||"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), true, "Velmora Project|*.prj||"},
        // No project file yet: Save Project asks for one as Save Project As does.
        {QKeySequence(Qt::CTRL | Qt::Key_S), false, "Velmora Project|*.prj||"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), false, "Velmora Project|*.prj||"},
        {QKeySequence(Qt::CTRL | Qt::Key_E), false, kSaveResultFilter},
    };
    for (const Case& c : cases) {
        // The count is taken anew for each key, so a key that opens nothing and one that opens two
        // dialogs both fail. No answers are queued, so nothing is loaded or saved and the document
        // is still empty when Quit is pressed.
        const std::size_t asked = dialogs.fileRequests.size();
        press(c.key);
        ASSERT_EQ(dialogs.fileRequests.size(), asked + 1) << c.key.toString().toStdString();
        EXPECT_EQ(dialogs.fileRequests.back().open, c.open) << c.key.toString().toStdString();
        EXPECT_EQ(dialogs.fileRequests.back().filter, c.filter) << c.key.toString().toStdString();
    }
    EXPECT_TRUE(window->isVisible());
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));  // nothing to save: no question
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.saveQuestions, 0);
}

TEST_F(WindowMenusTest, ViewKeysZoomAndChooseTheResult) {
    EditDocument& doc = theDocument();
    for (int i = 0; i < kResultCount; ++i)
        if (ByteImage* member = resultMember(doc, i)) *member = solidPicture(50, 40, std::uint8_t(20 * i), 1, 2);
    window->redraw();
    PictureView* view = window->pictureView();
    // Digit key codes are consecutive, so index 0 is Alt+1 and index 6 is Alt+7. Each result was
    // filled with its own shade above, so the pixel comparison tells a wrong picture from the
    // right one even when the index and the list agree.
    for (int i = kResultCount - 1; i >= 0; --i) {
        press(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)));
        EXPECT_EQ(window->selectedResult, i);
        EXPECT_EQ(window->displaySelector->currentIndex(), i);
        EXPECT_EQ(viewPixelsOff(view, *resultMember(doc, i)), 0) << i;
    }
    // The list and the menu agree whichever is used.
    window->displaySelector->setCurrentIndex(4);
    EXPECT_TRUE(window->menuAction(QStringLiteral("Gross& Specular"))->isChecked());

    EXPECT_TRUE(view->isFit());
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_FALSE(view->isFit());
    EXPECT_DOUBLE_EQ(view->scale(), 1.0);
    press(QKeySequence(Qt::CTRL | Qt::Key_Plus));
    const double in = view->scale();
    EXPECT_GT(in, 1.0);
    press(QKeySequence(Qt::CTRL | Qt::Key_Equal));  // the same key without Shift
    EXPECT_GT(view->scale(), in);
    // Two steps in were made from 1:1, so two steps out must land on 1.0 again, which holds only
    // if the steps undo each other.
    press(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    press(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_DOUBLE_EQ(view->scale(), 1.0);
    press(QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_TRUE(view->isFit());
}

TEST_F(WindowMenusTest, RecentProjectsAndImagesKeepTheNewestTenAndOpenAgain) {
    const std::string scene = kData + "/scene.hdr";
    // The scene is loaded first so that the projects saved below have a source picture to bring
    // back when one is reopened.
    window->openImageFile(scene);
    ASSERT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(window->recentImages(), QStringList{QString::fromStdString(scene)});

    std::vector<std::string> saved;
    for (int i = 0; i < 12; ++i) {
        saved.push_back(dir.filePath(QStringLiteral("p%1.prj").arg(i)).toStdString());
        dialogs.fileAnswers.push_back(saved.back());
        ASSERT_TRUE(window->saveProjectAs());
    }
    // After twelve saves the list runs from p11 down to p2, with p0 and p1 pushed out. Saving p5
    // again gives p5, p11, p10, p9, p8, p7, p6, p4, p3, p2. Had p5 been entered twice, p2 would
    // have dropped off and the last place would hold p3.
    saved.push_back(saved[5]);  // saved again: back to the top, not twice
    dialogs.fileAnswers.push_back(saved.back());
    ASSERT_TRUE(window->saveProjectAs());
    const QStringList recent = window->recentProjects();
    ASSERT_EQ(recent.size(), MainDialog::kRecentCount);
    EXPECT_EQ(recent[0].toStdString(), saved[5]);
    EXPECT_EQ(recent[1].toStdString(), saved[11]);
    EXPECT_EQ(recent[9].toStdString(), saved[2]);
    EXPECT_FALSE(recent.contains(QString::fromStdString(saved[1])));
    EXPECT_EQ(recent.count(QString::fromStdString(saved[5])), 1);

    // Kept for the next run, where the menu offers them.
    window.reset(openMainWindow());
    EXPECT_EQ(window->recentProjects(), recent);
    QMenu* menu = window->menuAction(QStringLiteral("Recent Projects"))->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), MainDialog::kRecentCount);
    // Only the end of the text is compared, which leaves room for anything the menu puts before
    // the path.
    EXPECT_TRUE(menu->actions()[1]->text().endsWith(QString::fromStdString(saved[11])));
    // Emptied so that a picture found afterwards can only have come from the triggered entry.
    clearDocument();
    menu->actions()[1]->trigger();
    EXPECT_EQ(window->windowTitle().toStdString(), saved[11]);
    EXPECT_FALSE(theDocument().sourceImage.empty());

    QMenu* images = window->menuAction(QStringLiteral("Recent Images"))->menu();
    // One picture file has been used throughout, so reopening a project built on it must not add a
    // second entry.
    ASSERT_EQ(images->actions().size(), 1);
    clearDocument();
    images->actions()[0]->trigger();
    EXPECT_EQ(theProjectRecord().sourcePath, scene);
    EXPECT_FALSE(theDocument().sourceImage.empty());
}

TEST_F(WindowMenusTest, FileDialogsStartInTheFolderLastUsedForTheirKindOfFile) {
    dialogs.fileAnswers.push_back(kData + "/scene.hdr");
    press(QKeySequence(Qt::CTRL | Qt::Key_O));
    dialogs.fileAnswers.push_back(dir.filePath(QStringLiteral("edit.prj")).toStdString());
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    // The image dialog has already been answered by now, so an empty folder here also shows that
    // the image folder is not lent to projects.
    EXPECT_EQ(dialogs.fileRequests[1].startFolder, "");  // no project chosen before

    // Nothing is queued for these two, so they only reveal where each dialog starts: request 2 in
    // the scene's folder, request 3 in the folder Save Project As was given, which opening and
    // saving projects share.
    press(QKeySequence(Qt::CTRL | Qt::Key_O));
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ASSERT_EQ(dialogs.fileRequests.size(), 4u);
    // Both sides are compared as absolute paths, since the data folder may be configured as a
    // relative one.
    EXPECT_EQ(dialogs.fileRequests[2].startFolder, QDir(QString::fromStdString(kData)).absolutePath().toStdString());
    EXPECT_EQ(dialogs.fileRequests[3].startFolder, QDir(dir.path()).absolutePath().toStdString());
    // A cancelled dialog changes no folder.
    press(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(dialogs.fileRequests[4].startFolder, dialogs.fileRequests[2].startFolder);
}

TEST_F(WindowMenusTest, HelpListsEveryShortcutAndOpensTheAboutBox) {
    window->menuAction(QStringLiteral("Keyboard Shortcuts"))->trigger();
    // The list is looked up after the trigger has returned and is still visible, so it must not
    // block as a modal dialog would.
    auto* list = window->findChild<QDialog*>(QStringLiteral("keyboardShortcuts"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    auto* table = list->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    QStringList keys;
    for (int r = 0; r < table->rowCount(); ++r) keys << table->item(r, 1)->text();
    // The separator keeps a match from running across two neighbouring cells.
    const QString all = keys.join(QStringLiteral(" | "));
    for (const char* k : {"Ctrl+O", "Ctrl+Shift+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+E", "Ctrl+Q", "Ctrl+0", "Ctrl+1",
                          "Ctrl++", "Ctrl+-", "Alt+1", "Alt+7", "Ctrl+Tab", "Ctrl+Shift+Tab", "\\"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(k))) << k;
    // Asked again, the same list comes to the front.
    window->menuAction(QStringLiteral("Keyboard Shortcuts"))->trigger();
    EXPECT_EQ(window->findChildren<QDialog*>(QStringLiteral("keyboardShortcuts")).size(), 1);

    int templateId = 0;
    // The observer is called with the modal box while the trigger below is still running. It notes
    // which box it is and sends OK, so that the box closes and the trigger can return.
    Dialog::setModalObserver([&](Dialog* d) {
        templateId = d->templateId();
        d->onCommand(kIdOk);
    });
    QAction* about = window->aboutAction();
    ASSERT_NE(about, nullptr);
    // Compares pointers: the entry found by its text must be the very action the window hands out.
    EXPECT_EQ(window->menuAction(QStringLiteral("關於 KOV(A)...")), about);
    about->trigger();
    EXPECT_EQ(templateId, AboutDialog::kTemplateId);
}

}  // namespace
