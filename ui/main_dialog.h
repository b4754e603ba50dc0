#pragma once
// The main window (template 102): the result frame, the file buttons, the
// display selector and the tab strip of parameter pages.

#include <QIcon>
#include <string>

#include "tonemap/display_layout.h"
#include "ui/dialog.h"

class DIZAVizOrev;
class DropDownList;
class QAction;

class MainDialog : public Dialog {
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kAboutCommand = 16;

    explicit MainDialog(QWidget* parent = nullptr);

    DIZAVizOrev* tabs = nullptr;
    DrawCache drawCache;
    DropDownList* displaySelector = nullptr;
    QIcon icon;
    int selectedResult = 0;

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onSelChange(int id) override;
    void onPaintFrame(int frameId) override;
    void onSysCommand(int id);

    void openImage();
    // Open Image... once the file is chosen.
    void openImageFile(const std::string& path);
    void saveResult();
    void openProject();
    // The part of Open Project after the file dialog.
    void openProjectFile(const std::string& path);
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

    QAction* aboutAction() const { return aboutAction_; }
    QAction* quitAction() const { return quitAction_; }

protected:
    void buildTemplate() override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QAction* aboutAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    std::string savedState_;
};
