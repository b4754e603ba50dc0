// The window keeps painting, and the display selector keeps switching, while
// the save's worker renders the picture it shows. Built with
// ThreadSanitizer this shows any frame that reads a result picture the
// worker is rewriting; in every build it checks that the painting really
// overlapped the rendering and that the save completed.

#include <gtest/gtest.h>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/edit_document.h"
#include "core/job_control.h"
#include "io/bmp_file.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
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
    CommandRunner* runner = window->commandRunner();

    // The worker starts rendering only once the window is painting.
    std::atomic<bool> painting{false};
    setSaveStepHook([&painting](SaveStep step) {
        if (step != SaveStep::Rendering) return;
        while (!painting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    CommandRunner::setWaitForEnd(false);
    ScriptedDialogs dialogs;
    const std::string file = (dir.path() + "/source.bmp").toStdString();
    dialogs.fileAnswers.push_back(file);
    QTest::mouseClick(window->controlAs<QPushButton>(1010), Qt::LeftButton);
    ASSERT_TRUE(runner->running());

    // Paint, and switch what the window shows, for as long as the command runs.
    int paintsWhileRendering = 0;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(60);
    window->repaint();
    painting = true;
    for (int turn = 0; runner->running() && Clock::now() < until; ++turn) {
        window->displaySelector->setCurrentIndex(turn % 2 == 0 ? 1 : 0);
        window->repaint();
        grabFrame(frame);
        const JobControl* job = runner->job();
        if (job && job->rowsEver() > 0) ++paintsWhileRendering;
        QCoreApplication::processEvents();
    }
    window->displaySelector->setCurrentIndex(0);
    setSaveStepHook(nullptr);
    CommandRunner::setWaitForEnd(true);

    EXPECT_FALSE(runner->running());
    EXPECT_GT(paintsWhileRendering, 0) << "the rendering ended before the window painted";
    EXPECT_TRUE(readBmp(file.c_str()).sameSize(1280, 800));
    EXPECT_TRUE(dialogs.messages.empty());
    window.reset();
    clearDocument();
    QDir::setCurrent(startFolder);
}

}  // namespace
