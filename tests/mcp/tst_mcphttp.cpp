// The HTTP side of the MCP server over real TCP on 127.0.0.1: one request per connection with
// its size and time limits, and the loopback listener with its owner check and its places.
#include "TestGate.h"
#include "TestHttpClient.h"

#include "Orvane/mcp/MCPHTTPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// More than the kernel holds for a peer that does not read: the send buffer on loopback grows to
// 4 MiB (tcp_wmem), so a 1 MiB answer would all be taken by the kernel at once.
constexpr qsizetype largeAnswerBytes = 16 << 20;

// Answers every request with what the parser made of it once `gate` lets it through; the path
// "/large" gets a large body instead.
QCoro::Task<MCPHTTPResponse> echo(MCPHTTPRequest request, TestGate* gate, int* routed) {
    co_await gate->pass();
    ++*routed;
    if (request.path == "/large")
        co_return MCPHTTPResponse{200, {}, QByteArray(largeAnswerBytes, 'x')};
    QJsonObject headers;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers.insert(it.key(), it.value());
    const QJsonObject parsed{{"method", request.method},
                             {"path", request.path},
                             {"headers", headers},
                             {"body", QString::fromUtf8(request.body)}};
    co_return MCPHTTPResponse{200,
                              {{"Content-Type", "application/json"}},
                              QJsonDocument(parsed).toJson(QJsonDocument::Compact)};
}

// A server whose head check refuses the path "/refuse" and counts its calls.
struct EchoServer {
    explicit EchoServer(std::chrono::milliseconds deadline = 15s,
                        std::chrono::milliseconds answerDeadline = 15s)
        : server(MCPHTTPHandlers{[this](const QString&, const QString& path,
                                        const MCPHTTPHeaders&) -> std::optional<MCPHTTPResponse> {
                                     ++headChecks;
                                     if (path == "/refuse")
                                         return MCPHTTPResponse::withStatus(403);
                                     return std::nullopt;
                                 },
                                 [this](MCPHTTPRequest request) {
                                     return echo(std::move(request), &gate, &routed);
                                 }},
                 deadline, answerDeadline) {}

    bool start() {
        port = freePort();
        if (server.start(port))
            return false;
        return QTest::qWaitFor(
            [this] { return server.state().kind() != MCPHTTPServer::State::Kind::stopped; });
    }

    TestGate gate; // the router waits here; open unless a test holds it
    MCPHTTPServer server;
    quint16 port = 0;
    int headChecks = 0;
    int routed = 0; // requests the router has answered
};

// Runs everything already posted to the event loop (a listener's report included).
void runPostedEvents() {
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&reached] { return reached; }));
}

QJsonObject parsedRequest(const HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object();
}

QByteArray withLength(const QByteArray& head, const QByteArray& body) {
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A head of exactly `size` bytes (the bytes before the blank line).
QByteArray headOfSize(qsizetype size) {
    QByteArray head = "POST /mcp HTTP/1.1\r\nX-Pad: ";
    head += QByteArray(size - head.size(), 'a');
    return head;
}

const QByteArray hello = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
} // namespace

class TestMCPHTTP : public QObject {
    Q_OBJECT
private slots:
    void requestLimits_data();
    void requestLimits();
    void requestIsParsed_data();
    void requestIsParsed();
    void headCheckComesFirstAndOnce();
    void continueIsSentOnceWhileBodyIsMissing();
    void noContinueWhenBodyIsComplete();
    void halfCloseAfterCompleteRequestIsAnswered();
    void peerEndBeforeCompleteRequestGetsNoAnswer();
    void slowClientIsClosedAtDeadline();
    void answerOfClosedConnectionIsDropped();
    void readerThatStopsIsLetGo();

    void portRange_data();
    void portRange();
    void secondServerOnPortIsBusy();
    void newcomerTakesPlaceOfLongestIdleHead();
    void newcomerClosedWhenEveryPlaceServesRequest();
    void reconnectingIdleHeadsLockNobodyOut();
    void onlyOwnUserIsServed_data();
    void onlyOwnUserIsServed();
    void stopTwicePublishesOnce();
    void lateReadyOfStoppedListenerIsIgnored();
    void restartReplacesListener();
    void stopClosesOpenConnections();
    void onlyIPv4LoopbackIsServed();
};

void TestMCPHTTP::requestLimits_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status"); // 0: closed without an answer

    const QByteArray end = "\r\n\r\n";
    QTest::newRow("head of 16384 bytes") << headOfSize(16384) + end << 200;
    QTest::newRow("head of 16385 bytes") << headOfSize(16385) + end << 431;
    QTest::newRow("16384 bytes, no blank line") << QByteArray(16384, 'a') << 0;
    QTest::newRow("16385 bytes, no blank line") << QByteArray(16385, 'a') << 431;
    QTest::newRow("bare LF line ends, long")
        << "POST /mcp HTTP/1.1\nX-Pad: " + QByteArray(16400, 'a') + "\n\n"
        << 431;
    QTest::newRow("bare LF line ends, short") << QByteArray("POST /mcp HTTP/1.1\n\n") << 0;
    QTest::newRow("no request line") << QByteArray("\r\n\r\n") << 400;
    QTest::newRow("request line of one word") << QByteArray("POST\r\n\r\n") << 400;
    QTest::newRow("transfer-encoding identity") << hello + "Transfer-Encoding: identity\r\n\r\n"
                                                << 411;
    QTest::newRow("content-length 1048576") << withLength(hello, QByteArray(1048576, 'x')) << 200;
    QTest::newRow("content-length 1048577") << hello + "Content-Length: 1048577\r\n\r\n" << 413;
    QTest::newRow("content-length letters") << hello + "Content-Length: 5a\r\n\r\nhello" << 400;
    QTest::newRow("content-length blank inside") << hello + "Content-Length: 5 0\r\n\r\n" << 400;
    QTest::newRow("content-length negative") << hello + "Content-Length: -1\r\n\r\n" << 400;
    QTest::newRow("content-length empty") << hello + "Content-Length:\r\n\r\n" << 400;
    QTest::newRow("content-length beyond 64 bits")
        << hello + "Content-Length: 99999999999999999999\r\n\r\n"
        << 400;
    QTest::newRow("content-length +5") << hello + "Content-Length: +5\r\n\r\nhello" << 200;
    QTest::newRow("body still missing") << hello + "Content-Length: 5\r\n\r\nhel" << 0;
}

void TestMCPHTTP::requestLimits() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // only the rows left without an answer wait for the deadline
    EchoServer echoServer(status == 0 ? 300ms : 15s);
    QVERIFY(echoServer.start());

    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send(request);
    QVERIFY(client.waitClosed(10000));
    const HttpAnswer answer = client.answer();
    if (status == 0) {
        QCOMPARE(client.received(), QByteArray());
        return;
    }
    QVERIFY(answer.answered);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("connection"), QString("close"));
    QCOMPARE(answer.headers.value("content-length").toLongLong(), answer.body.size());
    if (status != 200)
        QCOMPARE(answer.body, QByteArray());
    QTRY_COMPARE(echoServer.server.connectionCount(), 0);
}

void TestMCPHTTP::requestIsParsed_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QJsonObject>("headers");

    QTest::newRow("lower-case method, query dropped")
        << QByteArray("post /mcp?x=1&y=2 HTTP/1.1\r\nContent-Length: 2\r\n\r\nok") << "POST"
        << "/mcp"
        << "ok" << QJsonObject{{"content-length", "2"}};
    QTest::newRow("target beginning with a question mark")
        << QByteArray("POST ?a HTTP/1.1\r\n\r\n") << "POST"
        << ""
        << "" << QJsonObject{};
    QTest::newRow("trailing slash kept, version ignored, extra blanks")
        << QByteArray("GET   /mcp/   HTTP/1.1  extra\r\n\r\n") << "GET"
        << "/mcp/"
        << "" << QJsonObject{};
    QTest::newRow("names trimmed and lower-cased, values trimmed, odd lines skipped")
        << QByteArray("POST /mcp HTTP/1.1\r\n X-Name \t:  Value Kept \t\r\nno colon here\r\n"
                      ": empty name\r\nX-Empty:\r\n\r\n")
        << "POST"
        << "/mcp"
        << "" << QJsonObject{{"x-name", "Value Kept"}, {"x-empty", ""}};
    QTest::newRow("a later content-length wins")
        << QByteArray("POST /mcp HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nhello")
        << "POST"
        << "/mcp"
        << "hello" << QJsonObject{{"content-length", "5"}};
    QTest::newRow("bytes after the body ignored")
        << QByteArray("POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\n\r\n")
        << "POST"
        << "/mcp"
        << "hello" << QJsonObject{{"content-length", "5"}};
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArray("POST /mcp HTTP/1.1\r\nX-Bytes: a\xff"
                      "b\r\n\r\n")
        << "POST"
        << "/mcp"
        << "" << QJsonObject{{"x-bytes", QString::fromUtf8("a\uFFFDb")}};
    QTest::newRow("lone LF is not a line break")
        << QByteArray("POST /mcp HTTP/1.1\r\nX-A: 1\nX-B: 2\r\n\r\n") << "POST"
        << "/mcp"
        << "" << QJsonObject{{"x-a", "1\nX-B: 2"}};
}

void TestMCPHTTP::requestIsParsed() {
    QFETCH(QByteArray, request);
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    const HttpAnswer answer = exchange(echoServer.port, request);
    QCOMPARE(answer.status, 200);
    const QJsonObject parsed = parsedRequest(answer);
    QTEST(parsed.value("method").toString(), "method");
    QTEST(parsed.value("path").toString(), "path");
    QTEST(parsed.value("body").toString(), "body");
    QTEST(parsed.value("headers").toObject(), "headers");
}

void TestMCPHTTP::headCheckComesFirstAndOnce() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    // refused as soon as the head is complete, before the body rules and without the body
    HttpAnswer answer = exchange(echoServer.port, "POST /refuse HTTP/1.1\r\nTransfer-Encoding: "
                                                  "chunked\r\nContent-Length: 9999999\r\n\r\n");
    QCOMPARE(answer.status, 403);
    QCOMPARE(echoServer.headChecks, 1);

    // a body that comes in pieces is checked once
    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send(hello + "Content-Length: 6\r\n\r\nab");
    QTRY_COMPARE(echoServer.headChecks, 2);
    client.send("cd");
    client.send("ef");
    QVERIFY(client.waitClosed());
    QCOMPARE(client.answer().status, 200);
    QCOMPARE(parsedRequest(client.answer()).value("body").toString(), QString("abcdef"));
    QCOMPARE(echoServer.headChecks, 2);
}

void TestMCPHTTP::continueIsSentOnceWhileBodyIsMissing() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send(hello + "Expect: 100-Continue\r\nContent-Length: 5\r\n\r\n");
    QVERIFY(client.waitForBytes(25));
    QCOMPARE(client.received(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    client.send("he");
    client.send("l");
    client.send("lo");
    QVERIFY(client.waitClosed());
    const HttpAnswer answer = client.answer();
    QCOMPARE(answer.continueLines, 1);
    QCOMPARE(answer.status, 200);
    QCOMPARE(parsedRequest(answer).value("body").toString(), QString("hello"));
}

void TestMCPHTTP::noContinueWhenBodyIsComplete() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    const HttpAnswer answer =
        exchange(echoServer.port, hello + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\nhello");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.continueLines, 0);
}

void TestMCPHTTP::halfCloseAfterCompleteRequestIsAnswered() {
    EchoServer echoServer;
    echoServer.gate.hold();
    QVERIFY(echoServer.start());
    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send(withLength(hello, "hello"));
    client.halfClose();
    // the end of the peer's sending is there before the answer is made
    QTRY_COMPARE(echoServer.gate.arrived(), 1);
    echoServer.gate.open();
    QVERIFY(client.waitClosed());
    QCOMPARE(client.answer().status, 200);
    QCOMPARE(parsedRequest(client.answer()).value("body").toString(), QString("hello"));
}

void TestMCPHTTP::peerEndBeforeCompleteRequestGetsNoAnswer() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send(hello + "Content-Length: 5\r\n\r\nhel");
    client.halfClose();
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received(), QByteArray());
    QTRY_COMPARE(echoServer.server.connectionCount(), 0);
}

void TestMCPHTTP::slowClientIsClosedAtDeadline() {
    // A header line every quarter of the deadline: a deadline that chunks extend never ends
    // while they come, one that they do not ends after about four. The timers of one event loop
    // fire in the order they expire, so the count does not depend on the machine's load.
    EchoServer echoServer(600ms);
    QVERIFY(echoServer.start());
    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send("POST /mcp HTTP/1.1\r\n");
    constexpr int lines = 40;
    int sent = 0;
    QTimer drip;
    drip.setInterval(150ms);
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (client.isClosed() || ++sent == lines)
            drip.stop();
        else
            client.send("X-Line: " + QByteArray::number(sent) + "\r\n");
    });
    drip.start();
    QVERIFY(client.waitClosed(lines * 150 + 10000));
    QVERIFY2(sent >= 2 && sent < 10, qPrintable(QString("closed after %1 lines").arg(sent)));
    QCOMPARE(client.received(), QByteArray());
}

void TestMCPHTTP::answerOfClosedConnectionIsDropped() {
    EchoServer echoServer;
    echoServer.gate.hold();
    QVERIFY(echoServer.start());
    {
        TestHttpClient client(echoServer.port);
        QVERIFY(client.waitConnected());
        client.send(withLength(hello, "x"));
        QTRY_COMPARE(echoServer.gate.arrived(), 1); // dispatched; the router waits
        echoServer.server.stop();                   // closes the connection while the router works
        QCOMPARE(echoServer.server.connectionCount(), 0);
        QVERIFY(client.waitClosed());
        QCOMPARE(client.received(), QByteArray());
    }
    // the router's late answer finds nobody and nothing breaks
    echoServer.gate.open();
    QCOMPARE(echoServer.routed, 1);
    runPostedEvents();
    QCOMPARE(echoServer.server.state(), MCPHTTPServer::State::stopped());
}

void TestMCPHTTP::readerThatStopsIsLetGo() {
    EchoServer echoServer(15s, 300ms);
    QVERIFY(echoServer.start());
    // a raw client with a small receive window that never reads: the answer cannot all go out
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const auto closeClient = qScopeGuard([fd] { ::close(fd); });
    const int window = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(echoServer.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const QByteArray request = "GET /large HTTP/1.1\r\n\r\n";
    QCOMPARE(::send(fd, request.constData(), size_t(request.size()), 0), request.size());

    QTRY_COMPARE(echoServer.routed, 1);
    QTRY_COMPARE_WITH_TIMEOUT(echoServer.server.connectionCount(), 0, 10000);
    // the unfinished answer was cut off with a reset, not delivered whole
    const timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    qsizetype total = 0;
    char chunk[65536];
    ssize_t count = 0;
    while ((count = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        total += count;
    QCOMPARE(count, ssize_t(-1));
    QCOMPARE(errno, ECONNRESET);
    QVERIFY2(total < largeAnswerBytes, qPrintable(QString::number(total)));
}

void TestMCPHTTP::portRange_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");
    QTest::newRow("1023") << 1023 << false;
    QTest::newRow("1024") << 1024 << true;
    QTest::newRow("65535") << 65535 << true;
    QTest::newRow("65536") << 65536 << false;
    QTest::newRow("0") << 0 << false;
}

void TestMCPHTTP::portRange() {
    QFETCH(int, port);
    QFETCH(bool, valid);
    MCPHTTPServer server(MCPHTTPHandlers{});
    QSignalSpy changes(&server, &MCPHTTPServer::stateChanged);
    const std::optional<MCPHTTPServer::ServerError> error = server.start(port);
    if (!valid) {
        QCOMPARE(error, MCPHTTPServer::ServerError::invalidPort);
        QCOMPARE(MCPHTTPServer::description(*error),
                 QString("Port must be between 1024 and 65535"));
        runPostedEvents();
        QCOMPARE(server.state(), MCPHTTPServer::State::stopped());
        QCOMPARE(changes.count(), 0);
        return;
    }
    QVERIFY(!error);
    // accepted: the listener reports (running, or busy when something else holds the port)
    QTRY_COMPARE(changes.count(), 1);
    const MCPHTTPServer::State state = server.state();
    QVERIFY(state == MCPHTTPServer::State::running(port) ||
            state == MCPHTTPServer::State::failed(
                         QString("Port %1 is busy \u2014 change the port").arg(port)));
}

void TestMCPHTTP::secondServerOnPortIsBusy() {
    EchoServer first;
    QVERIFY(first.start());
    QCOMPARE(first.server.state(), MCPHTTPServer::State::running(first.port));

    MCPHTTPServer second(MCPHTTPHandlers{});
    QVERIFY(!second.start(first.port));
    QCOMPARE(second.state(), MCPHTTPServer::State::stopped()); // until the listener reports
    QTRY_COMPARE(second.state().kind(), MCPHTTPServer::State::Kind::failed);
    const QString expected = QString::fromUtf8("Port %1 is busy \xE2\x80\x94 change the port");
    QCOMPARE(second.state().message(), expected.arg(first.port));

    // the first one serves on
    QCOMPARE(exchange(first.port, withLength(hello, "")).status, 200);
}

void TestMCPHTTP::newcomerTakesPlaceOfLongestIdleHead() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    // the oldest has its head complete (only its body is missing): it is not idle
    std::vector<std::unique_ptr<TestHttpClient>> clients;
    for (int i = 0; i < MCPHTTPServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<TestHttpClient>(echoServer.port));
        QVERIFY(clients.back()->waitConnected());
        clients.back()->send(i == 0 ? hello + "Content-Length: 2\r\n\r\n" : hello);
        QTRY_COMPARE(echoServer.server.connectionCount(), i + 1); // taken in this order
    }
    QCOMPARE(echoServer.headChecks, 1);

    QCOMPARE(exchange(echoServer.port, withLength(hello, "")).status, 200);
    // the second waited longest without a whole head: it made room, unanswered
    QVERIFY(clients[1]->waitClosed());
    QCOMPARE(clients[1]->received(), QByteArray());
    for (std::size_t i = 2; i < clients.size(); ++i)
        QVERIFY(!clients[i]->isClosed());
    clients[0]->send("ok");
    QVERIFY(clients[0]->waitClosed());
    QCOMPARE(clients[0]->answer().status, 200);
}

void TestMCPHTTP::newcomerClosedWhenEveryPlaceServesRequest() {
    EchoServer echoServer;
    echoServer.gate.hold();
    QVERIFY(echoServer.start());
    std::vector<std::unique_ptr<TestHttpClient>> clients;
    for (int i = 0; i < MCPHTTPServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<TestHttpClient>(echoServer.port));
        QVERIFY(clients.back()->waitConnected());
        clients.back()->send(withLength(hello, ""));
    }
    QTRY_COMPARE(echoServer.gate.arrived(), 64);

    TestHttpClient extra(echoServer.port);
    QVERIFY(extra.waitConnected()); // the kernel takes it; the server drops it
    QVERIFY(extra.waitClosed());
    QCOMPARE(extra.received(), QByteArray());
    QCOMPARE(echoServer.server.connectionCount(), 64);

    echoServer.gate.open();
    for (const auto& client : clients) {
        QVERIFY(client->waitClosed());
        QCOMPARE(client->answer().status, 200);
    }
    QTRY_COMPARE(echoServer.server.connectionCount(), 0);
}

void TestMCPHTTP::reconnectingIdleHeadsLockNobodyOut() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    // 64 clients that send half a head and connect again as soon as they are closed
    constexpr int reconnectsEach = 500;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    int reconnects = 0;
    for (int i = 0; i < MCPHTTPServer::maxConnections; ++i) {
        auto* socket = idle.emplace_back(std::make_unique<QTcpSocket>()).get();
        QObject::connect(socket, &QTcpSocket::connected, [socket] { socket->write(hello); });
        QObject::connect(
            socket, &QTcpSocket::disconnected, socket,
            [&, socket] {
                if (reconnects++ < reconnectsEach * MCPHTTPServer::maxConnections)
                    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), echoServer.port);
            },
            Qt::QueuedConnection);
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), echoServer.port);
    }
    // a client with a whole request now and then, each time all places are held by idle heads
    for (int request = 0; request < 10; ++request) {
        QTRY_COMPARE(echoServer.server.connectionCount(), MCPHTTPServer::maxConnections);
        QTRY_VERIFY(std::all_of(idle.begin(), idle.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
        QCOMPARE(exchange(echoServer.port, withLength(hello, "")).status, 200);
    }
    QVERIFY(reconnects > 0);
    for (const auto& socket : idle)
        socket->disconnect();
}

void TestMCPHTTP::onlyOwnUserIsServed_data() {
    QTest::addColumn<QStringList>("runAs"); // the command that starts the client
    QTest::addColumn<uint>("uid");
    QTest::addColumn<bool>("served");
    QTest::newRow("our user") << QStringList{} << uint(::geteuid()) << true;
    // nobody (65534): we run as root here and in CI
    QTest::newRow("another user") << QStringList{"setpriv", "--reuid=65534", "--regid=65534",
                                                 "--clear-groups", "--"}
                                  << 65534U << false;
}

void TestMCPHTTP::onlyOwnUserIsServed() {
    QFETCH(QStringList, runAs);
    QFETCH(uint, uid);
    QFETCH(bool, served);
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    // the client says who it is and that it connected, then prints what it gets
    const QString client = "echo uid=$(id -u); exec 3<>/dev/tcp/127.0.0.1/$1 || exit 2; "
                           "echo connected; printf '%s' \"$2\" >&3; cat <&3";
    QStringList command = runAs + QStringList{"bash",
                                              "-c",
                                              client,
                                              "client",
                                              QString::number(echoServer.port),
                                              QString::fromLatin1(withLength(hello, "hello"))};
    QProcess process;
    process.start(command.takeFirst(), command);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 20000);
    const QByteArray printed = process.readAllStandardOutput();
    const QByteArray connected = "uid=" + QByteArray::number(uid) + "\nconnected\n";
    QVERIFY2(printed.startsWith(connected), printed + process.readAllStandardError());
    const HttpAnswer answer = HttpAnswer::parse(printed.mid(connected.size()));
    if (served) {
        QCOMPARE(answer.status, 200);
        QCOMPARE(parsedRequest(answer).value("body").toString(), QString("hello"));
        return;
    }
    QCOMPARE(printed, connected); // closed without a byte
    QCOMPARE(echoServer.headChecks, 0);
    QCOMPARE(echoServer.server.connectionCount(), 0);
}

void TestMCPHTTP::stopTwicePublishesOnce() {
    EchoServer echoServer;
    QSignalSpy changes(&echoServer.server, &MCPHTTPServer::stateChanged);
    QVERIFY(echoServer.start());
    QCOMPARE(changes.count(), 1);
    echoServer.server.stop();
    echoServer.server.stop();
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.last().first().value<MCPHTTPServer::State>(), MCPHTTPServer::State::stopped());
}

void TestMCPHTTP::lateReadyOfStoppedListenerIsIgnored() {
    MCPHTTPServer server(MCPHTTPHandlers{});
    QSignalSpy changes(&server, &MCPHTTPServer::stateChanged);
    const quint16 port = freePort();
    QVERIFY(!server.start(port));
    server.stop(); // before the listener's "ready" arrives
    runPostedEvents();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(server.state(), MCPHTTPServer::State::stopped());
    // nothing listens any more
    TestHttpClient client(port);
    QVERIFY(client.waitRefused());
}

void TestMCPHTTP::restartReplacesListener() {
    MCPHTTPServer server(MCPHTTPHandlers{});
    QSignalSpy changes(&server, &MCPHTTPServer::stateChanged);
    const quint16 first = freePort();
    QVERIFY(!server.start(first));
    quint16 second = freePort();
    while (second == first)
        second = freePort();
    QVERIFY(!server.start(second)); // the first listener's report is now stale
    QTRY_COMPARE(changes.count(), 1);
    runPostedEvents();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(server.state(), MCPHTTPServer::State::running(second));
    TestHttpClient stale(first);
    QVERIFY(stale.waitRefused());
}

void TestMCPHTTP::stopClosesOpenConnections() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    TestHttpClient client(echoServer.port);
    QVERIFY(client.waitConnected());
    client.send(hello);
    QTRY_COMPARE(echoServer.server.connectionCount(), 1);
    echoServer.server.stop();
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received(), QByteArray());
    TestHttpClient late(echoServer.port);
    QVERIFY(late.waitRefused());
}

void TestMCPHTTP::onlyIPv4LoopbackIsServed() {
    EchoServer echoServer;
    QVERIFY(echoServer.start());
    TestHttpClient ipv6(echoServer.port, QHostAddress(QHostAddress::LocalHostIPv6));
    QVERIFY(ipv6.waitRefused());
    TestHttpClient otherLoopback(echoServer.port, QHostAddress("127.0.0.2"));
    QVERIFY(otherLoopback.waitRefused());
    QCOMPARE(exchange(echoServer.port, withLength(hello, "")).status, 200);
}

QTEST_GUILESS_MAIN(TestMCPHTTP)
#include "tst_mcphttp.moc"
