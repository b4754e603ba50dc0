/*
 * Sends file, colour and message requests to one replaceable provider and keeps around it the work
 * that must not depend on who answers. A file request gets its start folder from the settings when
 * the caller names none, goes to the provider, and comes back with its extension completed and its
 * folder stored for the next request of that kind. Messages may come from another thread and are
 * handed to the UI thread; the other dialogs call the provider directly, so with the system
 * dialogs they must already be on it. The provider pointer is shared by the whole process and has
 * no lock.
 */
#include "ui/common_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <vector>

#include "ui/blocking_call.h"

namespace {

class SystemDialogs : public DialogProvider {
public:
    std::optional<std::string> chooseFile(QWidget* owner, const FileDialogRequest& r) override {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        if (r.open) dialog.setFileMode((r.flags & kFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // The option is a negative one: the overwrite question stays on just for a save dialog
        // whose flags hold kOverwritePrompt, and an open dialog switches it off whatever its
        // flags.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(r.flags & kOverwritePrompt) || r.open);
        dialog.setNameFilter(QString::fromStdString(toolkitFilter(r.filter)));
        dialog.setDefaultSuffix(QString::fromStdString(r.defaultExt));
        const QString start = QString::fromStdString(r.startFolder);
        // A remembered folder may have been deleted since; the dialog then opens in the current
        // folder, which runFileDialog moves to the last chosen file's folder.
        dialog.setDirectory(!start.isEmpty() && QDir(start).exists() ? QDir(start) : QDir::current());
        if (!r.initialName.empty()) dialog.selectFile(QString::fromStdString(r.initialName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    }

    void showMessage(QWidget* owner, const std::string& text) override {
        // The fixed first line is the message, the lines after it the details.
        const QString all = QString::fromStdString(text);
        // Splits at the first line break alone: "A\nB\nC" shows "A" as the message and "B\nC" as
        // the details. Without a break the whole text is the message.
        const qsizetype lineEnd = all.indexOf(QLatin1Char('\n'));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("KOV"), lineEnd < 0 ? all : all.left(lineEnd),
                        QMessageBox::Ok, owner);
        if (lineEnd >= 0) box.setInformativeText(all.mid(lineEnd + 1));
        box.exec();
    }

    SaveAnswer askSaveChanges(QWidget* owner, const std::string& question) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("KOV"), QString::fromStdString(question),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
        box.setDefaultButton(QMessageBox::Save);
        // Escape or closing the box counts as Cancel and reaches the default branch, so dismissing
        // the question never discards changes.
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
            case QMessageBox::Save: return SaveAnswer::Save;
            case QMessageBox::Discard: return SaveAnswer::Discard;
            default: return SaveAnswer::Cancel;
        }
    }

    std::optional<RgbColor> chooseColor(QWidget* owner, RgbColor initial) override {
        const QColor c = QColorDialog::getColor(QColor(initial.red, initial.green, initial.blue), owner);
        // An invalid colour is how the toolkit reports that the user cancelled.
        if (!c.isValid()) return std::nullopt;
        return RgbColor{c.red(), c.green(), c.blue()};
    }

    bool askYesNo(QWidget* owner, const std::string& question) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("KOV"), QString::fromStdString(question),
                        QMessageBox::Yes | QMessageBox::No, owner);
        // Enter on an untouched box answers No, so a yes takes a deliberate choice.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
};

// Returns a reference so that setDialogProvider can assign through it. Null stands for the system
// dialogs.
DialogProvider*& currentProvider() {
    static DialogProvider* provider = nullptr;
    return provider;
}

// Looks the pointer up on each call, so a newly installed provider answers from the next dialog
// on.
DialogProvider& provider() {
    static SystemDialogs system;
    DialogProvider* p = currentProvider();
    return p ? *p : system;
}

// Without an application object there is no thread to hand a message to, so the caller's own
// thread counts as the UI thread.
bool onUiThread() { return !qApp || QThread::currentThread() == qApp->thread(); }

}  // namespace

// Ownership stays with the caller: nothing is deleted here, and an installed provider must outlive
// its use. Pass the returned pointer back in to undo the change.
DialogProvider* setDialogProvider(DialogProvider* p) {
    DialogProvider* previous = currentProvider();
    currentProvider() = p;
    return previous;
}

// A part is stored when its closing '|' is met, so text after the last '|' is dropped and a filter
// has to end with one. "Maps|*.hdr;*.pic||" gives the parts "Maps", "*.hdr;*.pic" and "", and the
// result "Maps (*.hdr *.pic)".
std::string toolkitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;
        if (!out.empty()) out += ";;";
        // The toolkit separates a filter's patterns with spaces; a pattern
        // list joined by ';' would be one pattern that matches no file.
        std::string patterns = parts[i + 1];
        std::replace(patterns.begin(), patterns.end(), ';', ' ');
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

// A dot anywhere in the file name counts as an extension, but one in a folder name does not: with
// "hdr", "a.b/pic" becomes "a.b/pic.hdr" while "a/pic.v2" stays as it is.
std::string withDefaultExtension(const std::string& path, const std::string& ext) {
    if (ext.empty()) return path;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find('.') != std::string::npos) return path;
    return path + "." + ext;
}

namespace {

// The settings key of a kind of file: its filter's first description.
QString folderKey(const std::string& filter) {
    // Stripping all but ASCII letters and digits also removes '/', which would open a deeper
    // settings group. "Map (*.hdr)|*.hdr||" gives "Folders/Maphdr"; descriptions that differ just
    // in punctuation share a folder.
    QString kind = QString::fromStdString(filter.substr(0, filter.find('|')));
    kind.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return QStringLiteral("Folders/") + (kind.isEmpty() ? QStringLiteral("Any") : kind);
}

}  // namespace

std::optional<std::string> runFileDialog(QWidget* owner, const FileDialogRequest& asked) {
    FileDialogRequest request = asked;
    if (request.startFolder.empty())
        request.startFolder = QSettings().value(folderKey(request.filter)).toString().toStdString();
    std::optional<std::string> chosen = provider().chooseFile(owner, request);
    if (!chosen || chosen->empty()) return std::nullopt;
    // The extension is completed here as well, so the result is the same when a provider ignores
    // defaultExt; a name that already has one passes unchanged.
    const QFileInfo info(QString::fromStdString(withDefaultExtension(*chosen, request.defaultExt)));
    // This changes the folder for the whole process: relative paths used elsewhere resolve against
    // it from now on.
    QDir::setCurrent(info.absolutePath());
    QSettings().setValue(folderKey(request.filter), info.absolutePath());
    return info.absoluteFilePath().toStdString();
}

void messageBox(QWidget* owner, const std::string& text) {
    if (onUiThread()) {
        provider().showMessage(owner, text);
        return;
    }
    // The owner is dropped because the caller is on another thread. The text is captured by
    // reference, so this call must not return before the lambda has run.
    callAndWait(qApp, [&] { provider().showMessage(nullptr, text); });
}

bool askYesNo(QWidget* owner, const std::string& question) { return provider().askYesNo(owner, question); }

std::optional<RgbColor> runColorDialog(QWidget* owner, RgbColor initial) {
    return provider().chooseColor(owner, initial);
}

SaveAnswer askSaveChanges(QWidget* owner) { return provider().askSaveChanges(owner, "Save changes to the project?"); }

// showMessage splits at the first line break, so `first` must not contain one. An empty reason or
// path adds no blank line.
std::string messageText(const std::string& first, const std::string& reason, const std::string& path) {
    std::string text = first;
    if (!reason.empty()) text += "\n" + reason;
    if (!path.empty()) text += "\n" + path;
    return text;
}
