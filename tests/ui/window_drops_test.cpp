// Files dropped on the main window go where the buttons would take them: an
// HDR picture opens as Open Image, a project as Open Project, an 8-bit
// picture becomes the matte on the Alpha Map page (or anywhere once a
// picture of its size is open) and the texture on the texture page; any
// other file, or any file while a command runs, is refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/project_record.h"
#include "ui/alpha_map_dlg.h"
#include "ui/command_runner.h"
#include "ui/depth_grad_dlg.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "ui/texture_dlg.h"
#include "ui_test_support.h"

namespace {

const std::string kData = VELMORA_DATA_DIR;

class WindowDropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        startFolder = QDir::currentPath();
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        window.reset(openMainWindow());
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(startFolder);
        clearDocument();
        theProjectRecord() = ProjectRecord{};
        QSettings().clear();
    }
    // Drags the file over the window and lets it go; true when the window
    // took it.
    bool drop(const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        const QPoint at(window->width() / 2, window->height() / 3);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return dropped.isAccepted();
    }
    void showPage(int templateId) { window->tabs->showPageByTemplate(templateId); }
    std::string file(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

    QString startFolder;
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
};

TEST_F(WindowDropsTest, AnHdrPictureOpensAsOpenImageAndAProjectAsOpenProject) {
    EXPECT_TRUE(window->acceptDrops());
    ASSERT_TRUE(drop(kData + "/scene.hdr"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(theDocument().sourceImage.sameSize(512, 384));
    EXPECT_EQ(theProjectRecord().sourcePath, kData + "/scene.hdr");
    EXPECT_EQ(window->recentImages().value(0).toStdString(), kData + "/scene.hdr");
    EXPECT_TRUE(dialogs.fileRequests.empty());  // no dialog on the way

    clearDocument();
    dialogs.saveAnswers.push_back(SaveAnswer::Discard);  // the edit before is not kept
    ASSERT_TRUE(drop(kData + "/demo.prj"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(window->windowTitle().toStdString(), kData + "/demo.prj");
    EXPECT_TRUE(theDocument().sourceImage.sameSize(512, 384));
    EXPECT_TRUE(theDocument().matte.sameSize(512, 384));
    EXPECT_FALSE(window->hasUnsavedChanges());
}

TEST_F(WindowDropsTest, ABitmapOrPngIsTheMatteOnTheAlphaMapPageOrOnceAPictureOfItsSizeIsOpen) {
    const std::string matte = kData + "/matte.bmp";
    // No picture and another page: nothing it could be.
    showPage(CDepthGradDlg::kTemplateId);
    EXPECT_FALSE(drop(matte));
    EXPECT_TRUE(theDocument().matte.empty());

    // On the Alpha Map page, a PNG of any size while no picture is open.
    QImage png(32, 24, QImage::Format_RGB888);
    png.fill(Qt::white);
    ASSERT_TRUE(png.save(QString::fromStdString(file("small.png"))));
    showPage(CAlphaMapDlg::kTemplateId);
    ASSERT_TRUE(drop(file("small.png")));
    EXPECT_TRUE(theDocument().matte.sameSize(32, 24));
    EXPECT_EQ(theProjectRecord().mattePath, file("small.png"));

    // With the picture open, on any page, a matte of its size.
    window->openImageFile(kData + "/scene.hdr");
    ASSERT_TRUE(theDocument().matte.empty());  // the new picture dropped the old matte
    showPage(CDepthGradDlg::kTemplateId);
    ASSERT_TRUE(drop(matte));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(theDocument().matte.sameSize(512, 384));
    EXPECT_EQ(theProjectRecord().mattePath, matte);
    EXPECT_EQ(window->tabs->currentPage, 2);  // the page stays

    // Another size: the Alpha Map page's own refusal, the matte stays.
    ASSERT_TRUE(drop(file("small.png")));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(firstLine(dialogs.messages[0]), "Can not open this file!");
    EXPECT_TRUE(theDocument().matte.sameSize(512, 384));
    EXPECT_EQ(theProjectRecord().mattePath, matte);
}

TEST_F(WindowDropsTest, ABitmapOnTheTexturePageIsTheTexture) {
    ByteImage texture = solidPicture(16, 8, 10, 20, 30);
    ASSERT_TRUE(writeBmp(texture, file("texture.bmp").c_str()));
    showPage(CTextureDlg::kTemplateId);
    ASSERT_TRUE(drop(file("texture.bmp")));
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_TRUE(theDocument().textureImage.sameSize(16, 8));
    EXPECT_EQ(theProjectRecord().texturePath, file("texture.bmp"));
    EXPECT_TRUE(theDocument().matte.empty());
}

TEST_F(WindowDropsTest, OtherFilesAndAnyFileDuringACommandAreRefused) {
    QFile text(QString::fromStdString(file("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    showPage(CAlphaMapDlg::kTemplateId);
    EXPECT_FALSE(drop(file("notes.txt")));
    EXPECT_FALSE(drop(file("missing.hdr")));
    EXPECT_TRUE(dialogs.messages.empty());

    // While a command runs nothing is taken.
    CommandRunner::setWaitForEnd(false);
    std::atomic<bool> release{false};
    CommandRunner::setStartHook([&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    window->openImageFile(kData + "/scene.hdr");
    ASSERT_TRUE(window->commandRunner()->running());
    EXPECT_FALSE(drop(kData + "/demo.prj"));
    release = true;
    window->commandRunner()->waitUntilEnded();
    CommandRunner::setStartHook(nullptr);
    CommandRunner::setWaitForEnd(true);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOV"));
    EXPECT_TRUE(theDocument().sourceImage.sameSize(512, 384));
}

}  // namespace
