#include "Orvane/platform/ListeningSocketOwner.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

Q_DECLARE_METATYPE(LoopbackPortOwner)

namespace {
constexpr qint64 browserPid = 4242;
constexpr quint16 port = 0xB67F;

// One row of a socket table as the kernel prints it.
QByteArray tableRow(const char* local, const char* state, quint64 inode) {
    return QByteArray("   0: ") + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + QByteArray::number(inode) +
           " 1 0000000000000000 100 0 0 10 0\n";
}
} // namespace

class TestListeningSocketOwner : public QObject {
    Q_OBJECT
private slots:
    void realSockets();
    void socketTables_data();
    void socketTables();
};

// Against this machine's kernel: a port this test listens on.
void TestListeningSocketOwner::realSockets() {
    QTcpServer loopback;
    QVERIFY(loopback.listen(QHostAddress::LocalHost, 0));
    QTcpServer dualStack;
    QVERIFY(dualStack.listen(QHostAddress::Any, 0));
    QCOMPARE(loopbackPortOwner(loopback.serverPort(), getpid()), LoopbackPortOwner::process);
    QCOMPARE(loopbackPortOwner(dualStack.serverPort(), getpid()), LoopbackPortOwner::process);

    // the same port named for another process of ours: someone else holds it
    QProcess other;
    other.start("sleep", {"60"});
    QVERIFY(other.waitForStarted());
    QCOMPARE(loopbackPortOwner(loopback.serverPort(), other.processId()),
             LoopbackPortOwner::anotherProcess);
    other.kill();
    other.waitForFinished();

    const quint16 closedPort = loopback.serverPort();
    loopback.close();
    QCOMPARE(loopbackPortOwner(closedPort, getpid()), LoopbackPortOwner::nobody);
}

void TestListeningSocketOwner::socketTables_data() {
    QTest::addColumn<QByteArray>("tcp");
    QTest::addColumn<QByteArray>("tcp6");
    QTest::addColumn<bool>("filesReadable");
    QTest::addColumn<LoopbackPortOwner>("owner");
    // the browser's open sockets are inodes 100 and 101
    const QByteArray none;
    QTest::newRow("loopback") << tableRow("0100007F:B67F", "0A", 100) << none << true
                              << LoopbackPortOwner::process;
    QTest::newRow("any IPv4") << tableRow("00000000:B67F", "0A", 100) << none << true
                              << LoopbackPortOwner::process;
    QTest::newRow("any IPv6") << none
                              << tableRow("00000000000000000000000000000000:B67F", "0A", 101)
                              << true << LoopbackPortOwner::process;
    QTest::newRow("IPv4-mapped loopback")
        << none << tableRow("0000000000000000FFFF00000100007F:B67F", "0A", 101) << true
        << LoopbackPortOwner::process;
    QTest::newRow("IPv6 loopback only takes no IPv4 connection")
        << none << tableRow("00000000000000000000000001000000:B67F", "0A", 999) << true
        << LoopbackPortOwner::nobody;
    QTest::newRow("another process's listener") << tableRow("0100007F:B67F", "0A", 999) << none
                                                << true << LoopbackPortOwner::anotherProcess;
    QTest::newRow("shared port: ours and another's")
        << tableRow("0100007F:B67F", "0A", 100) + tableRow("0100007F:B67F", "0A", 999) << none
        << true << LoopbackPortOwner::anotherProcess;
    QTest::newRow("another's wildcard beside our loopback")
        << tableRow("0100007F:B67F", "0A", 100)
        << tableRow("00000000000000000000000000000000:B67F", "0A", 999) << true
        << LoopbackPortOwner::anotherProcess;
    QTest::newRow("other address on the port ignored")
        << tableRow("0200007F:B67F", "0A", 999) + tableRow("0100007F:B67F", "0A", 100) << none
        << true << LoopbackPortOwner::process;
    QTest::newRow("connected socket on the port is no listener")
        << tableRow("0100007F:B67F", "01", 999) << none << true << LoopbackPortOwner::nobody;
    QTest::newRow("other port") << tableRow("0100007F:B680", "0A", 100) << none << true
                                << LoopbackPortOwner::nobody;
    QTest::newRow("process files unreadable") << tableRow("0100007F:B67F", "0A", 100) << none
                                              << false << LoopbackPortOwner::anotherProcess;
}

// A process table written out as /proc shows it (the hexadecimal words of a little-endian host).
void TestListeningSocketOwner::socketTables() {
    QFETCH(QByteArray, tcp);
    QFETCH(QByteArray, tcp6);
    QFETCH(bool, filesReadable);
    QFETCH(LoopbackPortOwner, owner);
    QTemporaryDir proc;
    QVERIFY(QDir(proc.path()).mkpath("net"));
    const QByteArray head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                            "retrnsmt   uid  timeout inode\n";
    for (const auto& [name, rows] : {std::pair{"net/tcp", tcp}, std::pair{"net/tcp6", tcp6}}) {
        QFile table(proc.filePath(name));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(head + rows);
    }
    if (filesReadable) {
        const QString fd = proc.filePath(QString::number(browserPid) + "/fd");
        QVERIFY(QDir().mkpath(fd));
        QVERIFY(QFile::link("/dev/null", fd + "/0"));
        QVERIFY(QFile::link("socket:[100]", fd + "/7"));
        QVERIFY(QFile::link("socket:[101]", fd + "/8"));
        QVERIFY(QFile::link("pipe:[999]", fd + "/9"));
    }
    QCOMPARE(loopbackPortOwner(port, browserPid, proc.path()), owner);
}

QTEST_GUILESS_MAIN(TestListeningSocketOwner)
#include "tst_listeningsocketowner.moc"
