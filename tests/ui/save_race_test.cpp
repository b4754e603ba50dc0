// The window keeps painting while the save worker renders the picture it
// shows. Built with ThreadSanitizer this shows any frame that reads a result
// picture the worker is rewriting; in every build it checks that the
// painting really overlapped the rendering and that the save completed.

#include <gtest/gtest.h>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>
#include <memory>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/picture_drawing.h"
#include "ui/proc_dlg.h"
#include "ui/save_result.h"
#include "ui_test_support.h"

namespace {

ColorImage scene(int w, int h) {
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ColorF& p = img.at(x, y);
            p[0] = 0.05f + 0.003f * float(x % 97);
            p[1] = 0.1f + 0.002f * float(y % 53);
            p[2] = float((x * 7 + y * 3) % 31) * 0.2f;  // bright specks for the local operator
        }
    return img;
}

TEST(SaveRace, FramesRepaintWhileTheWorkerRendersTheShownPicture) {
    const QString startFolder = QDir::currentPath();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    clearDocument();
    std::unique_ptr<MainDialog> window(openMainWindow());
    EditDocument& doc = theDocument();
    // Big enough that the rows take far longer than a busy machine keeps the
    // window's thread waiting.
    doc.sourceImage = scene(1280, 800);
    ASSERT_TRUE(doc.renderSourceDisplay());
    window->displaySelector->setCurrentIndex(0);  // "Source Image": rendered again on the worker
    QWidget* frame = window->pictureView()->viewport();

    // The worker starts rendering only once the window is painting.
    std::promise<void> painting;
    std::shared_future<void> paintingStarted = painting.get_future().share();
    setSaveWorkerStartHook([paintingStarted] { paintingStarted.wait(); });

    int paintsWhileRendering = 0;
    Dialog::setModalObserver([&](Dialog* d) {
        if (!dynamic_cast<CProcDlg*>(d)) return;
        window->repaint();
        painting.set_value();
        // Paint while the worker renders its rows, and a little longer while
        // it turns them into the shown picture and writes the file.
        using Clock = std::chrono::steady_clock;
        auto until = Clock::now() + std::chrono::seconds(30);
        bool rowsDone = false;
        while (Clock::now() < until) {
            const int total = doc.fullRowsTotal.load(), done = doc.fullRowsDone.load();
            if (!rowsDone && total > 0 && done >= total) {
                rowsDone = true;
                until = Clock::now() + std::chrono::milliseconds(300);
            }
            window->repaint();
            grabFrame(frame);
            if (total > 0 && done < total) ++paintsWhileRendering;
        }
    });
    ScriptedDialogs dialogs;
    const std::string file = (dir.path() + "/source.bmp").toStdString();
    dialogs.fileAnswers.push_back(file);
    QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    Dialog::setModalObserver(nullptr);
    setSaveWorkerStartHook(nullptr);

    EXPECT_GT(paintsWhileRendering, 0) << "the rendering ended before the window painted";
    EXPECT_TRUE(readBmp(file.c_str()).sameSize(1280, 800));
    EXPECT_TRUE(dialogs.messages.empty());
    window.reset();
    clearDocument();
    QDir::setCurrent(startFolder);
}

}  // namespace
