#pragma once
// The application object: sets up the toolkit, shows the main window and
// ends when it closes.

#include <string>

class QApplication;

class EditorApp {
public:
    // `path` (may be empty) is opened at start: a Radiance picture (.hdr) as
    // Open Image does, anything else as Open Project does.
    int run(QApplication& app, const std::string& path);
};
