#include "Orvane/app/CommandLine.h"
#include "Orvane/app/SingleInstance.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(CommandLine::Action)

namespace {
using Request = SingleInstance::Request;

// The client blocks (it is a process of its own in real use): it runs on another thread here
// while the instance answers on this one.
std::optional<SingleInstance::Answer> sendFromElsewhere(const QString& path, Request request) {
    QFuture<std::optional<SingleInstance::Answer>> sending = QtConcurrent::run([path, request] {
        QString error;
        return SingleInstance::send(path, request, 5000, &error);
    });
    if (!QTest::qWaitFor([&] { return sending.isFinished(); }, 10000))
        return SingleInstance::Answer{false, QStringLiteral("test: no answer")};
    return sending.result();
}

QCoro::Task<SingleInstance::Answer> answerWith(QList<Request>* log, Request request) {
    log->append(request);
    if (request == Request::mcpToken)
        co_return SingleInstance::Answer{true, QStringLiteral("0123abcd")};
    co_return SingleInstance::Answer{true, {}};
}
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void requestsReachTheRunningInstance();
    void noInstanceAndLeftoverSockets();
    void claimIsAtomicUnderTheLock();
    void socketLivesInAPrivateDirectory();
};

void TestSingleInstance::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<bool>("showPanel");
    QTest::addColumn<QString>("fixture");
    using A = CommandLine::Action;
    QTest::newRow("run") << QStringList{} << A::run << false << QString();
    QTest::newRow("show panel") << QStringList{"--show-panel"} << A::run << true << QString();
    QTest::newRow("fixture") << QStringList{"--fixture", "w.json"} << A::run << false << "w.json";
    QTest::newRow("fixture=") << QStringList{"--fixture=w.json", "--show-panel"} << A::run << true
                              << "w.json";
    QTest::newRow("help wins") << QStringList{"--show-panel", "--help"} << A::help << true
                               << QString();
    QTest::newRow("version") << QStringList{"-v"} << A::version << false << QString();
    QTest::newRow("token") << QStringList{"mcp", "token"} << A::mcpToken << false << QString();
    QTest::newRow("config") << QStringList{"mcp", "config", "codex"} << A::mcpConfig << false
                            << QString();
    QTest::newRow("config of an unknown agent")
        << QStringList{"mcp", "config", "Codex"} << A::usageError << false << QString();
    QTest::newRow("config without agent")
        << QStringList{"mcp", "config"} << A::usageError << false << QString();
    QTest::newRow("config of two agents")
        << QStringList{"mcp", "config", "codex", "grok"} << A::usageError << false << QString();
    QTest::newRow("fixture without file")
        << QStringList{"--fixture"} << A::usageError << false << QString();
    QTest::newRow("unknown option")
        << QStringList{"--panel"} << A::usageError << false << QString();
    QTest::newRow("unknown verb") << QStringList{"mcp", "tokens"} << A::usageError << false
                                  << QString();
}

void TestSingleInstance::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(bool, showPanel);
    QFETCH(QString, fixture);
    const CommandLine line = CommandLine::parse(QStringList{"orvane"} + arguments);
    QCOMPARE(line.action, action);
    QCOMPARE(line.showPanel, showPanel);
    QCOMPARE(line.fixture.value_or(QString()), fixture);
    QCOMPARE(line.error.isEmpty(), action != CommandLine::Action::usageError);
}

void TestSingleInstance::requestsReachTheRunningInstance() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvane.sock"));
    QList<Request> log;
    SingleInstance instance(path, [&log](Request request) { return answerWith(&log, request); });
    QString error;
    QVERIFY2(instance.listen(&error), qPrintable(error));

    const auto reopened = sendFromElsewhere(path, Request::reopen);
    QVERIFY(reopened && reopened->ok);
    const auto shown = sendFromElsewhere(path, Request::showPanel);
    QVERIFY(shown && shown->ok);
    const auto token = sendFromElsewhere(path, Request::mcpToken);
    QVERIFY(token && token->ok);
    QCOMPARE(token->text, QStringLiteral("0123abcd"));
    QCOMPARE(log, (QList<Request>{Request::reopen, Request::showPanel, Request::mcpToken}));
    // the socket is for this user alone
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0077, 0u);
}

void TestSingleInstance::noInstanceAndLeftoverSockets() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvane.sock"));
    QString error;
    QVERIFY(!SingleInstance::send(path, Request::reopen, 1000, &error));

    // an instance that ended without removing its socket file: bound, never listening
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QList<Request> log;
    QVERIFY(QFile::exists(path));
    QVERIFY(!SingleInstance::send(path, Request::reopen, 1000, &error));
    SingleInstance instance(path, [&log](Request request) { return answerWith(&log, request); });
    QVERIFY2(instance.listen(&error), qPrintable(error));
    const auto answer = sendFromElsewhere(path, Request::reopen);
    QVERIFY(answer && answer->ok);
}

void TestSingleInstance::claimIsAtomicUnderTheLock() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvane.sock"));
    QString error;
    // nobody runs: a verb learns it at once, and the first launch takes the lock
    QVERIFY(!SingleInstance::ask(path, Request::mcpToken, std::chrono::seconds(20), &error));
    SingleInstance::Claim first = SingleInstance::claim(path, Request::reopen);
    QVERIFY(first.lock && first.lock->isLocked());
    QVERIFY(!first.answer);

    // a second launch while the first still starts (it holds the lock, listens not yet): it
    // waits, and without an answer gives up instead of listening itself
    const SingleInstance::Claim early =
        SingleInstance::claim(path, Request::reopen, std::chrono::milliseconds(300));
    QVERIFY(!early.lock);
    QVERIFY(!early.answer);
    QVERIFY(early.error.contains(QStringLiteral("starting")));

    // once the holder listens, a later launch hands its request over
    QList<Request> log;
    SingleInstance instance(path, [&log](Request request) { return answerWith(&log, request); });
    QVERIFY2(instance.listen(&error), qPrintable(error));
    // (a launch is a process of its own: here a thread, while this one answers)
    QFuture<std::pair<bool, std::optional<SingleInstance::Answer>>> later =
        QtConcurrent::run([path] {
            const SingleInstance::Claim claim = SingleInstance::claim(path, Request::showPanel);
            return std::make_pair(claim.lock != nullptr, claim.answer);
        });
    QVERIFY(QTest::qWaitFor([&] { return later.isFinished(); }, 20000));
    const auto [tookLock, answer] = later.result();
    QVERIFY(!tookLock);
    QVERIFY(answer && answer->ok);
    QCOMPARE(log, QList<Request>{Request::showPanel});

    // the lock goes with its holder: the next launch becomes the instance
    first.lock.reset();
    SingleInstance::Claim next = SingleInstance::claim(path, Request::reopen);
    QVERIFY(next.lock);
}

void TestSingleInstance::socketLivesInAPrivateDirectory() {
    QTemporaryDir dir;
    QString error;
    // the runtime directory of the whole test run comes back afterwards
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    auto restore = qScopeGuard([&] {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    QCOMPARE(SingleInstance::socketPath(&error), dir.filePath(QStringLiteral("orvane.sock")));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QVERIFY(!SingleInstance::socketPath(&error));
    QVERIFY(error.contains(dir.path()));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
