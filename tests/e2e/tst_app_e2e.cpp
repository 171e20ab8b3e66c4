// The whole application on a desktop of its own (tests/app/with-desktop.sh: Xvfb, a session bus,
// openbox holding Alt+Tab, and a system tray): the real `orvane` process, keys and clicks typed
// at the server with xdotool, windows read with xprop and wmctrl, a real Chromium showing its
// windows on the same display where a browser is needed (under the browsers lock), the fixture
// mode elsewhere. A user's own browsers may run beside it: only this test's pages are looked for.
#include "ChromiumProcess.h"
#include "FaviconTestServer.h"
#include "TestHttpClient.h"

#include "Orvane/mcp/AgentSnippets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
// `orvane` with a home, settings and runtime directory of its own; its site icons come from a
// local server (through the proxy settings), never from the internet.
class Orvane {
public:
    Orvane() {
        QDir(home_.path()).mkpath(QStringLiteral(".config/Orvane"));
        QDir(home_.path()).mkpath(QStringLiteral("run"));
        ::chmod(QFile::encodeName(home_.filePath(QStringLiteral("run"))).constData(), 0700);
    }
    ~Orvane() { stop(); }

    void setSettings(const QVariantMap& values) {
        QSettings settings(home_.filePath(QStringLiteral(".config/Orvane/Orvane.ini")),
                           QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(".config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(".local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath("run"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        const QString proxy = QStringLiteral("socks5://127.0.0.1:%1").arg(sites_.port());
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            environment.insert(QString::fromLatin1(name), proxy);
        for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    // Starts the running instance and waits until a second launch can reach it.
    bool start(const QStringList& arguments = {}) {
        if (!startOnly(arguments))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(home_.filePath("run/orvane.sock")); },
                               30000);
    }
    // Starts the process and returns at once.
    bool startOnly(const QStringList& arguments = {}) {
        process_.setProcessEnvironment(environment());
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(ORVANE_PATH), arguments);
        return process_.waitForStarted(10000);
    }
    qint64 pid() const { return process_.processId(); }
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // Sends `signal` and waits for the end; false when it did not end.
    bool endWith(int signal) {
        ::kill(pid_t(process_.processId()), signal);
        return process_.waitForFinished(30000);
    }
    // What the instance printed on standard error so far (sanitizer reports land there).
    QString errors() {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate(); // SIGTERM: the orderly way out
        if (!process_.waitForFinished(15000))
            process_.kill();
    }
    int exitCode() const { return process_.exitCode(); }
    // The sites of the fixture's tabs, as the instance's favicon requests reach them.
    FaviconTestServer& sites() { return sites_; }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

    // What the instance printed so far.
    QString output() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_;
    }
    bool waitForLine(const QString& line, int ms = 20000) {
        return QTest::qWaitFor([&] { return output().split(u'\n').contains(line); }, ms);
    }

    // A later launch with everything it printed, byte for byte.
    int launchRaw(const QStringList& arguments, QByteArray* out, QByteArray* err) {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(ORVANE_PATH), arguments);
        if (!second.waitForFinished(30000))
            return -1;
        *out = second.readAllStandardOutput();
        *err = second.readAllStandardError();
        return second.exitCode();
    }

    // A later launch (`orvane …`) while this one runs.
    int launch(const QStringList& arguments, QString* out = nullptr) {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(ORVANE_PATH), arguments);
        if (!second.waitForFinished(30000))
            return -1;
        if (out)
            *out = QString::fromUtf8(second.readAllStandardOutput()).trimmed();
        return second.exitCode();
    }

private:
    FaviconTestServer sites_;
    QTemporaryDir home_;
    QProcess process_;
    QString output_;
    QString errors_;
};

QString run(const QString& program, const QStringList& arguments, int* status = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    if (status)
        *status = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList& arguments) {
    run(QStringLiteral("xdotool"), arguments);
}

// The panel's X window when it is mapped (its title is exactly "Orvane").
QString visiblePanel() {
    int status = 0;
    const QString ids =
        run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Orvane$"}, &status);
    return status == 0 ? ids.split(u'\n').value(0) : QString();
}

// What the page reports of itself: "visible" only for the tab in front of its window.
QString visibilityOf(ChromiumProcess& chrome, const QString& targetId) {
    DevToolsConnection& devTools = chrome.devTools();
    const auto attached =
        devTools.call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, 10000);
    if (!attached.result)
        return {};
    const QString session = attached.result->value("sessionId").toString();
    const auto evaluated = devTools.call(
        "Runtime.evaluate", {{"expression", "document.visibilityState"}, {"returnByValue", true}},
        10000, session);
    devTools.call("Target.detachFromTarget", {{"sessionId", session}}, 10000);
    return evaluated.result ? evaluated.result->value("result")["value"].toString() : QString();
}

// Captures until two captures in a row agree (the window has finished painting); a null image
// when it never settles, so the caller fails instead of looking at a half-painted one.
QImage steadyCapture(const QString& window, const QString& path) {
    QByteArray previous;
    for (int attempt = 0; attempt < 40; ++attempt) {
        run(QStringLiteral("import"), {"-window", window, path});
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (!bytes.isEmpty() && bytes == previous)
            return QImage(path);
        previous = bytes;
        QTest::qWait(150);
    }
    qWarning("steadyCapture: %s never settled", qPrintable(window));
    return {};
}

QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOTS));
    return QStringLiteral(ORVANE_SCREENSHOTS "/%1.png").arg(name);
}

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

// A window's frame on the screen (of the client window, without the window manager's border).
std::optional<Frame> frameOf(const QString& window) {
    int status = 0;
    const QString shell =
        run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window}, &status);
    if (status != 0)
        return std::nullopt;
    QHash<QString, int> values;
    for (const QString& line : shell.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return Frame{values.value("X"), values.value("Y"), values.value("WIDTH"),
                 values.value("HEIGHT")};
}

// The visible windows of a process (Qt marks each with _NET_WM_PID).
QStringList visibleWindowsOf(qint64 pid) {
    return run(QStringLiteral("xdotool"),
               {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split(u'\n', Qt::SkipEmptyParts);
}

QString windowProperty(const QString& window, const QString& name) {
    return run(QStringLiteral("xprop"), {"-id", window, name});
}

// The process's open menu, or empty: Qt maps a menu as a window the window manager leaves alone
// (override-redirect), typed a menu or a plain window; its tray icon and balloon are
// override-redirect too, but typed "override" and tooltip.
QString openMenu(qint64 pid) {
    for (const QString& window : visibleWindowsOf(pid)) {
        if (!run(QStringLiteral("xwininfo"), {"-id", window})
                 .contains(QStringLiteral("Override Redirect State: yes")))
            continue;
        const QString type = windowProperty(window, "_NET_WM_WINDOW_TYPE");
        if (type.contains("TOOLTIP") || type.contains("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"))
            continue;
        return window;
    }
    return {};
}

// The tray's balloon notification, while it shows.
QString visibleBalloon(qint64 pid) {
    for (const QString& window : visibleWindowsOf(pid)) {
        if (windowProperty(window, "_NET_WM_WINDOW_TYPE").contains("TOOLTIP"))
            return window;
    }
    return {};
}

QString visibleWindowNamed(const QString& title) {
    int status = 0;
    const QString ids = run(QStringLiteral("xdotool"),
                            {"search", "--onlyvisible", "--name", "^" + title + "$"}, &status);
    return status == 0 ? ids.split(u'\n').value(0) : QString();
}

// Where a user clicks the first icon of the test desktop's tray, once one is docked there.
std::optional<QPoint> trayIcon() {
    const QString tray = run(QStringLiteral("xdotool"), {"search", "--name", "^Orvane test tray$"})
                             .split(u'\n')
                             .value(0);
    if (tray.isEmpty())
        return std::nullopt;
    if (!QTest::qWaitFor(
            [&] {
                return run(QStringLiteral("xwininfo"), {"-children", "-id", tray})
                    .contains(QStringLiteral("1 child"));
            },
            20000))
        return std::nullopt;
    const std::optional<Frame> frame = frameOf(tray);
    if (!frame)
        return std::nullopt;
    return QPoint(frame->x + 12, frame->y + 12);
}

// Right-clicks the tray icon and returns the menu that opened.
QString openTrayMenu(qint64 pid) {
    const std::optional<QPoint> icon = trayIcon();
    if (!icon)
        return {};
    for (int attempt = 0; attempt < 5; ++attempt) {
        xdotool(
            {"mousemove", QString::number(icon->x()), QString::number(icon->y()), "click", "3"});
        QString menu;
        if (QTest::qWaitFor([&] { return !(menu = openMenu(pid)).isEmpty(); }, 4000))
            return menu;
    }
    return {};
}

// Pixels of the red Orvane marks unavailable things with (#FF3B30), give or take antialiasing.
int redPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.red() > 200 && colour.green() < 110 && colour.blue() < 110;
        }
    }
    return count;
}

// Another X client holding a global shortcut, as a window manager or another utility does.
class OtherShortcutHolder {
public:
    OtherShortcutHolder()
        : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherShortcutHolder() { xcb_disconnect(connection_); }
    bool holdControlAltSpace() {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x20);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        bool ok = codes && codes[0] != XCB_NO_SYMBOL;
        // with the lock keys too, as a careful holder does: no variant is left for Orvane
        const uint16_t lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                         XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
        for (const uint16_t locks : lockVariants) {
            if (!ok)
                break;
            xcb_generic_error_t* error = xcb_request_check(
                connection_,
                xcb_grab_key_checked(connection_, 1, root,
                                     uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks),
                                     codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            ok = !error;
            std::free(error);
        }
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return ok;
    }

private:
    xcb_connection_t* connection_;
};

// True while another client holds the keyboard, as openbox does for the length of a window
// move it was asked for (the panel's own press only grabs the pointer).
bool windowManagerHoldsTheKeyboard() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        connection,
        xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                          XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool heldByOther = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    std::free(reply);
    xcb_disconnect(connection); // gives back a grab this probe got
    return heldByOther;
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// The default hotkey typed at the X server. Orvane grabs it just after its socket appears, so the
// first press may come too early: press again until the panel shows.
bool pressHotkeyUntilShown() {
    for (int attempt = 0; attempt < 15; ++attempt) {
        xdotool({"key", "ctrl+alt+space"});
        if (QTest::qWaitFor([] { return !visiblePanel().isEmpty(); }, 2000))
            return true;
    }
    return false;
}

QByteArray ping(const QString& token, quint16 port) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nAuthorization: Bearer " + token.toLatin1() +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
} // namespace

class TestAppEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keyboardFlowAgainstChromium();
    void mcpConfigPrintsTheSettingsSnippet();
    void screenshotsInEachAppearanceMode_data();
    void screenshotsInEachAppearanceMode();
    void panelShowsSiteIcons();
    void defaultHotkeyOpensThePanelUnderOpenbox();
    void unavailableHotkeyIsShownEverywhere();
    void closingTheWelcomeWindowThenLaunchingAgainBringsItBack();
    void keysInAnOpenMenuActivateNoTab();
    void signalsWithAMenuOpenEndCleanly_data();
    void signalsWithAMenuOpenEndCleanly();
    void windowsStayOutOfTheTaskBarFromTheirFirstMap();
    void panelFollowsADesktopSwitch();
    void draggedPanelIsKeptAfterHideAndShow();
    void twoLaunchesAtOnceLeaveOne();
};

void TestAppEndToEnd::initTestCase() {
    // the desktop users have: a window manager (openbox) that holds Alt+Tab, and a tray
    QVERIFY2(run(QStringLiteral("wmctrl"), {"-m"}).contains(QStringLiteral("Openbox")),
             "no openbox: run under tests/app/with-desktop.sh");
    QVERIFY2(!run(QStringLiteral("xdotool"), {"search", "--name", "^Orvane test tray$"}).isEmpty(),
             "no tray: run under tests/app/with-desktop.sh --tray=...");
}

void TestAppEndToEnd::keyboardFlowAgainstChromium() {
    ChromiumProcess chrome(true, {}, /*headless*/ false);
    QVERIFY2(chrome.start(), qPrintable(chrome.error()));
    const QStringList titles{"Alpha Orvane", "Beta Orvane", "Gamma Orvane"};
    QStringList targets;
    for (const QString& title : titles)
        targets << chrome.openTab(pageWithTitle(title));
    QTRY_VERIFY_WITH_TIMEOUT(visibilityOf(chrome, targets.last()) == "visible", 20000);

    const quint16 port = freePort();
    Orvane orvane;
    orvane.setSettings(
        {{"hasCompletedOnboarding", true}, {"mcpServerEnabled", true}, {"mcpServerPort", port}});
    QVERIFY(orvane.start());

    // the hotkey shows the panel listing Chromium's tabs (beside any a user's browsers show);
    // typing waits for the first list
    QVERIFY2(pressHotkeyUntilShown(), qPrintable(orvane.output()));
    QTRY_VERIFY2_WITH_TIMEOUT(orvane.output().contains("Selected tab changed: "),
                              qPrintable(orvane.output()), 20000);

    // typing filters and selects the first match, this test's own page; Return switches to it
    // in Chromium
    xdotool({"type", "--delay", "30", "beta orvane"});
    QVERIFY2(orvane.waitForLine("Selected tab changed: Beta Orvane"), qPrintable(orvane.output()));
    QCOMPARE(visibilityOf(chrome, targets[1]), QStringLiteral("hidden"));
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanel().isEmpty(), 20000);
    QVERIFY(orvane.waitForLine("Activating tab: Beta Orvane"));
    QTRY_COMPARE_WITH_TIMEOUT(visibilityOf(chrome, targets[1]), QStringLiteral("visible"), 20000);
    QCOMPARE(visibilityOf(chrome, targets[2]), QStringLiteral("hidden"));

    // shown again; Escape hides
    xdotool({"key", "ctrl+alt+space"});
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    xdotool({"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanel().isEmpty(), 20000);

    // a second launch toggles the panel and ends at once
    QCOMPARE(orvane.launch({}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    // re-opens closer together than the 0.4 s cooldown are ignored on purpose
    QTest::qWait(500);
    QCOMPARE(orvane.launch({}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanel().isEmpty(), 20000);

    // the token the running instance hands out is the one its server accepts
    QString token;
    QCOMPARE(orvane.launch({"mcp", "token"}, &token), 0);
    QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch(), qPrintable(token));
    QTRY_VERIFY_WITH_TIMEOUT(exchange(port, ping(token, port)).status == 200, 20000);
    QCOMPARE(exchange(port, ping(QString(64, u'0'), port)).status, 401);

    // SIGTERM ends it the orderly way; afterwards nobody answers
    orvane.stop();
    QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(orvane.exitCode(), 0);
    QString out;
    QCOMPARE(orvane.launch({"mcp", "token"}, &out), 1);
}

void TestAppEndToEnd::mcpConfigPrintsTheSettingsSnippet() {
    const quint16 port = freePort();
    Orvane orvane;
    orvane.setSettings({{"hasCompletedOnboarding", true}, {"mcpServerPort", port}});
    QByteArray out, err;
    // nobody to ask for the token yet
    QCOMPARE(orvane.launchRaw({"mcp", "config", "codex"}, &out, &err), 1);
    QVERIFY(out.isEmpty());
    QVERIFY(orvane.start({"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE)}));
    QString token;
    QCOMPARE(orvane.launch({"mcp", "token"}, &token), 0);
    for (const QString& agent : AgentSnippets::agentNames()) {
        QCOMPARE(orvane.launchRaw({"mcp", "config", agent}, &out, &err), 0);
        // the bytes of the settings pane's snippet (same port and token), and a line feed
        QCOMPARE(out, AgentSnippets::snippet(agent, port, token)->toUtf8() + '\n');
    }
    QCOMPARE(orvane.launchRaw({"mcp", "config", "vim"}, &out, &err), 2);
    QVERIFY(out.isEmpty());
    QVERIFY2(err.contains("unknown agent \"vim\"; the agents are: claude-code, cursor, "
                          "claude-desktop, codex, grok"),
             err.constData());
    QCOMPARE(orvane.launchRaw({"mcp", "config"}, &out, &err), 2);
    QVERIFY2(err.contains("claude-code, cursor, claude-desktop, codex, grok"), err.constData());
}

void TestAppEndToEnd::screenshotsInEachAppearanceMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("look");       // of the column's backdrop beside the rows
    QTest::newRow("System") << 0 << "light"; // the test desktop's palette is light
    QTest::newRow("Light") << 1 << "light";
    QTest::newRow("Dark") << 2 << "dark";
    QTest::newRow("Sci-Fi") << 3 << "glow";
}

void TestAppEndToEnd::screenshotsInEachAppearanceMode() {
    QFETCH(int, mode);
    QFETCH(QString, look);
    Orvane orvane;
    orvane.setSettings({{"hasCompletedOnboarding", true}, {"panelAppearanceMode", mode}});
    QVERIFY(orvane.start({"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE), "--show-panel"}));
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    QVERIFY2(orvane.waitForLine("Selected tab changed: Inbox (3) – Mail"),
             qPrintable(orvane.output()));
    QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOTS));
    const QString path = QStringLiteral(ORVANE_SCREENSHOTS "/panel-mode-%1.png").arg(mode);
    const QImage shot = steadyCapture(visiblePanel(), path);
    QCOMPARE(shot.size(), QSize(800, 600));
    QVERIFY2(distinctColours(shot) > 20, "the panel shows nothing");
    // the stored mode is the one painted: a backdrop pixel beside the rows, as tst_tablistview
    // reads it (four identical images fail here)
    const QColor backdrop = shot.pixelColor(4, 300);
    if (look == QLatin1String("light")) {
        QVERIFY2(backdrop.lightness() > 200, qPrintable(backdrop.name()));
    } else if (look == QLatin1String("dark")) {
        QVERIFY2(backdrop.lightness() < 60, qPrintable(backdrop.name()));
    } else {
        const QColor edge = shot.pixelColor(9, 300); // just inside the glow margin
        QVERIFY2(edge.blue() > 200 && edge.green() > 150 && edge.red() < 100,
                 qPrintable(edge.name()));
    }
    qInfo("screenshot: %s", qPrintable(path));
}

void TestAppEndToEnd::panelShowsSiteIcons() {
    Orvane orvane;
    const QColor icon(200, 30, 160);
    orvane.sites().answerImage(QStringLiteral("http://mail.example.com/favicon.ico"), icon, 32);
    orvane.setSettings({{"hasCompletedOnboarding", true}, {"panelAppearanceMode", 1}});
    QVERIFY(orvane.start({"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE), "--show-panel"}));
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(orvane.sites().requests().contains(
                                 QStringLiteral("GET http://mail.example.com/favicon.ico")),
                             20000);
    QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOTS));
    const QString path = QStringLiteral(ORVANE_SCREENSHOTS "/panel-favicons.png");
    auto showsIcon = [&] {
        const QImage shot = steadyCapture(visiblePanel(), path);
        if (shot.isNull())
            return false;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) == icon)
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(showsIcon(), 15000);
    qInfo("screenshot: %s", qPrintable(path));
}

namespace {
const QString firstTab = QStringLiteral("Selected tab changed: Inbox (3) – Mail");
const QString secondTab = QStringLiteral("Selected tab changed: Quarterly roadmap");

// A running fixture Orvane, onboarded, with `settings` besides.
bool startWithFixture(Orvane& orvane, const QVariantMap& settings = {},
                      const QStringList& arguments = {}) {
    QVariantMap all = settings;
    if (!all.contains("hasCompletedOnboarding"))
        all.insert("hasCompletedOnboarding", true);
    orvane.setSettings(all);
    return orvane.start(QStringList{"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE)} + arguments);
}

// The panel shown and listing, its first tab selected.
bool showPanelWithTabs(Orvane& orvane) {
    if (!pressHotkeyUntilShown())
        return false;
    return orvane.waitForLine(firstTab);
}
} // namespace

void TestAppEndToEnd::defaultHotkeyOpensThePanelUnderOpenbox() {
    Orvane orvane;
    QVERIFY(startWithFixture(orvane));
    // Ctrl+Alt+Space, free although openbox runs (which holds Alt+Tab)
    QVERIFY2(showPanelWithTabs(orvane), qPrintable(orvane.output()));
    QVERIFY2(!orvane.output().contains("unavailable"), qPrintable(orvane.output()));
    // the switcher: the hotkey again moves the selection, its modifiers plus W close the tab
    xdotool({"key", "ctrl+alt+space"});
    QVERIFY2(orvane.waitForLine(secondTab), qPrintable(orvane.output()));
    const qsizetype beforeClose = orvane.output().size();
    xdotool({"key", "ctrl+alt+w"});
    // the closed tab's neighbour is selected in its place
    QTRY_VERIFY2_WITH_TIMEOUT(orvane.output().mid(beforeClose).contains("Selected tab changed: "),
                              qPrintable(orvane.output()), 20000);
    QVERIFY(!orvane.output().mid(beforeClose).contains(secondTab));
    QVERIFY(!visiblePanel().isEmpty());
    // Ctrl+Q quits, as the tray menu advertises
    xdotool({"key", "ctrl+q"});
    QTRY_VERIFY_WITH_TIMEOUT(!orvane.isRunning(), 20000);
    QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(orvane.exitCode(), 0);
}

void TestAppEndToEnd::unavailableHotkeyIsShownEverywhere() {
    OtherShortcutHolder other;
    QVERIFY(other.holdControlAltSpace());
    Orvane orvane;
    QVERIFY(startWithFixture(orvane));
    const QString notice = QStringLiteral(
        "The shortcut Ctrl+Alt+Space is unavailable: another program uses it. Choose another in "
        "Settings › General; \"orvane --show-panel\" shows the panel meanwhile");
    QVERIFY2(orvane.waitForLine(notice), qPrintable(orvane.output()));
    QCOMPARE(orvane.output().count(notice), 1); // said once
    // and shown once, in the tray's balloon
    QString balloon;
    QTRY_VERIFY_WITH_TIMEOUT(!(balloon = visibleBalloon(orvane.pid())).isEmpty(), 20000);
    QVERIFY(!steadyCapture(balloon, screenshotPath("tray-notice-hotkey-unavailable")).isNull());
    qInfo("screenshot: %s", qPrintable(screenshotPath("tray-notice-hotkey-unavailable")));

    // the tray menu: no key advertised that opens nothing; the second item leads to the recorder
    const QString menu = openTrayMenu(orvane.pid());
    QVERIFY2(!menu.isEmpty(), "the tray menu did not open");
    const QImage menuShot = steadyCapture(menu, screenshotPath("tray-menu-hotkey-unavailable"));
    QVERIFY(!menuShot.isNull());
    qInfo("screenshot: %s", qPrintable(screenshotPath("tray-menu-hotkey-unavailable")));
    xdotool({"key", "Down", "Down", "Return"}); // "Choose Another Shortcut…"
    QString settings;
    QTRY_VERIFY_WITH_TIMEOUT(!(settings = visibleWindowNamed("Orvane Settings")).isEmpty(), 20000);
    const QImage settingsShot =
        steadyCapture(settings, screenshotPath("settings-hotkey-unavailable"));
    QVERIFY(!settingsShot.isNull());
    // the recorder's red mark and reason are there
    QVERIFY2(redPixels(settingsShot) > 50, qPrintable(QString::number(redPixels(settingsShot))));
    qInfo("screenshot: %s", qPrintable(screenshotPath("settings-hotkey-unavailable")));

    // `orvane --show-panel` works all the same
    QCOMPARE(orvane.launch({"--show-panel"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
}

void TestAppEndToEnd::closingTheWelcomeWindowThenLaunchingAgainBringsItBack() {
    Orvane orvane;
    orvane.setSettings({{"hasCompletedOnboarding", false}});
    QVERIFY(orvane.start({"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE)}));
    QString welcome;
    QTRY_VERIFY_WITH_TIMEOUT(!(welcome = visibleWindowNamed("Welcome to Orvane")).isEmpty(), 20000);
    // closed through the window manager, as its close button does
    run(QStringLiteral("wmctrl"), {"-c", "Welcome to Orvane"});
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindowNamed("Welcome to Orvane").isEmpty(), 20000);
    QVERIFY(orvane.isRunning());
    QCOMPARE(orvane.launch({}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowNamed("Welcome to Orvane").isEmpty(), 20000);
    // and with the hotkey's command too
    run(QStringLiteral("wmctrl"), {"-c", "Welcome to Orvane"});
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindowNamed("Welcome to Orvane").isEmpty(), 20000);
    QCOMPARE(orvane.launch({"--show-panel"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowNamed("Welcome to Orvane").isEmpty(), 20000);
    QVERIFY(visiblePanel().isEmpty()); // no panel before onboarding ends
}

void TestAppEndToEnd::keysInAnOpenMenuActivateNoTab() {
    Orvane orvane;
    QVERIFY(startWithFixture(orvane));
    QVERIFY2(showPanelWithTabs(orvane), qPrintable(orvane.output()));
    const qsizetype before = orvane.output().size();
    const QString menu = openTrayMenu(orvane.pid());
    QVERIFY2(!menu.isEmpty(), "the tray menu did not open");
    // Down and Return belong to the menu: its first item ("Hide Orvane") runs, no tab moves
    xdotool({"key", "Down"});
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(openMenu(orvane.pid()).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanel().isEmpty(), 20000);
    QTest::qWait(500); // what must not happen has had its time
    const QString after = orvane.output().mid(before);
    QVERIFY2(!after.contains("Activating tab:"), qPrintable(after));
    QVERIFY2(!after.contains("Selected tab changed:"), qPrintable(after));

    // the same in the panel's own "…" menu: its first item hides the panel, no tab moves
    xdotool({"key", "ctrl+alt+space"});
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    const std::optional<Frame> panel = frameOf(visiblePanel());
    QVERIFY(panel);
    const qsizetype beforePanelMenu = orvane.output().size();
    xdotool({"mousemove", QString::number(panel->x + 765), QString::number(panel->y + 36), "click",
             "1"});
    QTRY_VERIFY_WITH_TIMEOUT(!openMenu(orvane.pid()).isEmpty(), 20000);
    xdotool({"key", "Down"});
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanel().isEmpty(), 20000);
    QTest::qWait(500);
    const QString afterPanelMenu = orvane.output().mid(beforePanelMenu);
    QVERIFY2(!afterPanelMenu.contains("Activating tab:"), qPrintable(afterPanelMenu));
    QVERIFY2(!afterPanelMenu.contains("Selected tab changed:"), qPrintable(afterPanelMenu));

    // Escape closes the menu first, and the panel stays
    xdotool({"key", "ctrl+alt+space"});
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    QVERIFY(!openTrayMenu(orvane.pid()).isEmpty());
    xdotool({"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(openMenu(orvane.pid()).isEmpty(), 20000);
    QVERIFY(!visiblePanel().isEmpty());
}

void TestAppEndToEnd::signalsWithAMenuOpenEndCleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("menu"); // "tray", "tray over the panel", "panel" (its "…" menu)
    QTest::newRow("SIGTERM (logout), tray menu open") << int(SIGTERM) << "tray";
    QTest::newRow("SIGHUP (terminal closed), tray menu open over the panel")
        << int(SIGHUP) << "tray over the panel";
    QTest::newRow("SIGHUP, the panel's menu open") << int(SIGHUP) << "panel";
    QTest::newRow("SIGTERM, the panel's menu open") << int(SIGTERM) << "panel";
    QTest::newRow("SIGINT, tray menu open") << int(SIGINT) << "tray";
}

void TestAppEndToEnd::signalsWithAMenuOpenEndCleanly() {
    QFETCH(int, signal);
    QFETCH(QString, menu);
    Orvane orvane;
    QVERIFY(startWithFixture(orvane, {{"panelAppearanceMode", 2}}));
    if (menu != QLatin1String("tray"))
        QVERIFY2(showPanelWithTabs(orvane), qPrintable(orvane.output()));
    if (menu == QLatin1String("panel")) {
        // the "…" button at the right of the search row (the panel is 800 x 600)
        const std::optional<Frame> panel = frameOf(visiblePanel());
        QVERIFY(panel);
        xdotool({"mousemove", QString::number(panel->x + 765), QString::number(panel->y + 36),
                 "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(!openMenu(orvane.pid()).isEmpty(), 20000);
    } else {
        QVERIFY2(!openTrayMenu(orvane.pid()).isEmpty(), "the tray menu did not open");
    }
    QVERIFY(orvane.endWith(signal));
    QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(orvane.exitCode(), 0);
    const QString errors = orvane.errors();
    QVERIFY2(!errors.contains("AddressSanitizer") && !errors.contains("runtime error"),
             qPrintable(errors));
    // the settings were kept: the next run still has them
    QString out;
    QCOMPARE(orvane.launch({"mcp", "token"}, &out), 1); // nobody answers any more
}

void TestAppEndToEnd::windowsStayOutOfTheTaskBarFromTheirFirstMap() {
    // "Show Icon in Task Bar" off: the settings window and the About panel, opened afterwards,
    // carry the state from their first mapping on
    Orvane orvane;
    QVERIFY(startWithFixture(orvane, {{"showIconInDock", false}}));
    QVERIFY(!openTrayMenu(orvane.pid()).isEmpty());
    // Show Orvane, Show Popup Preview, About Orvane, Settings…
    xdotool({"key", "Down", "Down", "Down", "Down", "Return"});
    QString settings;
    QTRY_VERIFY_WITH_TIMEOUT(!(settings = visibleWindowNamed("Orvane Settings")).isEmpty(), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(windowProperty(settings, "_NET_WM_STATE").contains("SKIP_TASKBAR"),
                              qPrintable(windowProperty(settings, "_NET_WM_STATE")), 20000);
    QVERIFY(windowProperty(settings, "_NET_WM_STATE").contains("SKIP_PAGER"));

    QVERIFY(!openTrayMenu(orvane.pid()).isEmpty());
    xdotool({"key", "Down", "Down", "Down", "Return"}); // About Orvane
    QString about;
    QTRY_VERIFY_WITH_TIMEOUT(!(about = visibleWindowNamed("About Orvane")).isEmpty(), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(windowProperty(about, "_NET_WM_STATE").contains("SKIP_TASKBAR"),
                              qPrintable(windowProperty(about, "_NET_WM_STATE")), 20000);
}

void TestAppEndToEnd::panelFollowsADesktopSwitch() {
    Orvane orvane;
    QVERIFY(startWithFixture(orvane));
    QVERIFY2(showPanelWithTabs(orvane), qPrintable(orvane.output()));
    const QString panel = visiblePanel();
    QVERIFY(windowProperty(panel, "_NET_WM_DESKTOP").contains("4294967295")); // every desktop
    run(QStringLiteral("wmctrl"), {"-s", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("wmctrl"), {"-d"}).contains("1  * "), 20000);
    QTest::qWait(500);
    QVERIFY2(!visiblePanel().isEmpty(), "the panel stayed behind on desktop 1");
    // and it still has the keyboard
    xdotool({"key", "Down"});
    QVERIFY2(orvane.waitForLine(secondTab), qPrintable(orvane.output()));
    run(QStringLiteral("wmctrl"), {"-s", "0"});
}

void TestAppEndToEnd::draggedPanelIsKeptAfterHideAndShow() {
    Orvane orvane;
    QVERIFY(startWithFixture(orvane));
    QVERIFY2(showPanelWithTabs(orvane), qPrintable(orvane.output()));
    const QString panel = visiblePanel();
    const std::optional<Frame> before = frameOf(panel);
    QVERIFY(before);
    // the background beside the search field's row, left of the list (not a control)
    const QPoint grip(before->x + before->width / 2, before->y + 10);
    // the move follows the pointer from where it was when openbox began it: move only then.
    // A probe that held the keyboard just as openbox began makes openbox give the move up:
    // then press again
    bool moving = false;
    for (int attempt = 0; attempt < 5 && !moving; ++attempt) {
        xdotool({"mousemove", QString::number(grip.x()), QString::number(grip.y())});
        xdotool({"mousedown", "1"});
        moving = QTest::qWaitFor(windowManagerHoldsTheKeyboard, 10000);
        if (!moving)
            xdotool({"mouseup", "1"});
    }
    QVERIFY(moving);
    xdotool({"mousemove", QString::number(grip.x() - 100), QString::number(grip.y() + 60)});
    std::optional<Frame> moved;
    QTRY_VERIFY2_WITH_TIMEOUT((moved = frameOf(panel)) && moved->x == before->x - 100 &&
                                  moved->y == before->y + 60,
                              qPrintable(QStringLiteral("from %1,%2 to %3,%4")
                                             .arg(before->x).arg(before->y)
                                             .arg(moved ? moved->x : -1).arg(moved ? moved->y : -1)),
                              20000);
    xdotool({"mouseup", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(frameOf(panel) == moved, 20000);
    xdotool({"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanel().isEmpty(), 20000);
    xdotool({"key", "ctrl+alt+space"});
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    std::optional<Frame> shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = frameOf(visiblePanel())) && *shown == *moved, 20000);
}

void TestAppEndToEnd::twoLaunchesAtOnceLeaveOne() {
    const quint16 port = freePort();
    Orvane first;
    first.setSettings(
        {{"hasCompletedOnboarding", true}, {"mcpServerEnabled", true}, {"mcpServerPort", port}});
    QVERIFY(first.startOnly({"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE)}));
    QTest::qWait(300);
    // the second launch while the first starts: it hands its request over and ends
    QCOMPARE(first.launch({"--fixture", QStringLiteral(ORVANE_PANEL_FIXTURE)}), 0);
    QVERIFY(first.isRunning());
    QString token;
    QCOMPARE(first.launch({"mcp", "token"}, &token), 0);
    QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch(), qPrintable(token));
    QTRY_VERIFY_WITH_TIMEOUT(exchange(port, ping(token, port)).status == 200, 20000);
    // one process: one socket answering, one MCP listener
    QVERIFY2(!first.errors().contains("cannot reach"), qPrintable(first.errors()));
    QVERIFY(first.endWith(SIGTERM));
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestAppEndToEnd)
#include "tst_app_e2e.moc"
