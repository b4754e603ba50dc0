#pragma once
// The main window: the picture view with the file buttons and the display
// selector beside it, the tab strip of parameter pages under it in a
// splitter, menus, a status bar shared by the pixel readout and the long
// commands, and drops of pictures and projects.

#include <QIcon>
#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "core/image.h"
#include "tonemap/display_layout.h"

class CommandRunner;
class DIZAVizOrev;
class PictureView;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
struct PixelReadout;
struct ProjectOpenResult;

class MainDialog : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 102;
    static constexpr int kAboutCommand = 16;
    // Control ids kept as handles for the window's tests.
    static constexpr int kViewId = 1000;
    static constexpr int kOpenProjectId = 1003;
    static constexpr int kOpenImageId = 1005;
    static constexpr int kSaveProjectId = 1006;
    static constexpr int kSaveProjectAsId = 1007;
    static constexpr int kSaveResultId = 1010;
    static constexpr int kDisplayId = 1051;
    // How many entries each recent list keeps.
    static constexpr int kRecentCount = 10;

    explicit MainDialog(QWidget* parent = nullptr);
    ~MainDialog() override;

    DIZAVizOrev* tabs = nullptr;
    DrawCache drawCache;
    QComboBox* displaySelector = nullptr;
    QIcon icon;
    int selectedResult = 0;
    // Empty here; the undo and redo entries are added by their own code.
    QMenu* editMenu = nullptr;

    QWidget* control(int id) const;
    template <typename T>
    T* controlAs(int id) const {
        return dynamic_cast<T*>(control(id));
    }
    PictureView* pictureView() const { return view_; }
    QSplitter* splitter() const { return splitter_; }
    QLabel* readoutLabel() const { return readout_; }

    // Shows the chosen result again (and everything else that changed).
    void redraw();
    void onSysCommand(int id);
    // The display selector's choice, as the selector or Alt+1..Alt+7 make it.
    void selectResult(int index);

    void openImage();
    // Open Image... once the file is chosen.
    void openImageFile(const std::string& path);
    void saveResult();
    void openProject();
    // The part of Open Project after the file dialog.
    void openProjectFile(const std::string& path);
    // Why each part of an opened project failed, found while it opened.
    struct OpenProblems {
        std::string project, source, matte, texture;
    };
    // Messages and reloads once an opened project is the live one.
    void showOpenedProject(const std::string& path, const ProjectOpenResult& result, const OpenProblems& why);

    // A file dropped on the window, or given by name: a project opens as
    // Open Project does, an HDR picture as Open Image does, an 8-bit
    // picture becomes the texture on the texture page and the matte on the
    // Alpha Map page or once a picture is open. False when it is none of these.
    bool openDroppedFile(const std::string& path);

    // The pages' controls, the file buttons and the file entries that
    // change the document. The display selector and the view stay.
    void enableDocumentControls(bool enabled);
    // While a command runs: "A command is running. Cancel it and close?";
    // true once it has ended (or when none was running).
    bool cancelCommandToClose();

    // Both true once the project file has been written.
    bool saveProject();
    bool saveProjectAs();

    // Whether saving now would write another project than the one last
    // opened or saved (or, before either, than a fresh start).
    bool hasUnsavedChanges() const;
    // The state to compare with from now on: just opened or saved.
    void markSaved();
    // Asks "Save changes to the project?" when there is something to keep;
    // true when the window may close.
    bool confirmClose();
    // The same question before another picture or project replaces the edit.
    bool confirmReplaceEdit() { return confirmClose(); }

    QAction* aboutAction() const { return aboutAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* previewAsSavedAction() const { return previewAsSaved_; }
    // Every menu entry by its text without the mnemonic ("Open Image...").
    QAction* menuAction(const QString& text) const;
    CommandRunner* commandRunner() const { return runner_; }

    // Where the window goes at first start on a screen's free area `room`:
    // most of it, centred, with room for the window manager's frame, never
    // below the window's least size.
    static QRect firstStartGeometry(const QRect& room, const QSize& least);

    // The recent lists, newest first, as the settings keep them.
    QStringList recentProjects() const;
    QStringList recentImages() const;

    // The picture "Preview as saved" shows, once it has been rendered for
    // the chosen result; empty otherwise.
    const ByteImage& savedPreview() const { return savedPreview_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildWindow();
    void buildMenus();
    void addPages();
    void restoreWindow();
    void rememberWindow();
    void showReadout(const PixelReadout& r);
    void showZoom();
    // Hands the view the chosen result when it changed since last time.
    void syncPicture();
    void setPreviewAsSaved(bool on);
    void renderSavedPreview();
    // A file opened or saved goes to the top of its recent list.
    void rememberProject(const std::string& path);
    void rememberImage(const std::string& path);
    void remember(const char* key, const std::string& path);
    void fillRecentMenu(QMenu* menu, const char* key, bool projects);
    // What a dropped file would do, without doing it.
    enum class DropKind { None, Project, Image, Matte, Texture };
    DropKind dropKindOf(const QString& path) const;

    std::map<int, QWidget*> controls_;
    PictureView* view_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* previewAsSaved_ = nullptr;
    QActionGroup* resultGroup_ = nullptr;
    QMenu* recentProjects_ = nullptr;
    QMenu* recentImages_ = nullptr;
    std::vector<QAction*> documentActions_;
    std::string savedState_;
    CommandRunner* runner_ = nullptr;

    // What the view was last given, to tell when the document changed it.
    ByteImage shownResult_;
    int shownIndex_ = -1;
    ByteImage shownSource_;
    // "Preview as saved": the rendering, and the shown result it was made from.
    ByteImage savedPreview_;
    ByteImage savedPreviewBase_;
    int savedPreviewIndex_ = -1;
    bool previewPending_ = false;
    bool previewQueued_ = false;
};
