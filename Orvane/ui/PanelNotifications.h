#pragma once

#include <QObject>

// The in-process "OrvanePanelWillShow" notification: posted by the panel controller each time the
// panel is shown, observed by the tab list (clear-on-show, search focus). No object, no payload.
class PanelNotifications final : public QObject {
    Q_OBJECT
public:
    static PanelNotifications& shared();

    // Emits panelWillShow() to every observer, synchronously.
    void postPanelWillShow();

signals:
    void panelWillShow();
};
