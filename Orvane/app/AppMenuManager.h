#pragma once

#include "Orvane/app/AppMenuTarget.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class Clock;
class GlobalHotkey;
class QMenu;
class UserDefaults;

// The tray menu and its commands: show or hide the panel, the popup preview, About, Settings,
// feedback, updates, the maker's other products, Quit. Its state-dependent titles are refreshed
// each time the menu opens, so they always tell the truth: the first item shows the global
// shortcut, or says it is unavailable and offers to choose another; the maker's web entries show
// only while their addresses are configured. It reaches the application only through
// AppMenuTarget.
class AppMenuManager final : public QObject {
    Q_OBJECT
public:
    // The maker's web addresses are settings; their entries are hidden while one is not an
    // http(s) address (none is configured by default).
    static constexpr const char* makerHomePageKey = "makerHomePageURL";
    static constexpr const char* makerContactPageKey = "makerContactPageURL";

    struct Services {
        UserDefaults* defaults = nullptr;
        GlobalHotkey* hotkeys = nullptr; // none: the first item shows no shortcut
        std::shared_ptr<Clock> clock;
        std::function<void(const QUrl&)> openUrl;
        std::function<void()> showAboutPanel;
        std::function<void()> activateApplication;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
        // the application's delegate when none was given (the resolving fallback)
        std::function<AppMenuTarget*()> applicationDelegate;

        static Services standard();
    };

    explicit AppMenuManager(Services services, QObject* parent = nullptr);
    ~AppMenuManager() override;

    static AppMenuManager& shared();

    void setAppDelegate(AppMenuTarget* delegate) { appDelegate_ = delegate; }
    AppMenuTarget* appDelegate() const { return appDelegate_; }

    // A new menu (the caller owns it) whose titles follow the state each time it opens.
    QMenu* buildMenu(QWidget* parent = nullptr);
    // Sets the state-dependent titles and entries from the current state.
    void refreshTitles(QMenu* menu);
    // Whether the maker's page under `key` is an address worth offering.
    bool isMakerPageConfigured(const char* key) const;

    void togglePanel();
    void togglePopupPreview();
    void showAbout();
    void openSettings();
    // The settings' General pane, where the shortcut recorder is.
    void chooseAnotherShortcut();
    void sendFeedbackClicked();
    void checkForUpdatesClicked();
    void moreByBrightloomClicked();
    void quitApp();

private:
    AppMenuTarget* resolveDelegate() const;
    QUrl makerPage(const char* key) const;
    void openMakerPage(const char* key);

    Services services_;
    QPointer<AppMenuTarget> appDelegate_;
};
