#include "Orvane/platform/AlertSound.h"

#include <QApplication>

void playAlertSound() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}
