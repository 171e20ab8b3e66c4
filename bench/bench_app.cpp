// The application's own figures, on an X server of its own (the benchmark re-runs itself under
// xvfb-run): the hotkey typed at the X server to the panel mapped and painted, with a cached list
// of 200 tabs and with a fresh listing of 200 real Chromium tabs; the resident memory of an idle
// `orvane` after start-up. Chromium is started here, on a session bus of the benchmark's own.
#include "BenchDisplay.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "ChromiumProcess.h"
#include "InMemoryWorld.h"
#include "OwnProcessTable.h"

#include "Orvane/app/AppDelegate.h"
#include "Orvane/app/AppMenuManager.h"
#include "Orvane/app/FloatingPanel.h"
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/permissions/AccessibilityTrust.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace {
constexpr int tabCount = 200;

// Types the default hotkey, Ctrl+Alt+Space, at the X server, as a keyboard would.
class Keyboard {
public:
    Keyboard()
        : connection_(xcb_connect(nullptr, nullptr))
        , symbols_(xcb_key_symbols_alloc(connection_)) {}
    ~Keyboard() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    void hotkey() {
        const xcb_keycode_t control = code(0xffe3), alt = code(0xffe9), space = code(0x20);
        for (const auto& [type, key] : {std::pair{XCB_KEY_PRESS, control},
                                        {XCB_KEY_PRESS, alt},
                                        {XCB_KEY_PRESS, space},
                                        {XCB_KEY_RELEASE, space},
                                        {XCB_KEY_RELEASE, alt},
                                        {XCB_KEY_RELEASE, control}})
            xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_keycode_t code(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_;
};

// Notes the first paint of the panel's widgets after being armed; the time is taken once that
// paint is done (the next turn of the event loop).
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(FloatingPanel* panel)
        : panel_(panel) {
        qApp->installEventFilter(this);
    }
    void arm() {
        armed_ = true;
        painted_ = false;
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == panel_ && panel_->isVisible()) {
            armed_ = false;
            QTimer::singleShot(0, this, [this] { painted_ = true; });
        }
        return false;
    }

private:
    FloatingPanel* panel_;
    bool armed_ = false;
    bool painted_ = false;
};

bool spin(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A shell with its own settings and hotkey file over the given manager.
struct Shell {
    explicit Shell(BrowserTabsManager& tabs)
        : defaults(dir.filePath("settings.ini"))
        , hotkeys(dir.filePath("hotkeys.ini"))
        , accessibility(AccessibilityTrust::system()) {
        defaults.setBool("hasCompletedOnboarding", true);
        AppDelegate::Services services;
        services.tabManager = &tabs;
        services.defaults = &defaults;
        services.accessibility = &accessibility;
        services.hotkeys = &hotkeys;
        services.menu = &AppMenuManager::shared();
        services.analytics = &analytics;
        services.clock = Clock::system();
        services.windows = AppWindows::standard();
        services.startMCPServer = services.stopMCPServer = [] {};
        services.fetchRemoteConfiguration = services.startUpdateChecker = [] {};
        services.setActivationPolicy = [](bool) {};
        services.postPanelWillShow = [] {};
        services.createStatusItem = false;
        delegate = std::make_unique<AppDelegate>(services);
        delegate->applicationDidFinishLaunching();
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    GlobalHotkey hotkeys;
    AccessibilityManager accessibility;
    Analytics analytics;
    std::unique_ptr<AppDelegate> delegate;
};

// Hotkey to panel painted, `rounds` times; `waitForList` also waits for the load the show starts
// and for the list painted with its result.
std::vector<double> measureShows(Shell& shell, BrowserTabsManager& tabs, int rounds,
                                 bool waitForList, const std::function<void()>& beforeRound) {
    FloatingPanel* panel = shell.delegate->panelWindow();
    PaintWatch watch(panel);
    Keyboard keyboard;
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        shell.delegate->hidePanel();
        spin([&] { return !tabs.isLoading(); }, 60000);
        if (beforeRound)
            beforeRound();
        spin([] { return false; }, 100); // let the server unmap it
        bool listed = false;
        const auto connection = QObject::connect(&tabs, &BrowserTabsManager::tabsChanged, [&] {
            listed = true;
            watch.arm(); // the rows of the new list must be painted too
        });
        watch.arm();
        QElapsedTimer clock;
        clock.start();
        keyboard.hotkey();
        const bool ok = spin(
            [&] {
                return watch.painted() && panel->windowHandle()->isExposed() &&
                       (!waitForList || listed);
            },
            60000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        if (!ok) {
            std::printf("  round %d: no panel within 60 s\n", round);
            continue;
        }
        samples.push_back(ms);
    }
    return samples;
}

QByteArray fixtureWithTabs(int count) {
    QJsonArray tabs;
    for (int i = 0; i < count; ++i)
        tabs.append(QJsonObject{{"id", i + 1},
                                {"title", QStringLiteral("Tab %1 of the benchmark").arg(i + 1)},
                                {"url", QStringLiteral("https://site%1.example/page").arg(i)}});
    const QJsonObject window{{"id", 1}, {"activeTabIndex", 1}, {"tabs", tabs}};
    const QJsonObject chrome{{"name", "Google Chrome"},
                             {"dictionary", "chromium"},
                             {"running", true},
                             {"windows", QJsonArray{window}}};
    return QJsonDocument(QJsonObject{{"applications", QJsonArray{chrome}}}).toJson();
}

void cachedList() {
    InMemoryWorld world(fixtureWithTabs(tabCount));
    BrowserTabsManager tabs(BrowserTabsManager::catalogueProviders(world.environment()),
                            Clock::system(), Analytics::shared(), {});
    Shell shell(tabs);
    tabs.loadTabs(true);
    spin([&] { return !tabs.isLoading() && tabs.tabs().size() == tabCount; }, 30000);
    const auto samples = measureShows(shell, tabs, 40, false, {});
    printPercentiles("hotkey -> panel painted, cached 200 tabs", samples, "ms");
    char measured[96];
    std::snprintf(measured, sizeof measured, "median %.1f ms, p99 %.1f ms", median(samples),
                  quantile(samples, 0.99));
    printGoal("hotkey to panel painted, cached 200 tabs", measured,
              "median <= 16.7 ms, p99 <= 33 ms",
              !samples.empty() && median(samples) <= 16.7 && quantile(samples, 0.99) <= 33);
    world.drain();
}

void freshChromiumList(bool headless) {
    ChromiumProcess chrome(true, {}, headless);
    if (!chrome.start()) {
        std::printf("chromium did not start: %s\n", qPrintable(chrome.error()));
        return;
    }
    for (int i = 1; i < tabCount; ++i) // with the first blank tab: 200
        chrome.openTab(pageWithTitle(QStringLiteral("Page %1").arg(i)));
    // a world of our own: only the Chromium provider, over a process table of this Chromium
    const OwnProcessTable table(chrome.pid());
    QList<LinuxScriptRunner::Browser> browsers;
    std::vector<std::unique_ptr<BrowserProvider>> providers;
    LinuxWorkspace workspace(LinuxWorkspace::defaultDataDirs(), table.root());
    ProviderEnvironment environment;
    environment.workspace = &workspace;
    const BrowserDefinition& chromium = BrowserDefinition::supportedBrowsers().at(3);
    browsers.append({*chromium.bundleId, chromium.processName});
    AppleScriptExecutor executor(std::make_shared<LinuxScriptRunner>(browsers, table.root()));
    environment.executor = &executor;
    providers.push_back(std::make_unique<ChromiumBrowserProvider>(chromium, environment));
    BrowserTabsManager tabs(std::move(providers), Clock::system(), Analytics::shared(), {});
    Shell shell(tabs);
    // each show starts a new listing: measured until its rows are painted
    const auto samples = measureShows(shell, tabs, 15, true, {});
    const char* kind = headless ? "headless" : "visible";
    std::printf("  (listed %lld tabs, %s Chromium)\n", static_cast<long long>(tabs.tabs().size()),
                kind);
    const QString label =
        QStringLiteral("hotkey -> panel painted, fresh 200 %1 Chromium tabs").arg(kind);
    printPercentiles(qPrintable(label), samples, "ms");
    if (!headless)
        return; // the goal is read on the headless browser; the visible one is told beside it
    char measured[96];
    std::snprintf(measured, sizeof measured, "median %.1f ms, p99 %.1f ms (%s)", median(samples),
                  quantile(samples, 0.99), kind);
    printGoal("hotkey to panel painted, fresh listing of 200 Chromium tabs", measured,
              "median <= 100 ms", !samples.empty() && median(samples) <= 100);
}

void idleMemory() {
    QTemporaryDir home;
    QDir(home.path()).mkpath(".config/Orvane");
    QDir(home.path()).mkpath("run");
    QFile::setPermissions(home.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(home.filePath(".config/Orvane/Orvane.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[General]\nhasCompletedOnboarding=true\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess orvane;
    orvane.setProcessEnvironment(environment);
    orvane.setStandardOutputFile(QProcess::nullDevice());
    orvane.start(QStringLiteral(ORVANE_PATH), {});
    orvane.waitForStarted();
    spin([&] { return QFile::exists(home.filePath("run/orvane.sock")); }, 30000);
    spin([] { return false; }, 3000); // idle
    const Memory idle = Memory::of(orvane.processId());
    idle.print("idle orvane after start-up");
    const bool engine = Memory::maps(orvane.processId(), "libQt6WebEngine");
    const bool openGL =
        Memory::maps(orvane.processId(), "_dri.so") || Memory::maps(orvane.processId(), "libLLVM");
    std::printf("  web engine loaded: %s; OpenGL driver loaded: %s\n", engine ? "yes" : "no",
                openGL ? "yes" : "no");
    char measured[96];
    std::snprintf(measured, sizeof measured, "RSS %.1f MiB, PSS %.1f MiB%s", idle.rssMiB(),
                  idle.pssMiB(), engine || openGL ? ", engine/GL loaded" : "");
    printGoal("idle orvane after start-up, resident", measured,
              "RSS <= 40 MB, no OpenGL or web engine",
              idle.rssKiB <= 40 * 1000 && !engine && !openGL);
    orvane.terminate();
    orvane.waitForFinished(10000);
}
} // namespace

int main(int argc, char** argv) {
    if (!runOnOwnDisplay(argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    cachedList();
    freshChromiumList(true);
    freshChromiumList(false);
    idleMemory();
    return 0;
}
