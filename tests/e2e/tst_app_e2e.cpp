// The whole application on an X server of its own (no window manager): the real `orvane`
// process, keys typed at the server with xdotool, a real Chromium showing its windows on the
// same display (under the browsers lock). A user's own browsers may run beside it: only this
// test's pages are looked for.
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

#include <sys/stat.h>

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
        process_.setProcessEnvironment(environment());
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(ORVANE_PATH), arguments);
        if (!process_.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(home_.filePath("run/orvane.sock")); },
                               30000);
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

// Captures until two captures in a row agree (the panel has finished painting).
QImage steadyCapture(const QString& window, const QString& path) {
    QByteArray previous;
    for (int attempt = 0; attempt < 20; ++attempt) {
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
    return QImage(path);
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// The hotkey typed at the X server. Orvane grabs it just after its socket appears, so the first
// press may come too early: press again until the panel shows.
bool pressHotkeyUntilShown() {
    for (int attempt = 0; attempt < 15; ++attempt) {
        xdotool({"key", "alt+Tab"});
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
    void keyboardFlowAgainstChromium();
    void mcpConfigPrintsTheSettingsSnippet();
    void screenshotsInEachAppearanceMode_data();
    void screenshotsInEachAppearanceMode();
    void panelShowsSiteIcons();
};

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
    QTRY_VERIFY(visiblePanel().isEmpty());
    QVERIFY(orvane.waitForLine("Activating tab: Beta Orvane"));
    QTRY_COMPARE_WITH_TIMEOUT(visibilityOf(chrome, targets[1]), QStringLiteral("visible"), 20000);
    QCOMPARE(visibilityOf(chrome, targets[2]), QStringLiteral("hidden"));

    // shown again; Escape hides
    xdotool({"key", "alt+Tab"});
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanel().isEmpty(), 20000);
    xdotool({"key", "Escape"});
    QTRY_VERIFY(visiblePanel().isEmpty());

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
    QTest::newRow("System") << 0;
    QTest::newRow("Light") << 1;
    QTest::newRow("Dark") << 2;
    QTest::newRow("Sci-Fi") << 3;
}

void TestAppEndToEnd::screenshotsInEachAppearanceMode() {
    QFETCH(int, mode);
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

QTEST_GUILESS_MAIN(TestAppEndToEnd)
#include "tst_app_e2e.moc"
