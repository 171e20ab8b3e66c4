#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class AppDelegate;
class Clock;
class GlobalHotkey;
class QMenu;
class UserDefaults;

// The tray menu and its commands: show or hide the panel, the popup preview, About, Settings,
// feedback, updates, the maker's other products, Quit. Its two state-dependent titles are
// refreshed each time the menu opens, so they always tell the truth.
class AppMenuManager final : public QObject {
    Q_OBJECT
public:
    // The maker's web addresses are settings; nothing is opened while one is empty.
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
        std::function<AppDelegate*()> applicationDelegate;

        static Services standard();
    };

    explicit AppMenuManager(Services services, QObject* parent = nullptr);
    ~AppMenuManager() override;

    static AppMenuManager& shared();

    void setAppDelegate(AppDelegate* delegate) { appDelegate_ = delegate; }
    AppDelegate* appDelegate() const { return appDelegate_; }

    // A new menu (the caller owns it) whose titles follow the state each time it opens.
    QMenu* buildMenu(QWidget* parent = nullptr);
    // Sets the two state-dependent titles from the current state.
    void refreshTitles(QMenu* menu);

    void togglePanel();
    void togglePopupPreview();
    void showAbout();
    void openSettings();
    void sendFeedbackClicked();
    void checkForUpdatesClicked();
    void moreByBrightloomClicked();
    void quitApp();

private:
    AppDelegate* resolveDelegate() const;
    void openMakerPage(const char* key);

    Services services_;
    QPointer<AppDelegate> appDelegate_;
};
