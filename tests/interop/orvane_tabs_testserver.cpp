// Orvane's MCP server with its real tools over a real headless browser (Chromium, or Firefox
// ESR), for the official SDK client to drive end to end.
// Usage: orvane_tabs_testserver <port> [chromium|firefox]; the bearer token is read from
// ORVANE_TEST_TOKEN. Opens the tabs "Alpha" and "Beta" in one window and "Gamma" in a second,
// then prints "ready <port>".
// Standard input takes questions the test asks the browser itself (not through Orvane's tools),
// one per line, each answered with one line:
//   titles          -> titles <JSON array of the open tabs' titles>
//   active <title>  -> active <true|false>: whether that tab is its window's active tab
#include "ChromiumProcess.h"
#include "FirefoxProcess.h"
#include "ProcessView.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPTools.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/permissions/BrowserAutomationAccess.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"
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
// The browser the agent drives, as the test sees it from outside Orvane's tools.
class TestBrowser {
public:
    virtual ~TestBrowser() = default;
    // Starts it and opens Alpha and Beta in one window and Gamma in a second; false with the
    // reason in `error` when the browser does not come up.
    virtual bool open(QString& error) = 0;
    virtual QJsonArray titles() = 0;
    virtual bool isActive(const QString& title) = 0;
};

class TestChromium final : public TestBrowser {
public:
    bool open(QString& error) override {
        if (!browser_.start()) {
            error = browser_.error();
            return false;
        }
        browser_.openTab(pageWithTitle("Alpha"));
        browser_.openTab(pageWithTitle("Beta"));
        browser_.openTab(pageWithTitle("Gamma"), /*newWindow*/ true);
        return true;
    }
    QJsonArray titles() override {
        QJsonArray titles;
        for (const QJsonValue& target : browser_.tabTargets())
            titles.append(target["title"]);
        return titles;
    }
    bool isActive(const QString& title) override {
        for (const QJsonValue& target : browser_.tabTargets()) {
            if (target["title"].toString() == title)
                return target["embedderData"]["tabActive"].toBool();
        }
        return false;
    }

private:
    ChromiumProcess browser_;
};

// Firefox allows one WebDriver BiDi session, so the test's steps borrow Orvane's: the one of
// the manager's own Firefox provider.
class TestFirefox final : public TestBrowser {
public:
    explicit TestFirefox(const BrowserTabsManager& manager)
        : manager_(manager) {}

    bool open(QString& error) override {
        if (!browser_.start()) {
            error = browser_.error();
            return false;
        }
        const std::shared_ptr<BiDiBrowser> orvane = FirefoxBrowserProvider::browserOf(
            manager_.providers(), QStringLiteral("org.mozilla.firefox"));
        if (!orvane) {
            error = QStringLiteral("the catalogue has no Firefox provider");
            return false;
        }
        QCoro::waitFor(orvane->refresh());
        session_ = orvane->connection(browser_.pid());
        if (!session_) {
            error = QStringLiteral("Orvane accepts no endpoint of this Firefox");
            return false;
        }
        for (const auto& [title, newWindow] :
             {std::pair{"Alpha", false}, {"Beta", false}, {"Gamma", true}}) {
            const QString context =
                FirefoxSteps::openTab(*session_, pageWithTitle(title), newWindow);
            if (context.isEmpty()) {
                error = QStringLiteral("Firefox did not open %1").arg(title);
                return false;
            }
            titles_.insert(context, title);
        }
        return true;
    }
    // Tree entries carry no titles: the pages opened here go by theirs, the others by URL.
    QJsonArray titles() override {
        QJsonArray titles;
        for (const QJsonValue& context : FirefoxSteps::topLevelContexts(*session_))
            titles.append(titles_.value(context["context"].toString(), context["url"].toString()));
        return titles;
    }
    bool isActive(const QString& title) override {
        const QString context = titles_.key(title);
        return !context.isEmpty() && FirefoxSteps::isSelected(*session_, context);
    }

private:
    const BrowserTabsManager& manager_;
    FirefoxProcess browser_;
    BiDiConnection* session_ = nullptr;
    QHash<QString, QString> titles_; // by browsing context
};

QString answer(TestBrowser& browser, const QString& question) {
    if (question == QLatin1String("titles")) {
        return QStringLiteral("titles ") +
               QString::fromUtf8(QJsonDocument(browser.titles()).toJson(QJsonDocument::Compact));
    }
    if (question.startsWith(QLatin1String("active ")))
        return browser.isActive(question.mid(7)) ? "active true" : "active false";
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
        std::fprintf(stderr, "usage: ORVANE_TEST_TOKEN=<token> %s <port> [chromium|firefox]\n",
                     argv[0]);
        return 2;
    }

    const QString kind = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("chromium");
    if (kind != QLatin1String("chromium") && kind != QLatin1String("firefox")) {
        std::fprintf(stderr, "unknown browser %s (chromium or firefox)\n", qPrintable(kind));
        return 2;
    }

    // Orvane as the application puts it together, on a process table of the browser started
    // here: a user's own browsers beside it are not the test's
    const QString processes = ProcessView::ofThisTest().root();
    auto runner =
        std::make_shared<LinuxScriptRunner>(LinuxScriptRunner::catalogueBrowsers(), processes);
    AppleScriptExecutor executor(runner);
    LinuxWorkspace workspace(LinuxWorkspace::defaultDataDirs(), processes);
    ProviderEnvironment environment;
    environment.executor = &executor;
    environment.workspace = &workspace;
    Analytics analytics; // not configured: events are dropped
    auto providers = BrowserTabsManager::catalogueProviders(environment);
    for (std::unique_ptr<BrowserProvider>& provider : providers) {
        const BrowserDefinition row = provider->definition();
        if (row.engine == BrowserEngine::firefox) {
            provider = std::make_unique<FirefoxBrowserProvider>(
                row, environment,
                std::make_shared<BiDiBrowser>(row.name, row.bundleId.value_or(QString()),
                                              processes));
        }
    }
    BrowserTabsManager manager(std::move(providers), Clock::system(), analytics, {});
    auto access = std::make_shared<BrowserAutomationAccess>(
        executor, runner, [&manager](const QString& bundleId) {
            return FirefoxBrowserProvider::browserOf(manager.providers(), bundleId);
        });
    AutomationManager automation(access, workspace, ApplicationLauncher::system());
    MCPTools tools(manager, automation, workspace, analytics, Clock::system());
    MCPTokenStore tokens(nullptr, nullptr); // memory only
    tokens.storeToken(token);
    MCPEndpoint endpoint(tokens, tools);
    MCPHTTPServer server(endpoint.handlers());

    std::unique_ptr<TestBrowser> browser;
    if (kind == QLatin1String("firefox"))
        browser = std::make_unique<TestFirefox>(manager);
    else
        browser = std::make_unique<TestChromium>();
    QString problem;
    if (!browser->open(problem)) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(kind), qPrintable(problem));
        return 1;
    }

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
            say(answer(*browser, question));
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
    // as the application leaves: Orvane's Firefox session ended, its socket freed
    FirefoxBrowserProvider::endSessions(manager.providers());
    return code;
}
