#pragma once
// Help > Keyboard Shortcuts: every menu entry that has a key, and the keys
// and mouse moves of the picture view, in one table.

class QMainWindow;
class QDialog;

// Shown beside the window (not modal); the same dialog is raised again
// when it is already open.
QDialog* showShortcuts(QMainWindow* window);
