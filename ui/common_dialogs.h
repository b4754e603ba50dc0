#pragma once
// File, colour and message dialogs. Every one goes through a provider that
// tests replace to answer the dialogs themselves; the platform behaviour
// around them (default extension, current folder, thread hand-over) stays
// the same whoever answers.

#include <optional>
#include <string>

class QWidget;

enum FileDialogFlag : unsigned {
    kHideReadOnly = 1u,
    kOverwritePrompt = 2u,
    kFileMustExist = 4u,
};

struct FileDialogRequest {
    bool open = true;          // false: a save dialog
    std::string defaultExt;    // "hdr": added when the chosen name has none
    std::string initialName;   // ".hdr"
    std::string filter;        // "Description|*.ext||"
    unsigned flags = 0;
    // Where the dialog opens: the folder last chosen for this kind of file
    // (the filter's first description), or the current folder.
    std::string startFolder;
};

struct RgbColor {
    int red = 0;
    int green = 0;
    int blue = 0;
};

enum class SaveAnswer { Save, Discard, Cancel };

// A message's text: its fixed first line, then what went wrong and with
// which file, each on a line of its own when known.
std::string messageText(const std::string& first, const std::string& reason, const std::string& path = {});

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> chooseFile(QWidget* owner, const FileDialogRequest& request) = 0;
    // A message with one OK button and the caption "KOV".
    virtual void showMessage(QWidget* owner, const std::string& text) = 0;
    // The question with Save, Discard and Cancel.
    virtual SaveAnswer askSaveChanges(QWidget* owner, const std::string& question) = 0;
    virtual std::optional<RgbColor> chooseColor(QWidget* owner, RgbColor initial) = 0;
    // A question with Yes and No, under the caption "KOV"; true for Yes.
    virtual bool askYesNo(QWidget* owner, const std::string& question) = 0;
};

// Installs a provider (null: the window system's own dialogs); returns the
// previous one.
DialogProvider* setDialogProvider(DialogProvider* provider);

// The full path of the chosen file; its folder becomes the process's
// current folder and the start folder of the next dialog for the same kind
// of file.
std::optional<std::string> runFileDialog(QWidget* owner, const FileDialogRequest& request);
// Shows the message on the UI thread and returns once it is dismissed;
// callable from any thread (from another thread pass no owner).
void messageBox(QWidget* owner, const std::string& text);
std::optional<RgbColor> runColorDialog(QWidget* owner, RgbColor initial);
// True when the user answered Yes.
bool askYesNo(QWidget* owner, const std::string& question);
// "Save changes to the project?" with Save, Discard and Cancel.
SaveAnswer askSaveChanges(QWidget* owner);

// The filter text converted to the toolkit's form ("Description (*.ext)").
std::string toolkitFilter(const std::string& filter);
// `path` with ".ext" appended when its file name has no extension.
std::string withDefaultExtension(const std::string& path, const std::string& ext);
