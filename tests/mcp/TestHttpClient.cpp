#include "TestHttpClient.h"

#include <QTcpServer>
#include <QTest>

#include <sys/socket.h>

HttpAnswer HttpAnswer::parse(const QByteArray& bytes) {
    HttpAnswer answer;
    QByteArray rest = bytes;
    static const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    while (rest.startsWith(interim)) {
        ++answer.continueLines;
        rest = rest.mid(interim.size());
    }
    const qsizetype headEnd = rest.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return answer;
    answer.answered = true;
    const QList<QByteArray> lines = rest.left(headEnd).split('\n');
    answer.statusLine = QString::fromUtf8(lines.first().trimmed());
    answer.status = answer.statusLine.section(u' ', 1, 1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        answer.headers.insert(QString::fromUtf8(line.left(colon)).toLower(),
                              QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    answer.body = rest.mid(headEnd + 4);
    return answer;
}

TestHttpClient::TestHttpClient(quint16 port, const QHostAddress& address)
    : socket_(std::make_unique<QTcpSocket>()) {
    QObject::connect(socket_.get(), &QTcpSocket::readyRead,
                     [this] { received_ += socket_->readAll(); });
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, [this] {
        received_ += socket_->readAll();
        closed_ = true;
    });
    QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, [this] {
        received_ += socket_->readAll();
        if (socket_->state() != QAbstractSocket::ConnectedState)
            closed_ = true;
        failed_ = true;
    });
    socket_->connectToHost(address, port);
}

TestHttpClient::~TestHttpClient() {
    socket_->disconnect();
    socket_->abort();
}

bool TestHttpClient::waitConnected(int ms) {
    return QTest::qWaitFor(
               [this] { return socket_->state() == QAbstractSocket::ConnectedState || failed_; },
               ms) &&
           socket_->state() == QAbstractSocket::ConnectedState;
}

bool TestHttpClient::waitRefused(int ms) {
    return QTest::qWaitFor([this] { return failed_; }, ms) &&
           socket_->error() == QAbstractSocket::ConnectionRefusedError;
}

void TestHttpClient::send(const QByteArray& bytes) {
    socket_->write(bytes);
    socket_->flush();
}

void TestHttpClient::halfClose() {
    socket_->flush();
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
}

void TestHttpClient::abort() {
    socket_->abort();
}

bool TestHttpClient::waitClosed(int ms) {
    return QTest::qWaitFor([this] { return closed_; }, ms);
}

bool TestHttpClient::waitForBytes(qsizetype count, int ms) {
    return QTest::qWaitFor([this, count] { return received_.size() >= count; }, ms);
}

HttpAnswer exchange(quint16 port, const QByteArray& request, int ms) {
    TestHttpClient client(port);
    if (!client.waitConnected(ms))
        return {};
    client.send(request);
    if (!client.waitClosed(ms))
        return {};
    return client.answer();
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}
