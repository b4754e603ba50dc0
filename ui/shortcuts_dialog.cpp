/*
 * Builds a two-column table of commands and keys from the window's live menu bar. showShortcuts
 * walks the top-level menus, collect adds the rows of each menu and its submenus, and a fixed list
 * supplies keys and mouse moves written out by hand. The dialog is found again by its object name,
 * so a later call shows the first one with the rows it was built with.
 */
#include "ui/shortcuts_dialog.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>
#include <vector>

namespace {

void collect(const QMenu* menu, std::vector<std::pair<QString, QString>>& rows) {
    for (QAction* a : menu->actions()) {
        // A submenu's rows carry only its own title, not the whole path from the menu bar.
        if (a->menu()) collect(a->menu(), rows);
        if (a->shortcut().isEmpty()) continue;
        QStringList keys;
        for (const QKeySequence& k : a->shortcuts()) keys << k.toString(QKeySequence::NativeText);
        QString text = a->text();
        // Drops the mnemonic mark but keeps a literal ampersand: "&Open" becomes "Open", and "A &&
        // B" becomes "A & B", since only the second of a pair matches.
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        rows.emplace_back(menu->title().remove('&') + QStringLiteral(" > ") + text, keys.join(QStringLiteral(", ")));
    }
}

}  // namespace

QDialog* showShortcuts(QMainWindow* window) {
    if (auto* open = window->findChild<QDialog*>(QStringLiteral("keyboardShortcuts"))) {
        open->show();
        open->raise();
        return open;
    }
    std::vector<std::pair<QString, QString>> rows;
    for (QAction* a : window->menuBar()->actions())
        if (a->menu()) collect(a->menu(), rows);
    const std::pair<const char*, const char*> fixed[] = {
        {"Next page", "Ctrl+Tab"},
        {"Previous page", "Ctrl+Shift+Tab"},
        {"Show the source picture while held", "\\"},
        {"Zoom about the cursor", "Mouse wheel"},
        {"Move the picture", "Drag, scroll bars"},
    };
    for (const auto& [what, key] : fixed) rows.emplace_back(QString::fromUtf8(what), QString::fromUtf8(key));

    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("keyboardShortcuts"));
    dialog->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* table = new QTableWidget(int(rows.size()), 2, dialog);
    table->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < int(rows.size()); ++r) {
        table->setItem(r, 0, new QTableWidgetItem(rows[std::size_t(r)].first));
        table->setItem(r, 1, new QTableWidgetItem(rows[std::size_t(r)].second));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // close() only hides the dialog, as it is not set to delete itself; that is why findChild can
    // still find it.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog->resize(table->horizontalHeader()->length() + 60, 480);
    dialog->show();
    return dialog;
}
