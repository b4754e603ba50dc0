#pragma once
// Helpers for driving the window as a user would: scripted answers to the
// file and message dialogs, a fresh main window on screen, frame grabs.

#include <QImage>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/image.h"
#include "ui/common_dialogs.h"

class MainDialog;
class PictureView;
class QWidget;

// Answers file dialogs from a queue (empty queue: cancel) and records every
// request and message.
class ScriptedDialogs : public DialogProvider {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<std::string> messages;
    // Answers of askYesNo in turn (empty: No), and the questions asked.
    std::deque<bool> yesNoAnswers;
    std::vector<std::string> questions;
    // Answers to "Save changes to the project?" (empty queue: Cancel), and
    // how often it was asked.
    std::deque<SaveAnswer> saveAnswers;
    int saveQuestions = 0;

    std::optional<std::string> chooseFile(QWidget* owner, const FileDialogRequest& request) override;
    void showMessage(QWidget* owner, const std::string& text) override;
    std::optional<RgbColor> chooseColor(QWidget* owner, RgbColor initial) override;
    bool askYesNo(QWidget* owner, const std::string& question) override;
    SaveAnswer askSaveChanges(QWidget* owner, const std::string& question) override;

private:
    DialogProvider* previous_;
};

// The first line of a message, the fixed text.
std::string firstLine(const std::string& message);

// Empties every picture of the one document and resets it.
void clearDocument();

// A main window created, shown and exposed.
MainDialog* openMainWindow();

// The frame's pixels as they are on screen now.
QImage grabFrame(QWidget* frame);

// A picture of one colour (blue, green, red).
ByteImage solidPicture(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r);

// True when no pixel inside the frame's border differs from the background.
bool frameIsBlank(const QImage& grab, QRgb background);

// Device pixels of the view that are not the picture pixel its mapping
// names there, or the background where it names none.
int viewPixelsOff(PictureView* view, const ByteImage& picture);
// The view's pixels as they are on screen now, in device pixels.
QImage grabView(PictureView* view);
