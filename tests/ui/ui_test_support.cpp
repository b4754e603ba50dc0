/*
 * Stands in for the user at the application's dialogs and compares what the widgets draw with
 * pictures in memory. A ScriptedDialogs installs itself as the dialog provider for its lifetime
 * and then puts the former one back, so nested ones must end in reverse order. Tests queue their
 * answers before the click that opens a dialog and read the recorded requests and messages
 * afterwards. Grabs are converted to RGB32, so that pixels compare directly with opaque QRgb
 * values.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "core/edit_document.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"

ScriptedDialogs::ScriptedDialogs() : previous_(setDialogProvider(this)) {}
ScriptedDialogs::~ScriptedDialogs() { setDialogProvider(previous_); }

std::optional<std::string> ScriptedDialogs::chooseFile(QWidget*, const FileDialogRequest& request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return std::nullopt;
    // Copied before pop_front, which destroys the element. A queued nullopt cancels just as an
    // empty queue does, which lets a test cancel one dialog and answer the next.
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::showMessage(QWidget*, const std::string& text) { messages.push_back(text); }

std::optional<RgbColor> ScriptedDialogs::chooseColor(QWidget*, RgbColor) { return std::nullopt; }

bool ScriptedDialogs::askYesNo(QWidget*, const std::string& question) {
    questions.push_back(question);
    if (yesNoAnswers.empty()) return false;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes;
}

SaveAnswer ScriptedDialogs::askSaveChanges(QWidget*, const std::string& question) {
    EXPECT_EQ(question, "Save changes to the project?");
    ++saveQuestions;
    if (saveAnswers.empty()) return SaveAnswer::Cancel;
    const SaveAnswer answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

// Without a newline, find gives npos and substr returns the whole message.
std::string firstLine(const std::string& message) { return message.substr(0, message.find('\n')); }

void clearDocument() {
    EditDocument& doc = theDocument();
    doc.reset();
    doc.sourceImage.clear();
    doc.sourceLuminance.clear();
    doc.sourceDisplay.clear();
    doc.inpaintedImage.clear();
    doc.DO_INPAINT = false;
    doc.brdfImage.clear();
    doc.brdfDisplay.clear();
}

// The caller owns the window; the tests keep it in a unique_ptr.
MainDialog* openMainWindow() {
    auto* dialog = new MainDialog;
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog)) return dialog;
    return dialog;
}

QImage grabFrame(QWidget* frame) { return frame->grab().toImage().convertToFormat(QImage::Format_RGB32); }

ByteImage solidPicture(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    ByteImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i) {
        img[i][0] = b;
        img[i][1] = g;
        img[i][2] = r;
    }
    return img;
}

bool frameIsBlank(const QImage& grab, QRgb background) {
    // Leaves out a border one pixel wide on each side.
    for (int y = 1; y < grab.height() - 1; ++y)
        for (int x = 1; x < grab.width() - 1; ++x)
            if (grab.pixel(x, y) != background) return false;
    return true;
}

QImage grabView(PictureView* view) {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int viewPixelsOff(PictureView* view, const ByteImage& picture) {
    const QImage g = grabView(view);
    const ViewMapping m = view->mapping();
    const QRgb background = view->viewport()->palette().color(QPalette::Window).rgb();
    int off = 0;
    for (int dy = 0; dy < g.height(); ++dy)
        for (int dx = 0; dx < g.width(); ++dx) {
            const int x = m.x.pictureAt(dx), y = m.y.pictureAt(dy);
            QRgb want = background;
            // A negative coordinate means that the mapping names no picture pixel here, so the
            // background is expected.
            if (x >= 0 && y >= 0) {
                const ColorB c = picture.at(x, y);
                // ColorB holds blue, green, red, while qRgb takes red first.
                want = qRgb(c[2], c[1], c[0]);
            }
            if (g.pixel(dx, dy) != want) ++off;
        }
    return off;
}
