#include "Orvane/app/OrvaneApplication.h"

#include "Orvane/app/AppDelegate.h"
#include "Orvane/app/CommandLine.h"
#include "Orvane/app/FixtureWorkspace.h"
#include "Orvane/app/SingleInstance.h"
#include "Orvane/app/TaskBarPolicy.h"
#include "Orvane/app/UnixSignals.h"
#include "Orvane/mcp/AgentSnippets.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/BrowserAutomationAccess.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {
void writeTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 22, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/orvane-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The token is asked of the running instance (waited for while it starts), never read from
// anywhere else.
std::optional<QString> askMcpToken(const QString& socketPath, const QString& purpose) {
    QString error;
    const auto answer = SingleInstance::ask(socketPath, SingleInstance::Request::mcpToken,
                                            SingleInstance::defaultStartWait, &error);
    if (!answer) {
        writeTo(stderr, QStringLiteral("orvane: Orvane is not running; start it (orvane) and ask "
                                       "again for its %1\n")
                            .arg(purpose));
        return std::nullopt;
    }
    if (!answer->ok) {
        writeTo(stderr, QStringLiteral("orvane: %1\n").arg(answer->text));
        return std::nullopt;
    }
    return answer->text;
}

// `orvane mcp token`
int printMcpToken(const QString& socketPath) {
    const std::optional<QString> token = askMcpToken(socketPath, QStringLiteral("MCP token"));
    if (!token)
        return 1;
    writeTo(stdout, *token + u'\n');
    return 0;
}

// `orvane mcp config <agent>`: the settings pane's snippet, with the port of the settings the
// running instance serves and its token.
int printMcpConfig(const QString& socketPath, const QString& agent) {
    const std::optional<QString> token =
        askMcpToken(socketPath, QStringLiteral("MCP connection snippet"));
    if (!token)
        return 1;
    const AgentSnippets snippets = AgentSnippets::fromSettings(UserDefaults(), *token);
    writeTo(stdout, snippets.snippet(*AgentSnippets::agentNamed(agent)) + u'\n');
    return 0;
}

QCoro::Task<SingleInstance::Answer> answerRequest(QPointer<AppDelegate> delegate,
                                                  SingleInstance::Request request) {
    switch (request) {
    case SingleInstance::Request::reopen:
        if (delegate)
            delegate->handleAppReopenLikeTrigger();
        co_return SingleInstance::Answer{true, {}};
    case SingleInstance::Request::showPanel:
        if (delegate)
            delegate->handleGlobalHotkey();
        co_return SingleInstance::Answer{true, {}};
    case SingleInstance::Request::mcpToken:
        break;
    }
    MCPTokenStore& tokens = MCPTokenStore::shared();
    if (!tokens.isLoaded()) {
        auto loading = tokens.load();
        co_await loading;
    }
    const QString token = tokens.currentToken();
    if (token.isEmpty())
        co_return SingleInstance::Answer{false, QStringLiteral("the MCP token is not available")};
    co_return SingleInstance::Answer{true, token};
}

// Scripts reach the in-memory browsers of a fixture, or the real ones.
bool setUpScriptRunner(const CommandLine& line) {
    if (line.fixture) {
        QString problem;
        auto registry = ApplicationRegistry::fromFixtureFile(*line.fixture, &problem);
        if (!registry) {
            writeTo(stderr, QStringLiteral("orvane: %1\n").arg(problem));
            return false;
        }
        Workspace::setShared(std::make_shared<FixtureWorkspace>(registry));
        AppleScriptExecutor::shared().setRunner(std::make_shared<OsaScriptRunner>(registry));
        return true;
    }
    auto runner = std::make_shared<LinuxScriptRunner>(LinuxScriptRunner::catalogueBrowsers());
    AppleScriptExecutor::shared().setRunner(runner);
    // Automation access is asked over the connections the tabs go through: the same runner (one
    // DevTools connection per browser) and the Firefox providers' own BiDi sessions
    AutomationAccess::setShared(std::make_shared<BrowserAutomationAccess>(
        AppleScriptExecutor::shared(), runner, [](const QString& bundleId) {
            return FirefoxBrowserProvider::browserOf(BrowserTabsManager::shared().providers(),
                                                     bundleId);
        }));
    return true;
}
} // namespace

int runOrvane(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.action) {
    case CommandLine::Action::help:
        writeTo(stdout, CommandLine::helpText());
        return 0;
    case CommandLine::Action::version:
        writeTo(stdout, QStringLiteral("orvane %1\n").arg(QLatin1String(ORVANE_VERSION)));
        return 0;
    case CommandLine::Action::usageError:
        writeTo(stderr, QStringLiteral("orvane: %1 (see orvane --help)\n").arg(line.error));
        return 2;
    case CommandLine::Action::run:
    case CommandLine::Action::mcpToken:
    case CommandLine::Action::mcpConfig:
        break;
    }

    QString error;
    const std::optional<QString> socketPath = SingleInstance::socketPath(&error);
    if (!socketPath) {
        writeTo(stderr, QStringLiteral("orvane: %1\n").arg(error));
        return 1;
    }
    if (line.action == CommandLine::Action::mcpToken)
        return printMcpToken(*socketPath);
    if (line.action == CommandLine::Action::mcpConfig)
        return printMcpConfig(*socketPath, line.agent);
    const auto request =
        line.showPanel ? SingleInstance::Request::showPanel : SingleInstance::Request::reopen;
    // held until this function returns: this process is the one Orvane of the session
    const SingleInstance::Claim claim = SingleInstance::claim(*socketPath, request);
    if (claim.answer)
        return claim.answer->ok ? 0 : 1; // the running Orvane took it over
    if (!claim.lock) {
        writeTo(stderr, QStringLiteral("orvane: %1\n").arg(claim.error));
        return 1;
    }

    // Orvane places, raises and grabs keys for its windows, which Wayland keeps from clients:
    // where an X server is at hand (XWayland included) it runs as an X11 client
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QLatin1String(ORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false); // a tray utility runs without windows

    if (!setUpScriptRunner(line))
        return 2;
    Analytics::shared().configure();

    // Signals are watched from the start: SIGHUP, SIGTERM and SIGINT all end in the one queued
    // quit below, whatever is open at the time
    UnixSignals signals_;
    QObject::connect(&signals_, &UnixSignals::terminationRequested, &app,
                     [](int) { quitOrvane(); });

    TaskBarPolicy taskBar;
    AppDelegate::Services services = AppDelegate::Services::standard();
    services.setActivationPolicy = [&taskBar](bool regular) {
        taskBar.setActivationPolicy(regular);
    };
    // the windows, menus and tray go with the delegate, before QApplication (created first,
    // destroyed last): nothing is left for a half-destroyed application to tear down
    auto delegate = std::make_unique<AppDelegate>(std::move(services));
    delegate->installAsApplicationDelegate();

    SingleInstance instance(*socketPath, [delegate = QPointer<AppDelegate>(delegate.get())](
                                             SingleInstance::Request request) {
        return answerRequest(delegate, request);
    });
    if (!instance.listen(&error))
        writeTo(stderr,
                QStringLiteral("orvane: a second launch cannot reach this one (%1)\n").arg(error));

    AppDelegate* shell = delegate.get();
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, shell,
                     [shell](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             shell->applicationDidBecomeActive();
                     });
    QTimer::singleShot(0, shell, [shell, showPanel = line.showPanel] {
        shell->applicationDidFinishLaunching();
        if (showPanel)
            shell->handleGlobalHotkey();
    });
    const int code = app.exec();
    shell->applicationWillTerminate();
    // Firefox keeps a session whose socket merely closed: without this it would refuse the
    // next Orvane until it restarts
    FirefoxBrowserProvider::endSessions(BrowserTabsManager::shared().providers());
    delegate.reset();
    return code;
}

void quitOrvane() {
    // queued: the menu action or key that asked returns first, and a menu's own event loop
    // ends with the application's
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
