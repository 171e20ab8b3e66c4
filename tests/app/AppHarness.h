#pragma once

#include "InMemoryWorld.h"

#include "Orvane/app/AccessibilityTrust.h"
#include "Orvane/app/AppDelegate.h"
#include "Orvane/app/AppMenuManager.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/services/AnalyticsClient.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Trust the test turns on and off.
class ManualTrust final : public AccessibilityTrust {
public:
    bool isTrusted() const override { return trusted; }
    void checkTrust(bool prompt) override { prompted += prompt ? 1 : 0; }
    void set(bool value) {
        trusted = value;
        emit isTrustedChanged(value);
    }
    bool trusted = true;
    int prompted = 0;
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
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false,
               bool inPanel = true);

    QTemporaryDir dir;
    InMemoryWorld world;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    UserDefaults defaults;
    GlobalHotkey hotkeys;
    ManualTrust trust;
    std::shared_ptr<RecordingAnalytics> events = std::make_shared<RecordingAnalytics>();
    Analytics analytics{events};
    std::unique_ptr<BrowserTabsManager> tabs;
    std::unique_ptr<AppMenuManager> menu;
    std::unique_ptr<AppDelegate> delegate;

    int mcpStarts = 0;
    int mcpStops = 0;
    int panelWillShowPosts = 0;
    int aboutPanelsShown = 0;
    QList<bool> activationPolicies;
    QList<QUrl> openedUrls;
    bool consumed = false; // of the last press()
};
