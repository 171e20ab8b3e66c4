// Orvane's MCP server with its real tools over a real headless Chromium, for the official SDK
// client to drive end to end. Usage: orvane_tabs_testserver <port>; the bearer token is read
// from ORVANE_TEST_TOKEN. Opens the tabs "Alpha" and "Beta" in one window and "Gamma" in a
// second, then prints "ready <port>".
// Standard input takes questions the test asks Chromium itself (over its own DevTools
// connection), one per line, each answered with one line:
//   titles          -> titles <JSON array of the open tabs' titles>
//   active <title>  -> active <true|false>: whether that tab is its window's active tab
#include "ChromiumProcess.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPTools.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/permissions/DevToolsAutomationAccess.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/providers/ProviderEnvironment.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
QString answer(ChromiumProcess& browser, const QString& question) {
    const QJsonArray targets = browser.tabTargets();
    if (question == QLatin1String("titles")) {
        QJsonArray titles;
        for (const QJsonValue& target : targets)
            titles.append(target["title"]);
        return QStringLiteral("titles ") +
               QString::fromUtf8(QJsonDocument(titles).toJson(QJsonDocument::Compact));
    }
    if (question.startsWith(QLatin1String("active "))) {
        const QString title = question.mid(7);
        for (const QJsonValue& target : targets) {
            if (target["title"].toString() == title)
                return target["embedderData"]["tabActive"].toBool() ? "active true"
                                                                    : "active false";
        }
        return QStringLiteral("active false");
    }
    return QStringLiteral("unknown question");
}

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
    const QString token = qEnvironmentVariable("ORVANE_TEST_TOKEN");
    const int port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    if (token.isEmpty() || port == 0) {
        std::fprintf(stderr, "usage: ORVANE_TEST_TOKEN=<token> %s <port>\n", argv[0]);
        return 2;
    }

    ChromiumProcess browser;
    if (!browser.start()) {
        std::fprintf(stderr, "Chromium did not start: %s\n", qPrintable(browser.error()));
        return 1;
    }
    browser.openTab(pageWithTitle("Alpha"));
    browser.openTab(pageWithTitle("Beta"));
    browser.openTab(pageWithTitle("Gamma"), /*newWindow*/ true);

    // Orvane as the application puts it together, on the machine's real process table
    auto runner = std::make_shared<LinuxScriptRunner>(
        QList<LinuxScriptRunner::Browser>{{"org.chromium.Chromium", "Chromium"}});
    AppleScriptExecutor executor(runner);
    LinuxWorkspace workspace;
    ProviderEnvironment environment;
    environment.executor = &executor;
    environment.workspace = &workspace;
    Analytics analytics; // not configured: events are dropped
    BrowserTabsManager manager(BrowserTabsManager::catalogueProviders(environment), Clock::system(),
                               analytics, {});
    AutomationManager automation(std::make_shared<DevToolsAutomationAccess>(executor, runner),
                                 workspace, ApplicationLauncher::system());
    MCPTools tools(manager, automation, workspace, analytics, Clock::system());
    MCPTokenStore tokens(nullptr, nullptr); // memory only
    tokens.storeToken(token);
    MCPEndpoint endpoint(tokens, tools);
    MCPHTTPServer server(endpoint.handlers());

    QSocketNotifier questions(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&questions, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            questions.setEnabled(false);
            QCoreApplication::quit(); // the test went away
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString question = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            say(answer(browser, question));
        }
    });
    QObject::connect(&server, &MCPHTTPServer::stateChanged, [](const MCPHTTPServer::State& state) {
        if (state.kind() == MCPHTTPServer::State::Kind::running) {
            say(QStringLiteral("ready %1").arg(state.port()));
        } else if (state.kind() == MCPHTTPServer::State::Kind::failed) {
            std::fprintf(stderr, "%s\n", qPrintable(state.message()));
            QCoreApplication::exit(1);
        }
    });
    if (const auto error = server.start(port)) {
        std::fprintf(stderr, "%s\n", qPrintable(MCPHTTPServer::description(*error)));
        return 1;
    }
    const int code = app.exec();
    server.stop();
    return code;
}
