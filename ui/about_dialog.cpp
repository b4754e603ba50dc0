/*
 * Builds the About box from fixed template rectangles: the application icon, two lines of text and
 * the OK button. The icon sits in a label created without text, which then receives a 32-pixel
 * pixmap.
 */
#include "ui/about_dialog.h"

#include <QLabel>

#include "ui/app_icon.h"

AboutDialog::AboutDialog(QWidget* parent)
    : Dialog(kTemplateId, 235, 55, QStringLiteral("關於 KOV"), templateFont(QStringLiteral("MS Shell Dlg"), 9),
             parent) {}

void AboutDialog::buildTemplate() {
    QLabel* icon = addLabel(0, QString(), {11, 17, 20, 20});
    icon->setPixmap(applicationIcon().pixmap(32, 32));
    addLabel(0, QStringLiteral("KOV 1.0 版"), {40, 10, 119, 8});
    addLabel(0, QStringLiteral("Velmora"), {40, 25, 119, 8});
    addButton(kIdOk, QStringLiteral("確定"), {178, 7, 50, 16}, true);
}
