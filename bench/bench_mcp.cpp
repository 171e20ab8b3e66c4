// MCP server throughput and latency: requests per second and p50/p99 for "ping" and
// "tools/list" with 1, 8 and 64 concurrent clients, each request on a new connection. The same
// load runs against the official TypeScript SDK's Streamable HTTP server (stateless, JSON
// responses) serving an equal tools/list, and the ratios are printed. Without node or the npm
// registry the SDK server cannot run: Orvane is measured alone and the comparison is skipped.
// Target: at least 3x its throughput and at most a third of its p99 at every concurrency.
// Fails only when a row could not be measured (not one request answered).
#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPToolCatalogue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr double secondsPerRun = 2.0;
constexpr double warmUpSeconds = 0.3;
constexpr int maxRequestsPerClient = 100000; // every loop is bounded in count and in time

class BenchCatalogue final : public MCPToolCatalogue {
public:
    QJsonArray toolDefinitions() const override {
        auto tool = [](const char* name, const char* description) {
            return QJsonObject{
                {"name", name},
                {"description", description},
                {"inputSchema", QJsonObject{{"type", "object"}, {"properties", QJsonObject{}}}}};
        };
        return QJsonArray{tool("echo", "Answers its arguments"),
                          tool("slow", "Answers after a pause")};
    }
    QCoro::Task<std::optional<MCPToolResult>> callTool(QString, QJsonObject) override {
        co_return std::nullopt;
    }
};

struct LoadResult {
    double requestsPerSecond = 0;
    double p50 = 0; // milliseconds
    double p99 = 0;
    long failures = 0;
    std::size_t count = 0;
};

QByteArray request(quint16 port, const QByteArray& token, const QByteArray& method) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"("})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream"
           "\r\nMCP-Protocol-Version: 2025-06-18\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One request on a new connection, read until the server closes; true for a 200 answer.
bool exchange(quint16 port, const QByteArray& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    char answer[16384];
    qsizetype received = 0;
    char head[13] = {};
    while (ok) {
        const ssize_t count = ::recv(fd, answer, sizeof answer, 0);
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count && received + i < 12; ++i)
            head[received + i] = answer[i];
        received += count;
    }
    ::close(fd);
    return ok && std::strncmp(head, "HTTP/1.1 200", 12) == 0;
}

LoadResult runLoad(quint16 port, const QByteArray& bytes, int clients, double seconds) {
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<long> failures = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            for (int i = 0; i < maxRequestsPerClient && Clock::now() < end; ++i) {
                const auto before = Clock::now();
                if (!exchange(port, bytes))
                    ++failures;
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            }
            std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    LoadResult result;
    result.count = latencies.size();
    result.failures = failures;
    if (latencies.empty())
        return result;
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))];
    };
    result.requestsPerSecond = double(latencies.size()) / elapsed;
    result.p50 = at(0.50);
    result.p99 = at(0.99);
    return result;
}

// Runs the load on worker threads while this (main) thread serves events.
LoadResult measure(quint16 port, const QByteArray& bytes, int clients, double seconds) {
    LoadResult result;
    QEventLoop loop;
    std::thread load([&] {
        result = runLoad(port, bytes, clients, seconds);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    load.join();
    return result;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// The SDK's reference server, running, or why it is not.
struct ReferenceServer {
    std::unique_ptr<QProcess> process;
    const char* unavailable = nullptr;
};

// Installs the pinned SDK and starts its reference server.
ReferenceServer startReferenceServer(quint16 port, const QByteArray& token) {
    const QString modules = QCoreApplication::applicationDirPath() + "/npm";
    if (QProcess::execute(ORVANE_NPM_INSTALL, {modules}) != 0)
        return {nullptr, "node, npm or the npm registry unreachable"};
    const QString script = modules + "/sdk-reference-server.mjs";
    QFile::remove(script);
    if (!QFile::copy(ORVANE_SDK_REFERENCE_SERVER, script))
        return {nullptr, "its script could not be copied"};
    auto node = std::make_unique<QProcess>();
    node->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node->start("node", {script, QString::number(port), QString::fromLatin1(token)});
    if (!node->waitForStarted(10000))
        return {nullptr, "node did not start"};
    while (node->waitForReadyRead(20000)) {
        if (node->readAll().contains("ready"))
            return {std::move(node), nullptr};
    }
    return {nullptr, "it did not report ready"};
}

void printRow(const char* method, int clients, const LoadResult& ours,
              const std::optional<LoadResult>& sdk) {
    std::printf("%-10s %4d | %9.0f %7.2f %7.2f %5ld | ", method, clients, ours.requestsPerSecond,
                ours.p50, ours.p99, ours.failures);
    if (!sdk) {
        std::printf("(skipped)\n");
        std::fflush(stdout);
        return;
    }
    const double throughput = ours.requestsPerSecond / std::max(sdk->requestsPerSecond, 1e-9);
    const double p99 = ours.p99 / std::max(sdk->p99, 1e-9);
    std::printf("%9.0f %7.2f %7.2f %5ld | %6.1fx %6.2f | %s\n", sdk->requestsPerSecond, sdk->p50,
                sdk->p99, sdk->failures, throughput, p99,
                throughput >= 3.0 && p99 <= 1.0 / 3.0 ? "met" : "NOT met");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray token = MCPTokenStore::generateToken().toLatin1();

    MCPTokenStore tokens(nullptr, nullptr);
    tokens.storeToken(QString::fromLatin1(token));
    BenchCatalogue tools;
    MCPEndpoint endpoint(tokens, tools);
    MCPHTTPServer server(endpoint.handlers());
    const quint16 ourPort = freePort();
    server.start(ourPort);
    QEventLoop ready;
    QObject::connect(&server, &MCPHTTPServer::stateChanged, &ready, &QEventLoop::quit);
    ready.exec();
    if (server.state() != MCPHTTPServer::State::running(ourPort)) {
        std::printf("the Orvane server did not start: %s\n", qPrintable(server.state().message()));
        return 1;
    }

    const quint16 sdkPort = freePort();
    const ReferenceServer reference = startReferenceServer(sdkPort, token);
    if (reference.unavailable)
        std::printf("SDK reference server unavailable (%s): Orvane measured alone, the "
                    "comparison is skipped\n",
                    reference.unavailable);

    std::printf("MCP requests, each on a new connection, %.0f s per row; latency in ms\n",
                secondsPerRun);
    std::printf("%-10s %4s | %9s %7s %7s %5s | %9s %7s %7s %5s | %7s %6s | target (>=3x, <=1/3)\n",
                "method", "conc", "orvane/s", "p50", "p99", "fail", "sdk/s", "p50", "p99", "fail",
                "thrpt", "p99");
    bool measuredAll = true;
    for (const char* method : {"ping", "tools/list"}) {
        for (int clients : {1, 8, 64}) {
            const QByteArray ours = request(ourPort, token, method);
            measure(ourPort, ours, clients, warmUpSeconds);
            const LoadResult ourResult = measure(ourPort, ours, clients, secondsPerRun);
            measuredAll = measuredAll && ourResult.count > std::size_t(ourResult.failures);
            std::optional<LoadResult> sdkResult;
            if (reference.process) {
                const QByteArray theirs = request(sdkPort, token, method);
                measure(sdkPort, theirs, clients, warmUpSeconds);
                sdkResult = measure(sdkPort, theirs, clients, secondsPerRun);
            }
            printRow(method, clients, ourResult, sdkResult);
        }
    }
    if (reference.process) {
        reference.process->terminate();
        reference.process->waitForFinished(5000);
    }
    if (!measuredAll)
        std::printf("a row had no answered request: not measured\n");
    return measuredAll ? 0 : 1;
}
