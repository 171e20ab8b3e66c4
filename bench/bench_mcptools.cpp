// What the MCP layer adds to a listing: "tools/call" list_tabs for 1,000 tabs held in memory,
// through the endpoint (in process, and over real TCP on 127.0.0.1), against a direct
// refreshTabs() of the same tabs. Goal: the layer adds <= 2 ms at the median.
#include "BenchStats.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPTools.h"
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/support/Print.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <ctime>

namespace {
const BrowserDefinition& chrome() {
    return BrowserDefinition::supportedBrowsers().at(1);
}

// A browser whose tabs are a list in memory: what is left of a listing is the manager's work.
class MemoryProvider final : public BrowserProvider {
public:
    explicit MemoryProvider(BrowserDefinition definition, int count)
        : definition_(std::move(definition)) {
        for (int i = 0; i < count; ++i) {
            BrowserTab tab;
            tab.providerId = definition_.id;
            tab.browserName = definition_.name;
            tab.windowIndex = 1 + i / 100;
            tab.windowId = 100 + tab.windowIndex;
            tab.tabIndex = 1 + i % 100;
            tab.title = QStringLiteral("Pull request %1 — review the listing / tabs").arg(i);
            tab.url = QStringLiteral("https://git.example.com/orvane/pull/%1?tab=files").arg(i);
            tab.nativeTabId = QString::number(1000 + i);
            tab.id = BrowserTab::makeId(tab.providerId, tab.windowId, std::nullopt, tab.windowIndex,
                                        tab.tabIndex);
            tabs_.append(tab);
        }
    }
    const BrowserDefinition& definition() const override { return definition_; }
    // a copy: g++ 12 moves from a member named in co_return
    QCoro::Task<QList<BrowserTab>> fetchTabs() override { co_return QList<BrowserTab>(tabs_); }
    QCoro::Task<void> activate(BrowserTab) override { co_return; }

private:
    BrowserDefinition definition_;
    QList<BrowserTab> tabs_;
};

class ChromeRunning final : public Workspace {
public:
    std::optional<QString> urlForApplication(const QString&) const override { return {}; }
    std::optional<QIcon> icon(const QString&) const override { return {}; }
    bool isApplicationRunning(const QString& bundleId) const override {
        return bundleId == chrome().bundleId;
    }
};

class GrantedAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString, bool) override {
        co_return AutomationPermissionStatus::granted;
    }
};

const QString token = QStringLiteral("0123456789abcdef").repeated(4);

// CPU time of this thread (ms): on a machine shared with other builds, wall time mostly
// measures the neighbours. Server and client both run on this thread.
double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall and CPU time of one run, appended to the two series.
struct Samples {
    std::vector<double> wall, cpu;
    template <typename F> void measure(F&& run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        run();
        cpu.push_back(cpuMs() - cpuStart);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
};

const QByteArray listTabsBody =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_tabs","arguments":{"limit":1000}}})";

QByteArray listTabsRequest() {
    const QByteArray& body = listTabsBody;
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toLatin1() +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One request over a new connection; the answer's size (the server closes after answering).
qsizetype exchangeOverTcp(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QElapsedTimer limit;
    limit.start();
    while (!closed && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return received.size();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PrintCapture quiet; // the manager's selection line

    std::vector<std::unique_ptr<BrowserProvider>> providers;
    providers.push_back(std::make_unique<MemoryProvider>(chrome(), 1000));
    auto clock = std::make_shared<ManualClock>();
    Analytics analytics; // not configured: events are dropped
    BrowserTabsManager manager(std::move(providers), clock, analytics, {});
    ChromeRunning workspace;
    AutomationManager automation(std::make_shared<GrantedAccess>(), workspace, nullptr);
    MCPTools tools(manager, automation, workspace, analytics, clock);
    MCPTokenStore tokens(nullptr, nullptr);
    QCoro::waitFor(tokens.storeToken(token));
    MCPEndpoint endpoint(tokens, tools);
    MCPHTTPServer server(endpoint.handlers());

    const int runs = 300;
    Samples direct, tool, throughEndpoint, overTcp;
    for (int run = 0; run < runs; ++run) {
        QList<BrowserTab> tabs;
        direct.measure([&] { tabs = QCoro::waitFor(manager.refreshTabs()); });
        if (tabs.size() != 1000)
            qFatal("refreshTabs listed %lld tabs", qlonglong(tabs.size()));
    }

    const QJsonObject arguments{{QStringLiteral("limit"), 1000}};
    for (int run = 0; run < runs; ++run) {
        clock->advance(1.0); // stay under the rate limit
        std::optional<MCPToolResult> result;
        tool.measure([&] {
            result = QCoro::waitFor(tools.callTool(QStringLiteral("list_tabs"), arguments));
        });
        if (!result || result->isError())
            qFatal("list_tabs failed");
    }

    MCPHTTPRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/mcp");
    request.headers = {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("authorization"), QStringLiteral("Bearer ") + token},
                       {QStringLiteral("content-type"), QStringLiteral("application/json")}};
    request.body = listTabsBody;
    qsizetype answerBytes = 0;
    for (int run = 0; run < runs; ++run) {
        clock->advance(1.0);
        MCPHTTPResponse response;
        throughEndpoint.measure(
            [&] { response = QCoro::waitFor(endpoint.handleHTTPRequest(request)); });
        answerBytes = response.body.size();
        if (response.status != 200 || !response.body.contains("\\\"returned\\\":1000"))
            qFatal("list_tabs did not answer 1,000 tabs (status %d)", response.status);
    }

    const quint16 port = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    if (server.start(port))
        qFatal("the MCP server did not start");
    while (server.state().kind() == MCPHTTPServer::State::Kind::stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const QByteArray wire = listTabsRequest();
    for (int run = 0; run < runs; ++run) {
        clock->advance(1.0);
        qsizetype bytes = 0;
        overTcp.measure([&] { bytes = exchangeOverTcp(port, wire); });
        if (bytes < answerBytes)
            qFatal("the answer over TCP was cut short (%lld bytes)", qlonglong(bytes));
    }
    server.stop();

    std::printf("list_tabs answer for 1,000 tabs: %lld bytes\n", qlonglong(answerBytes));
    printPercentiles("refreshTabs() of 1,000 in-memory tabs, wall", direct.wall, "ms");
    printPercentiles("refreshTabs() of 1,000 in-memory tabs, CPU", direct.cpu, "ms");
    printPercentiles("list_tabs tool result alone, wall", tool.wall, "ms");
    printPercentiles("list_tabs tool result alone, CPU", tool.cpu, "ms");
    printPercentiles("tools/call list_tabs through the endpoint, wall", throughEndpoint.wall, "ms");
    printPercentiles("tools/call list_tabs through the endpoint, CPU", throughEndpoint.cpu, "ms");
    printPercentiles("tools/call list_tabs over TCP on 127.0.0.1, wall", overTcp.wall, "ms");
    printPercentiles("tools/call list_tabs over TCP on 127.0.0.1, CPU", overTcp.cpu, "ms");
    std::printf("MCP layer adds, at the median (goal <= 2 ms): through the endpoint %.2f ms wall, "
                "%.2f ms CPU; over TCP %.2f ms wall, %.2f ms CPU\n",
                median(throughEndpoint.wall) - median(direct.wall),
                median(throughEndpoint.cpu) - median(direct.cpu),
                median(overTcp.wall) - median(direct.wall),
                median(overTcp.cpu) - median(direct.cpu));
    const double added = median(throughEndpoint.wall) - median(direct.wall);
    char measured[96];
    std::snprintf(measured, sizeof measured, "%.2f ms over refreshTabs (%lld KB answer)", added,
                  qlonglong(answerBytes / 1000));
    printGoal("list_tabs of 1,000 tabs through the MCP endpoint", measured, "<= 2 ms",
              added <= 2.0);
    return 0;
}
