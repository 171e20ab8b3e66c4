#pragma once

#include "InMemoryWorld.h"

#include "Orvane/app/AppDelegate.h"
#include "Orvane/app/AppMenuManager.h"
#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/permissions/AccessibilityTrust.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/services/AnalyticsClient.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QHash>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// The system's trust answer, as the test sets it.
class ManualTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() const override { return trusted; }
    void promptForTrust() override { ++prompted; }
    bool trusted = true;
    int prompted = 0;
};

// The system's global shortcuts as the test sets them: every shortcut is granted unless another
// program holds it, and a "key press" runs the hotkey holding it.
class FakeGrabber final : public GlobalHotkey::Grabber {
public:
    bool grab(const QString& name, QKeyCombination shortcut) override {
        if (heldElsewhere.contains(shortcut))
            return false;
        held.insert(name, shortcut);
        return true;
    }
    void release(const QString& name) override { held.remove(name); }
    // True when a hotkey held it.
    bool press(QKeyCombination shortcut) {
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (it.value() == shortcut) {
                keyDown(it.key());
                return true;
            }
        }
        return false;
    }
    QList<QKeyCombination> heldElsewhere; // by other programs (the window manager: Alt+Tab)
    QHash<QString, QKeyCombination> held;
};

class RecordingAnalytics final : public AnalyticsClient {
public:
    void logEvent(const QString& name, const QVariantMap&) override { events << name; }
    void setCrashKey(const QString&, const QString&) override {}
    QStringList events;
};

// The whole shell over in-memory browsers: real providers, executor and interpreter, settings in
// a temporary file, a clock the test moves, and recorders for what leaves the shell.
struct AppHarness {
    static QByteArray defaultFixture();

    explicit AppHarness(bool onboarded = true, bool trusted = true,
                        const QByteArray& fixture = defaultFixture());
    ~AppHarness();

    // Runs the launch sequence and waits for the first listing when the panel exists.
    void launch();
    bool loadTabs();
    QStringList tabTitles() const;
    QString selectedTitle() const;
    // The system's answer changes and the watcher notices.
    void setTrusted(bool trusted);
    int trustPrompts() const { return trustSource->prompted; }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false,
               bool inPanel = true);

    QTemporaryDir dir;
    InMemoryWorld world;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    UserDefaults defaults;
    FakeGrabber* grabber = nullptr; // owned by `hotkeys`
    GlobalHotkey hotkeys;
    std::shared_ptr<ManualTrust> trustSource = std::make_shared<ManualTrust>();
    std::unique_ptr<AccessibilityManager> accessibility;
    std::shared_ptr<RecordingAnalytics> events = std::make_shared<RecordingAnalytics>();
    Analytics analytics{events};
    std::unique_ptr<BrowserTabsManager> tabs;
    std::unique_ptr<AppMenuManager> menu;
    std::unique_ptr<AppDelegate> delegate;

    int mcpStarts = 0;
    int mcpStops = 0;
    int panelWillShowPosts = 0;
    int aboutPanelsShown = 0;
    int quits = 0;
    QList<int> shownSettingsPanes;
    QList<bool> activationPolicies;
    QList<QUrl> openedUrls;
    bool consumed = false; // of the last press()
};
