#include "Orvane/app/AboutDialog.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>

void AboutDialog::showShared() {
    static QPointer<QMessageBox> dialog;
    if (!dialog) {
        dialog = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Orvane"),
                                 QStringLiteral("<h3>Orvane</h3><p>Version %1</p>"
                                                "<p>Find and switch between your open browser "
                                                "tabs.</p>")
                                     .arg(QApplication::applicationVersion()),
                                 QMessageBox::Close);
        dialog->setIconPixmap(QApplication::windowIcon().pixmap(96, 96));
        dialog->setWindowModality(Qt::NonModal);
        dialog->setAttribute(Qt::WA_QuitOnClose, false);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
