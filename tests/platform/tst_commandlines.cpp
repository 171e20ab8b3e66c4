// A browser's profile and debugging port read from its command line in either form: arguments
// separated by NULs, or the one space-joined title Chromium shows on a desktop session, where a
// profile path with spaces is confirmed by what the process has open (its lock, its files, the
// port it listens on).
#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ProcessTable.h"
#include "Orvane/platform/bidi/BiDiDiscovery.h"
#include "Orvane/platform/devtools/DevToolsDiscovery.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
constexpr qint64 browserPid = 4242;

// A process table of one browser process, as /proc shows it; its open files are either this
// test's own (so its listening sockets count as the browser's) or the given links.
class FakeProc {
public:
    explicit FakeProc(const QStringList& arguments) {
        QDir(dir_.path()).mkpath(pidDir());
        QFile::link("/proc/self/net", dir_.filePath("net"));
        QFile cmdline(dir_.filePath(pidDir() + "/cmdline"));
        cmdline.open(QIODevice::WriteOnly);
        for (const QString& argument : arguments)
            cmdline.write(argument.toLocal8Bit() + '\0');
    }
    void ownTestSockets() {
        QFile::link(QString("/proc/%1/fd").arg(getpid()), dir_.filePath(pidDir() + "/fd"));
    }
    // an open file of the process (a link in its fd folder)
    void openFile(int fd, const QString& path) {
        QDir(dir_.path()).mkpath(pidDir() + "/fd");
        QFile::link(path, dir_.filePath(pidDir() + QString("/fd/%1").arg(fd)));
    }
    QString root() const { return dir_.path(); }

private:
    static QString pidDir() { return QString::number(browserPid); }
    QTemporaryDir dir_;
};

ProcessInfo process(const QStringList& arguments) {
    return ProcessInfo{browserPid, "/usr/lib/chromium/chromium", arguments, 30};
}

const LinuxApplication& chromium() {
    return *linuxApplication("org.chromium.Chromium");
}

const LinuxApplication& firefox() {
    return *linuxApplication("org.mozilla.firefox");
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
} // namespace

class TestCommandLines : public QObject {
    Q_OBJECT
private slots:
    void readings_data();
    void readings();
    void portOfAJoinedCommandLine();
    void runningDirectory_data();
    void runningDirectory();
    void chromiumProfileWithSpacesConfirmedByItsLock();
    void chromiumProfileWithSpacesConfirmedByItsListeningPort();
    void firefoxJoinedCommandLine();
};

void TestCommandLines::readings_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("firefoxSyntax");
    QTest::addColumn<QStringList>("readings");
    const QString joined = "/usr/lib/chromium/chromium --headless --user-data-dir=/tmp/a b.x "
                           "--noerrdialogs about:blank";
    QTest::newRow("separated: one value, spaces and all")
        << QStringList{"chromium", "--user-data-dir=/tmp/a b.x", "about:blank"} << "user-data-dir"
        << false << QStringList{"/tmp/a b.x"};
    QTest::newRow("joined: every place the value may end")
        << QStringList{joined} << "user-data-dir" << false
        << QStringList{"/tmp/a", "/tmp/a b.x", "/tmp/a b.x --noerrdialogs",
                       "/tmp/a b.x --noerrdialogs about:blank"};
    QTest::newRow("joined: two spaces in a row kept")
        << QStringList{"chromium --user-data-dir=/a  b"} << "user-data-dir" << false
        << QStringList{"/a", "/a ", "/a  b"};
    QTest::newRow("absent") << QStringList{joined} << "remote-debugging-port" << false
                            << QStringList{};
    QTest::newRow("Chromium takes no value after the flag")
        << QStringList{"chromium", "--user-data-dir", "/x"} << "user-data-dir" << false
        << QStringList{};
    QTest::newRow("a longer flag is another flag")
        << QStringList{"chromium", "--user-data-directory=/x"} << "user-data-dir" << false
        << QStringList{};
    QTest::newRow("Firefox: the next argument") << QStringList{"firefox", "-profile", "/home/u/p q"}
                                                << "profile" << true << QStringList{"/home/u/p q"};
    QTest::newRow("Firefox joined: the next words")
        << QStringList{"firefox-esr --profile /home/u/p q about:blank"} << "profile" << true
        << QStringList{"/home/u/p", "/home/u/p q", "/home/u/p q about:blank"};
    QTest::newRow("Firefox joined: the flag alone at the end")
        << QStringList{"firefox-esr --remote-debugging-port"} << "remote-debugging-port" << true
        << QStringList{QString()};
}

void TestCommandLines::readings() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, flag);
    QFETCH(bool, firefoxSyntax);
    QFETCH(QStringList, readings);
    QCOMPARE(flagReadings(arguments, flag,
                          firefoxSyntax ? FlagSyntax::equalsOrNext : FlagSyntax::equalsOnly),
             readings);
}

void TestCommandLines::portOfAJoinedCommandLine() {
    const QStringList joined{"/usr/lib/chromium/chromium --remote-debugging-port=9333 "
                             "--user-data-dir=/tmp/x y"};
    QVERIFY(isJoinedCommandLine(joined));
    QCOMPARE(commandLineValue(joined, "remote-debugging-port"), QString("9333"));
    QVERIFY(!isJoinedCommandLine({"chromium", "--remote-debugging-port=9333"}));
    QCOMPARE(BiDiDiscovery::requestedPort(process({"firefox-esr --remote-debugging-port 0 x y"})),
             std::optional(0));
}

void TestCommandLines::runningDirectory_data() {
    QTest::addColumn<QStringList>("existing"); // below the temporary folder
    QTest::addColumn<QString>("locked");       // the one the lock names
    QTest::addColumn<QStringList>("openIn");   // those the process has a file open in
    QTest::addColumn<QString>("expected");
    // the profile "<tmp>/a b", read from "--user-data-dir=<tmp>/a b --x"
    QTest::newRow("only one exists") << QStringList{"a b"} << "" << QStringList{} << "a b";
    QTest::newRow("two exist: the locked one")
        << QStringList{"a", "a b"} << "a b" << QStringList{} << "a b";
    QTest::newRow("two exist: the one it has files open in")
        << QStringList{"a", "a b"} << "" << QStringList{"a b"} << "a b";
    QTest::newRow("files open in both: the longer reading")
        << QStringList{"a", "a b"} << "" << QStringList{"a", "a b"} << "a b";
    QTest::newRow("two exist, nothing tells")
        << QStringList{"a", "a b"} << "" << QStringList{} << "";
    QTest::newRow("none exists") << QStringList{} << "" << QStringList{} << "";
}

void TestCommandLines::runningDirectory() {
    QFETCH(QStringList, existing);
    QFETCH(QString, locked);
    QFETCH(QStringList, openIn);
    QFETCH(QString, expected);
    QTemporaryDir base;
    for (const QString& dir : existing)
        QVERIFY(QDir(base.path()).mkpath(dir));
    const QStringList arguments{"chromium --user-data-dir=" + base.filePath("a b") + " --x"};
    const QStringList readings = flagReadings(arguments, "user-data-dir");
    QCOMPARE(readings.size(), 3);
    FakeProc proc(arguments);
    int fd = 7;
    for (const QString& dir : openIn)
        proc.openFile(fd++, base.filePath(dir) + "/Default/History");
    const auto confirms = [&](const QString& dir) {
        return !locked.isEmpty() && dir == base.filePath(locked);
    };
    QCOMPARE(::runningDirectory(readings, browserPid, proc.root(), confirms),
             expected.isEmpty() ? QString() : base.filePath(expected));
    // one reading (arguments apart) is taken as it stands, even before the folder exists
    QCOMPARE(::runningDirectory({"/not/there yet"}, browserPid, proc.root(), confirms),
             QString("/not/there yet"));
}

void TestCommandLines::chromiumProfileWithSpacesConfirmedByItsLock() {
    QTemporaryDir base;
    const QString profile = base.filePath("prof with space");
    const QString decoy = base.filePath("prof");
    QVERIFY(QDir().mkpath(profile) && QDir().mkpath(decoy));
    QVERIFY(QFile::link(QString("buildhost-%1").arg(browserPid), profile + "/SingletonLock"));
    QVERIFY(QFile::link("buildhost-1", decoy + "/SingletonLock")); // another browser's
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    writeFile(profile + "/DevToolsActivePort",
              QByteArray::number(server.serverPort()) + "\n/devtools/browser/abc\n");
    const QStringList arguments{"/usr/lib/chromium/chromium --headless --no-sandbox "
                                "--remote-debugging-port=0 --user-data-dir=" +
                                profile + " --noerrdialogs about:blank"};
    FakeProc proc(arguments);
    proc.ownTestSockets();
    QCOMPARE(DevToolsDiscovery::userDataDir(process(arguments), chromium(), proc.root()), profile);
    const DevToolsInstance found =
        DevToolsDiscovery::instance(process(arguments), chromium(), proc.root());
    QVERIFY2(found.endpoint, qPrintable(found.unreachable));
    QCOMPARE(found.endpoint->userDataDir, profile);
    QCOMPARE(found.endpoint->browserUrl,
             QUrl(QString("ws://127.0.0.1:%1/devtools/browser/abc").arg(server.serverPort())));
}

void TestCommandLines::chromiumProfileWithSpacesConfirmedByItsListeningPort() {
    QTemporaryDir base;
    const QString profile = base.filePath("prof with space");
    const QString decoy = base.filePath("prof");
    QVERIFY(QDir().mkpath(profile) && QDir().mkpath(decoy));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    writeFile(profile + "/DevToolsActivePort",
              QByteArray::number(server.serverPort()) + "\n/devtools/browser/abc\n");
    // a port file left by an earlier browser in the other reading: nobody listens there
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 freed = gone.serverPort();
    gone.close();
    writeFile(decoy + "/DevToolsActivePort",
              QByteArray::number(freed) + "\n/devtools/browser/old\n");
    const QStringList arguments{"chromium --user-data-dir=" + profile + " about:blank"};
    FakeProc proc(arguments);
    proc.ownTestSockets();
    // nothing on disk tells: the reading whose port the process listens on does
    QCOMPARE(DevToolsDiscovery::userDataDir(process(arguments), chromium(), proc.root()),
             QString());
    const DevToolsInstance found =
        DevToolsDiscovery::instance(process(arguments), chromium(), proc.root());
    QVERIFY2(found.endpoint, qPrintable(found.unreachable));
    QCOMPARE(found.endpoint->userDataDir, profile);

    // neither listens: said plainly
    server.close();
    const DevToolsInstance none =
        DevToolsDiscovery::instance(process(arguments), chromium(), proc.root());
    QVERIFY(!none.endpoint);
    QCOMPARE(none.unreachable,
             QString("its profile directory cannot be told from its command line"));
}

void TestCommandLines::firefoxJoinedCommandLine() {
    QTemporaryDir base;
    const QString profile = base.filePath("ff prof");
    QVERIFY(QDir().mkpath(profile) && QDir().mkpath(base.filePath("ff")));
    QVERIFY(QFile::link(QString("127.0.0.1:+%1").arg(browserPid), profile + "/lock"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    writeFile(profile + "/WebDriverBiDiServer.json",
              QString(R"({"ws_host":"127.0.0.1","ws_port":%1})").arg(server.serverPort()).toUtf8());
    const QStringList arguments{"firefox-esr --remote-debugging-port 0 --profile " + profile +
                                " about:blank"};
    FakeProc proc(arguments);
    proc.ownTestSockets();
    const ProcessInfo browser{browserPid, "/usr/lib/firefox-esr/firefox-esr", arguments, 70};
    QCOMPARE(BiDiDiscovery::profileDir(browser, firefox(), base.path(), proc.root()), profile);
    const auto endpoint = BiDiDiscovery::endpoint(browser, firefox(), proc.root(), base.path());
    QVERIFY(endpoint);
    QCOMPARE(endpoint->profileDir, profile);
    QCOMPARE(endpoint->sessionUrl,
             QUrl(QString("ws://127.0.0.1:%1/session").arg(server.serverPort())));
}

QTEST_GUILESS_MAIN(TestCommandLines)
#include "tst_commandlines.moc"
