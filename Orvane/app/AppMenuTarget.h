#pragma once

#include <QObject>
#include <QPointer>

// What the tray menu asks of the application, and no more: the narrow way from AppMenuManager
// to AppDelegate, so neither includes the other's header and the menu is tested against any
// stand-in. Main thread only.
class AppMenuTarget : public QObject {
public:
    using QObject::QObject;

    // How long the About panel keeps the panel from showing by itself.
    static constexpr double aboutPanelSuppressDuration = 3.0; // seconds

    virtual bool isPanelVisible() const = 0;
    virtual void togglePanel() = 0;
    // The panel does not show by itself before `time` (of the shell's clock).
    virtual void setSuppressPanelOnAboutUntil(double time) = 0;
    // The settings window, created on first use, in front with pane `pane` (-1: the last one).
    virtual void showSettingsWindow(int pane = -1) = 0;

    // The one the application installed as its delegate (the menu's fallback), or none.
    static AppMenuTarget* installed() { return installedTarget(); }
    static void install(AppMenuTarget* target) { installedTarget() = target; }

private:
    static QPointer<AppMenuTarget>& installedTarget() {
        static QPointer<AppMenuTarget> target;
        return target;
    }
};
