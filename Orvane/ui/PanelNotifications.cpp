#include "Orvane/ui/PanelNotifications.h"

PanelNotifications& PanelNotifications::shared() {
    static PanelNotifications instance;
    return instance;
}

void PanelNotifications::postPanelWillShow() {
    emit panelWillShow();
}
