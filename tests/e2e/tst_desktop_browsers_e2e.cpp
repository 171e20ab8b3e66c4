// Browsers as users run them, on an X server of the test's own, each on a D-Bus session bus as on
// a desktop: a Chromium and a Firefox started exactly as the README tells a user (profile paths
// with spaces), a Chromium whose remote debugging was turned on from its own settings, which
// asks in a dialog whether to allow Orvane (answered here with keys: Tab then Return allows,
// Escape declines), and a Firefox that stays Orvane's across a killed and a hung-up `orvane`.
// Orvane's side looks at the test's browsers alone (ProcessView), except the real `orvane`
// process, which is asked for this test's own pages only. Screenshots of the dialog are saved
// in the build tree.
#include "../support/TabTitles.h"
#include "ChromiumProcess.h"
#include "FirefoxProcess.h"
#include "ProcessView.h"
#include "TestHttpClient.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/permissions/BrowserAutomationAccess.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/ProcessTable.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/bidi/BiDiConnection.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/support/Print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QWebSocket>
#include <QtTest>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {
const QString chromiumId = "org.chromium.Chromium";
const QString firefoxId = "org.mozilla.firefox";
// as the issue's tests ask: a question left open this long is not taken for a decline, and a
// declined browser is not asked again by itself over this many seconds of listings
constexpr int unansweredSeconds = 10;
constexpr int declinedListingSeconds = 20;

const BrowserDefinition& row(const QString& bundleId) {
    return *BrowserDefinition::withBundleId(bundleId);
}

QString processes() {
    return ProcessView::ofThisTest().root();
}

// A page filled with one colour, so that a dialog drawn over it shows in a screenshot.
QString colouredPage(const QString& title) {
    return "data:text/html," +
           QString::fromUtf8(QUrl::toPercentEncoding(
               "<title>" + title +
               "</title><style>html,body{margin:0;height:100%;background:#00a000}</style>"));
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Orvane's side for Chromium-family browsers: the real script runner, provider and Automation
// check over this test's processes.
struct ChromiumOrvane {
    ChromiumOrvane()
        : runner(std::make_shared<LinuxScriptRunner>(
              QList<LinuxScriptRunner::Browser>{{chromiumId, "Chromium"}}, processes()))
        , executor(runner)
        , provider(row(chromiumId), environment())
        , manager(std::make_shared<BrowserAutomationAccess>(executor, runner, nullptr), workspace,
                  ApplicationLauncher::system(), 0ms) {}

    ProviderEnvironment environment() {
        ProviderEnvironment environment;
        environment.executor = &executor;
        environment.workspace = &workspace;
        return environment;
    }
    QList<BrowserTab> list() { return QCoro::waitFor(provider.fetchTabs()); }
    // The status as the MCP tools ask it (not published: the rows' own checks run meanwhile).
    AutomationPermissionStatus status() {
        return QCoro::waitFor(manager.determinePermissionStatus(chromiumId, false));
    }
    AutomationNote note() const { return manager.note(chromiumId); }

    std::shared_ptr<LinuxScriptRunner> runner;
    AppleScriptExecutor executor;
    LinuxWorkspace workspace{LinuxWorkspace::defaultDataDirs(), processes()};
    ChromiumBrowserProvider provider;
    AutomationManager manager;
};

// The Chromium window on the test's display, and whether it shows the remote-debugging dialog:
// a white box across the middle of the page, just below the toolbar, over the coloured page.
class ChromiumWindow {
public:
    explicit ChromiumWindow(qint64 pid)
        : pid_(pid) {}

    QString id() {
        if (id_.isEmpty()) {
            const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--pid",
                                                    QString::number(pid_), "--name", "Chromium"})
                                        .split(u'\n', Qt::SkipEmptyParts);
            id_ = ids.value(0);
        }
        return id_;
    }

    QImage capture(const QString& name) {
        QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOTS));
        const QString path = QStringLiteral(ORVANE_SCREENSHOTS "/consent-%1.png").arg(name);
        run("import", {"-window", id(), path});
        return QImage(path);
    }

    // A row white across the middle while the page shows at both sides: the dialog's box, not
    // an info bar across the whole window.
    bool showsDialog(const QString& name) {
        const QImage shot = capture(name);
        if (shot.isNull())
            return false;
        const auto white = [&](int x, int y) {
            const QColor colour = shot.pixelColor(x, y);
            return colour.red() > 235 && colour.green() > 235 && colour.blue() > 235;
        };
        const int middle = shot.width() / 2;
        for (int y = 90; y < std::min(300, shot.height()); y += 2) {
            if (white(20, y) || white(shot.width() - 20, y))
                continue;
            int whites = 0;
            int samples = 0;
            for (int x = middle - 150; x <= middle + 150; x += 10, ++samples)
                whites += white(x, y) ? 1 : 0;
            if (whites * 10 >= samples * 9)
                return true;
        }
        return false;
    }

    // Keys typed at the window; the focus is put on it first.
    void type(const QStringList& keys) {
        run("xdotool", {"windowfocus", "--sync", id()});
        run("xdotool", QStringList{"key", "--delay", "200"} + keys);
    }

private:
    qint64 pid_;
    QString id_;
};

// `orvane` with a home, settings and runtime directory of its own, on the test's display.
class OrvaneApp {
public:
    OrvaneApp() {
        QDir(home_.path()).mkpath(".config/Orvane");
        QDir(home_.path()).mkpath("run");
        ::chmod(QFile::encodeName(home_.filePath("run")).constData(), 0700);
        QSettings settings(home_.filePath(".config/Orvane/Orvane.ini"), QSettings::IniFormat);
        settings.setValue("hasCompletedOnboarding", true);
        settings.setValue("mcpServerEnabled", true);
        settings.setValue("mcpServerPort", port_);
    }
    ~OrvaneApp() { stop(SIGTERM); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home_.path());
        environment.insert("XDG_CONFIG_HOME", home_.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home_.filePath(".local/share"));
        environment.insert("XDG_RUNTIME_DIR", home_.filePath("run"));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        return environment;
    }

    bool start() {
        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(environment());
        process_->setStandardOutputFile(logPath(), QIODevice::Append);
        process_->setStandardErrorFile(logPath(), QIODevice::Append);
        process_->start(QStringLiteral(ORVANE_PATH), {});
        if (!process_->waitForStarted(10000))
            return false;
        // the socket of a killed run may still be there: asked until this run answers
        const auto askToken = [&] {
            QProcess token;
            token.setProcessEnvironment(environment());
            token.start(QStringLiteral(ORVANE_PATH), {"mcp", "token"});
            token.waitForFinished(30000);
            token_ = QString::fromUtf8(token.readAllStandardOutput()).trimmed();
            return !token_.isEmpty();
        };
        return QTest::qWaitFor(askToken, 30000);
    }

    // Ends the process with `signal`; true when it exited on its own (not killed).
    bool stop(int signal) {
        if (!process_ || process_->state() == QProcess::NotRunning)
            return true;
        ::kill(pid_t(process_->processId()), signal);
        if (process_->waitForFinished(20000))
            return process_->exitStatus() == QProcess::NormalExit;
        process_->kill();
        process_->waitForFinished(5000);
        return false;
    }

    // The titles list_tabs gives for one browser.
    QStringList titles(const QString& browser) {
        const QByteArray body =
            QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                      {"id", 1},
                                      {"method", "tools/call"},
                                      {"params", QJsonObject{{"name", "list_tabs"},
                                                             {"arguments",
                                                              QJsonObject{{"browser", browser}}}}}})
                .toJson(QJsonDocument::Compact);
        const QByteArray request =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
            "\r\nAuthorization: Bearer " + token_.toLatin1() +
            "\r\nContent-Type: application/json\r\nAccept: "
            "application/json, text/event-stream\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const HttpAnswer answer = exchange(port_, request, 20000);
        QStringList titles;
        const QJsonObject result =
            QJsonDocument::fromJson(answer.body).object()["result"].toObject();
        lastHint_ = result["structuredContent"]["hint"].toString();
        for (const QJsonValue& tab : result["structuredContent"]["tabs"].toArray())
            titles << tab["title"].toString();
        return titles;
    }
    QString lastHint() const { return lastHint_; }
    // What the runs printed, the last lines (told when a check fails).
    QString output() const {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n');
        return "hint: " + lastHint_ + "\n" +
               lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(u'\n');
    }
    QString runtimeDir() const { return home_.filePath("run"); }
    // The session records in the runtime directory and the processes that may keep them.
    QString sessionsLeft() const {
        QString told = output();
        const QDir records(runtimeDir() + "/orvane-bidi-sessions");
        for (const QString& name : records.entryList(QDir::Files)) {
            QFile record(records.filePath(name));
            record.open(QIODevice::ReadOnly);
            told += "\nrecord " + name + ": " + QString::fromUtf8(record.readAll());
        }
        QProcess ps;
        ps.start("ps", {"-eo", "pid,ppid,stat,etime,args"});
        ps.waitForFinished(5000);
        for (const QString& line : QString::fromUtf8(ps.readAllStandardOutput()).split(u'\n')) {
            if (line.contains("sh -c") || line.contains("orvane"))
                told += "\n" + line.left(200);
        }
        return told;
    }
    QString logPath() const { return home_.filePath("orvane.log"); }

private:
    QTemporaryDir home_;
    quint16 port_ = freePort();
    std::unique_ptr<QProcess> process_;
    QString token_;
    QString lastHint_;
};

// Whether the browser would give a new client a session now (WebDriver BiDi session.status).
bool sessionFree(quint16 port) {
    QWebSocket socket;
    bool ready = false;
    bool answered = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        ready = QJsonDocument::fromJson(text.toUtf8())["result"]["ready"].toBool();
        answered = true;
    });
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        socket.sendTextMessage(R"({"id":1,"method":"session.status","params":{}})");
    });
    socket.open(QUrl(QString("ws://127.0.0.1:%1/session").arg(port)));
    QTest::qWaitFor([&] { return answered; }, 10000);
    return ready;
}

quint16 bidiPort(const FirefoxProcess& firefox) {
    QFile file(firefox.profileDir() + "/WebDriverBiDiServer.json");
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return quint16(QJsonDocument::fromJson(file.readAll())["ws_port"].toInt());
}
} // namespace

class TestDesktopBrowsers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void chromiumStartedAsTheReadmeSays();
    void firefoxStartedAsTheReadmeSays();
    void consentUnansweredThenAllowed();
    void consentDeclinedThenRequested();
    void firefoxStaysOrvanesAcrossACrashAndAHangUp();
};

void TestDesktopBrowsers::initTestCase() {
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
    QVERIFY2(QFile::exists("/usr/bin/chromium"), "Chromium is not installed");
    QVERIFY2(QFile::exists("/usr/bin/firefox-esr"), "Firefox ESR is not installed");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display (run under with-xvfb.sh)");
}

// `chromium --remote-debugging-port=0 --user-data-dir=<dir>` on a desktop: its command line is
// one joined title, and the profile path has a space.
void TestDesktopBrowsers::chromiumStartedAsTheReadmeSays() {
    ChromiumProcess::Options options;
    options.asReadmeSays = true;
    options.headless = false;
    ChromiumProcess chromium(options);
    QVERIFY2(chromium.start(), qPrintable(chromium.error()));
    QVERIFY(chromium.profileDir().contains(u' '));
    const QString page = chromium.openTab(pageWithTitle("Started as the README says"));
    QVERIFY(!page.isEmpty());
    // what a desktop shows of it, the premise of this test
    QList<ProcessInfo> shown = runningProcesses(processes());
    QCOMPARE(shown.size(), 1);
    QVERIFY2(isJoinedCommandLine(shown.first().arguments),
             qPrintable(shown.first().arguments.join(u'|')));

    ChromiumOrvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Started as the README says"), 20000);
    QCOMPARE(orvane.status(), AutomationPermissionStatus::granted);
}

// `firefox-esr --remote-debugging-port=0` on the user's own (default) profile, in a home whose
// path has a space.
void TestDesktopBrowsers::firefoxStartedAsTheReadmeSays() {
    FirefoxProcess::Options options;
    options.asReadmeSays = true;
    FirefoxProcess firefox(options);
    QVERIFY2(firefox.start(), qPrintable(firefox.error()));
    QVERIFY2(firefox.profileDir().contains(u' '), qPrintable(firefox.profileDir()));
    auto browser =
        std::make_shared<BiDiBrowser>("Firefox", firefoxId, processes(), firefox.homeDir());
    FirefoxBrowserProvider provider(row(firefoxId), {}, browser);
    QCoro::waitFor(browser->refresh());
    BiDiConnection* session = browser->connection(firefox.pid());
    QVERIFY2(session, "Orvane finds no endpoint of the Firefox started as the README says");
    QVERIFY(
        !FirefoxSteps::openTab(*session, pageWithTitle("Firefox as the README says")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        findTab(QCoro::waitFor(provider.fetchTabs()), "Firefox as the README says"), 20000);
    browser->endSessions();
    BiDiConnection::finishEndingSessions(QDeadlineTimer(5000));
}

namespace {
// A visible Chromium whose remote debugging was turned on from its settings (it asks its user
// before it lets Orvane in), showing `startPage`.
ChromiumProcess::Options askingChromium(const QString& startPage) {
    ChromiumProcess::Options options;
    options.remoteDebugging = ChromiumProcess::RemoteDebugging::fromSettings;
    options.headless = false;
    options.extraArguments = {"--test-type", "--window-size=1000,700", "--window-position=0,0"};
    options.startPage = startPage;
    return options;
}
} // namespace

// Remote debugging turned on from the browser's settings: the browser asks whether to allow
// Orvane. Left unanswered, the question is not a decline and listings add no second one; Allow
// makes the held connection Orvane's.
void TestDesktopBrowsers::consentUnansweredThenAllowed() {
    ChromiumProcess chromium(askingChromium(colouredPage("Asked page")));
    QVERIFY2(chromium.start(), qPrintable(chromium.error()));
    ChromiumWindow window(chromium.pid());
    QTRY_VERIFY_WITH_TIMEOUT(!window.id().isEmpty(), 20000);

    ChromiumOrvane orvane;
    // the first listing puts the question; neither it nor the ones after wait for the answer
    QVERIFY(orvane.list().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(window.showsDialog("asked"), 20000);
    QCOMPARE(orvane.status(), AutomationPermissionStatus::unknown);
    QVERIFY(orvane.note().askingUser);
    QDeadlineTimer unanswered(unansweredSeconds * 1000);
    while (!unanswered.hasExpired()) {
        QElapsedTimer listing;
        listing.start();
        QVERIFY(orvane.list().isEmpty());
        QVERIFY2(listing.elapsed() < 1000, "a listing waited for the user's answer");
        QTest::qWait(500);
    }
    QCOMPARE(orvane.status(), AutomationPermissionStatus::unknown);
    QVERIFY(orvane.note().askingUser);

    window.type({"Tab", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Asked page"), 20000);
    QCOMPARE(orvane.status(), AutomationPermissionStatus::granted);
    QVERIFY(!orvane.note().askingUser);
    // one question was put: none follows the answered one
    QTest::qWait(1000);
    QVERIFY2(!window.showsDialog("after-allow"), "a second dialog was waiting");
}

// Declined: denied, and not asked again by listings; Request asks once more.
void TestDesktopBrowsers::consentDeclinedThenRequested() {
    ChromiumProcess chromium(askingChromium(colouredPage("Declined page")));
    QVERIFY2(chromium.start(), qPrintable(chromium.error()));
    ChromiumWindow window(chromium.pid());
    QTRY_VERIFY_WITH_TIMEOUT(!window.id().isEmpty(), 20000);

    ChromiumOrvane orvane;
    QVERIFY(orvane.list().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(window.showsDialog("to-decline"), 20000);
    // Escape declines (the browser answers 403); pressed again should the first one go astray
    for (int attempt = 0; attempt < 3 && orvane.status() != AutomationPermissionStatus::denied;
         ++attempt) {
        window.type({"Escape"});
        QTest::qWait(1000);
    }
    QCOMPARE(orvane.status(), AutomationPermissionStatus::denied);
    QVERIFY2(orvane.note().reason.contains("you declined Orvane's connection in Chromium"),
             qPrintable(orvane.note().reason));

    QDeadlineTimer listings(declinedListingSeconds * 1000);
    while (!listings.hasExpired()) {
        QVERIFY(orvane.list().isEmpty());
        QCOMPARE(orvane.status(), AutomationPermissionStatus::denied);
        QTest::qWait(500);
    }
    QVERIFY2(!window.showsDialog("declined"), "asked again without Request");

    // Request: asked once more, and the answer waited for
    orvane.manager.requestPermission(row(chromiumId));
    QTRY_VERIFY_WITH_TIMEOUT(window.showsDialog("requested"), 20000);
    // published while the question is open: what the Settings and onboarding rows show
    QTRY_VERIFY_WITH_TIMEOUT(orvane.manager.browserNotes().value(chromiumId).askingUser, 10000);
    QCOMPARE(orvane.manager.browserPermissions().value(chromiumId),
             AutomationPermissionStatus::unknown);
    window.type({"Tab", "Return"});
    QTRY_COMPARE_WITH_TIMEOUT(orvane.manager.browserPermissions().value(chromiumId),
                              AutomationPermissionStatus::granted, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Declined page"), 20000);
}

// Firefox keeps a session whose connection dropped and lets no one else end it: a killed
// Orvane's session is ended by its keeper, a hung-up Orvane ends its own, and each next Orvane
// lists Firefox's tabs again.
void TestDesktopBrowsers::firefoxStaysOrvanesAcrossACrashAndAHangUp() {
    // a page of its own (Firefox opens no data: address given on its command line)
    QTemporaryDir pages;
    QFile page(pages.filePath("survivor.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<title>Survivor page</title><p>Survivor page</p>");
    page.close();
    FirefoxProcess::Options options;
    options.startPage = QUrl::fromLocalFile(page.fileName()).toString();
    FirefoxProcess firefox(options);
    QVERIFY2(firefox.start(), qPrintable(firefox.error()));
    const quint16 port = bidiPort(firefox);
    QVERIFY(port != 0);
    // asked once a second: each question is a listing with a command per page, and asking
    // faster on a busy machine leaves Firefox a queue that the keeper's session.end waits behind
    const auto soon = [](const std::function<bool()>& check) {
        const QDeadlineTimer until(60000);
        for (;;) {
            if (check())
                return true;
            if (until.hasExpired())
                return false;
            QTest::qWait(1000);
        }
    };
    const auto listsSurvivor = [](OrvaneApp& orvane) {
        return orvane.titles("Firefox").contains("Survivor page");
    };

    OrvaneApp orvane;
    QVERIFY(orvane.start());
    QVERIFY2(soon([&] { return listsSurvivor(orvane); }), qPrintable(orvane.sessionsLeft()));
    QVERIFY(!sessionFree(port));
    QVERIFY(!orvane.stop(SIGKILL)); // a crash: nothing of Orvane's runs any more
    QVERIFY2(soon([&] { return sessionFree(port); }), qPrintable(orvane.sessionsLeft()));

    QVERIFY(orvane.start());
    QVERIFY2(soon([&] { return listsSurvivor(orvane); }), qPrintable(orvane.sessionsLeft()));
    QVERIFY(orvane.stop(SIGHUP)); // the orderly way out, which ends the session
    QVERIFY(sessionFree(port));
    QCOMPARE(QDir(orvane.runtimeDir() + "/orvane-bidi-sessions")
                 .entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList());

    QVERIFY(orvane.start());
    QVERIFY2(soon([&] { return listsSurvivor(orvane); }), qPrintable(orvane.sessionsLeft()));
}

QTEST_GUILESS_MAIN(TestDesktopBrowsers)
#include "tst_desktop_browsers_e2e.moc"
