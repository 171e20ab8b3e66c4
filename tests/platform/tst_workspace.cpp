#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/ProcessTableReader.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Desktop entries are written into a private XDG data directory, so the machine's own
// installed browsers never leak into the answers.
class TestWorkspace : public QObject {
    Q_OBJECT
private slots:
    void init();
    void entries_data();
    void entries();
    void browserWithoutLinuxBuildHasNoIcon();
    void runningFromProcessTable_data();
    void runningFromProcessTable();
    void readerSeesWhatChanged_data();
    void readerSeesWhatChanged();

private:
    void writeEntry(const QString& desktopId, const QString& body);
    // One process of a fake /proc under the data folder; no stat file when `threads` is 0.
    void writeProcess(qint64 pid, const QString& executable, const QByteArray& cmdline, int threads,
                      const QString& name);
    const BrowserDefinition& browser(const QString& name);
    std::unique_ptr<QTemporaryDir> dataDir_;
};

void TestWorkspace::init() {
    dataDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir_->isValid());
    QVERIFY(QDir(dataDir_->path()).mkpath("applications"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(dataDir_->filePath("chromium.png")));
}

void TestWorkspace::writeEntry(const QString& desktopId, const QString& body) {
    QFile file(dataDir_->filePath("applications/" + desktopId));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body.toUtf8());
}

void TestWorkspace::writeProcess(qint64 pid, const QString& executable, const QByteArray& cmdline,
                                 int threads, const QString& name) {
    const QString dir = QString("proc/%1").arg(pid);
    QVERIFY(QDir(dataDir_->path()).mkpath(dir));
    QVERIFY(QFile::link(executable, dataDir_->filePath(dir + "/exe")));
    QFile file(dataDir_->filePath(dir + "/cmdline"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cmdline);
    if (threads == 0)
        return;
    QFile stat(dataDir_->filePath(dir + "/stat"));
    QVERIFY(stat.open(QIODevice::WriteOnly));
    stat.write(QString("%1 (%2) S 1 %1 %1 0 -1 4194560 2187 0 0 0 12 4 0 0 20 0 %3 0 8312 "
                       "1193918464 52461\n")
                   .arg(pid)
                   .arg(name)
                   .arg(threads)
                   .toUtf8());
}

const BrowserDefinition& TestWorkspace::browser(const QString& name) {
    for (const auto& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.name == name)
            return definition;
    }
    qFatal("no browser %s", qPrintable(name));
}

void TestWorkspace::entries_data() {
    QTest::addColumn<QString>("desktopId");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("located");
    QTest::addColumn<bool>("hasIcon");
    const QString icon = "Icon=@DIR@/chromium.png\n";
    QTest::newRow("not installed") << ""
                                   << "" << false << false;
    QTest::newRow("installed with icon file")
        << "chromium.desktop"
        << "[Desktop Entry]\nName=Chromium\n" + icon << true << true;
    QTest::newRow("alternative desktop id") << "org.chromium.Chromium.desktop"
                                            << "[Desktop Entry]\n" + icon << true << true;
    QTest::newRow("icon key of another group ignored")
        << "chromium.desktop"
        << "[Desktop Entry]\nName=C\n[Desktop Action new]\n" + icon << true << false;
    QTest::newRow("themed icon missing from theme")
        << "chromium.desktop"
        << "[Desktop Entry]\nIcon=no-such-icon-name-orvane\n"
        << true << false;
    QTest::newRow("hidden entry") << "chromium.desktop"
                                  << "[Desktop Entry]\nHidden=true\n" + icon << false << false;
    QTest::newRow("TryExec program missing")
        << "chromium.desktop"
        << "[Desktop Entry]\nTryExec=/nonexistent/chromium\n" + icon << false << false;
}

void TestWorkspace::entries() {
    QFETCH(QString, desktopId);
    QFETCH(QString, body);
    QFETCH(bool, located);
    QFETCH(bool, hasIcon);
    if (!desktopId.isEmpty())
        writeEntry(desktopId, QString(body).replace("@DIR@", dataDir_->path()));

    const LinuxWorkspace workspace({dataDir_->path()});
    const auto location = workspace.urlForApplication("org.chromium.Chromium");
    QCOMPARE(location.has_value(), located);
    if (located)
        QCOMPARE(*location, dataDir_->filePath("applications/" + desktopId));

    const auto icon = browser("Chromium").appIcon(workspace);
    QCOMPARE(icon.has_value(), hasIcon);
    if (hasIcon)
        QVERIFY(!icon->pixmap(16, 16).isNull());
}

void TestWorkspace::browserWithoutLinuxBuildHasNoIcon() {
    writeEntry("safari.desktop", "[Desktop Entry]\nIcon=" + dataDir_->filePath("chromium.png"));
    const LinuxWorkspace workspace({dataDir_->path()});
    QVERIFY(!browser("Safari").appIcon(workspace).has_value());
    QVERIFY(!workspace.urlForApplication("com.apple.Safari").has_value());
}

void TestWorkspace::runningFromProcessTable_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<QString>("bundleId");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("running");
    const QString chromium = "/usr/lib/chromium/chromium";
    const QString org = "org.chromium.Chromium";
    const QByteArray plain("chromium\0--user-data-dir=/tmp/p\0", 32);
    QTest::newRow("browser") << chromium << plain << org << 30 << "chromium" << true;
    QTest::newRow("helper process") << chromium << QByteArray("chromium\0--type=renderer\0", 26)
                                    << org << 30 << "chromium" << false;
    QTest::newRow("helper with a rewritten command line")
        << chromium << QByteArray("/usr/lib/chromium/chromium --type=utility --lang=en-US\0", 55)
        << org << 30 << "chromium" << false;
    QTest::newRow("wrapper shell") << "/usr/bin/bash" << QByteArray("/usr/bin/chromium\0", 18)
                                   << org << 1 << "chromium" << false;
    QTest::newRow("other channel same file name")
        << "/opt/google/chrome/chrome" << plain << "com.google.Chrome.canary" << 30 << "chrome"
        << false;
    QTest::newRow("channel by path") << "/opt/google/chrome-unstable/chrome" << plain
                                     << "com.google.Chrome.canary" << 30 << "chrome" << true;
    QTest::newRow("no Linux build")
        << chromium << plain << "com.apple.Safari" << 30 << "chromium" << false;
    // between fork and exec a child of the browser shows its executable and command line
    QTest::newRow("just forked: one thread")
        << chromium << plain << org << 1 << "chromium" << false;
    QTest::newRow("one thread, a name with ') ('")
        << chromium << plain << org << 1 << "a (b) c" << false;
    QTest::newRow("many threads, a name with ') ('")
        << chromium << plain << org << 30 << "a (b) c" << true;
    QTest::newRow("thread count unknown") << chromium << plain << org << 0 << "chromium" << true;
}

void TestWorkspace::runningFromProcessTable() {
    QFETCH(QString, executable);
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, bundleId);
    QFETCH(int, threads);
    QFETCH(QString, name);
    QFETCH(bool, running);
    // a process table of one process, as /proc shows it
    QVERIFY(QDir(dataDir_->path()).mkpath("proc/self"));
    writeProcess(4242, executable, cmdline, threads, name);
    const LinuxWorkspace workspace({dataDir_->path()}, dataDir_->filePath("proc"));
    QCOMPARE(workspace.isApplicationRunning(bundleId), running);
}

void TestWorkspace::readerSeesWhatChanged_data() {
    QTest::addColumn<int>("recheckAfterMs");
    QTest::addColumn<QList<qint64>>("afterExec");
    // a process passed over is looked at again only once the recheck time has gone by
    QTest::newRow("exec seen after the recheck time") << 0 << QList<qint64>{10, 20, 30};
    QTest::newRow("exec not seen before it") << 3600000 << QList<qint64>{20};
}

void TestWorkspace::readerSeesWhatChanged() {
    QFETCH(int, recheckAfterMs);
    QFETCH(QList<qint64>, afterExec);
    const QString chromium = "/usr/lib/chromium/chromium";
    const QByteArray browser("chromium\0--user-data-dir=/tmp/p\0", 32);
    const auto pids = [](const QList<ProcessInfo>& processes) {
        QList<qint64> ids;
        for (const ProcessInfo& process : processes)
            ids << process.pid;
        return ids;
    };
    writeProcess(10, "/usr/bin/bash", "bash", 1, "bash");
    writeProcess(20, chromium, browser, 1, "chromium");
    ProcessTableReader reader(
        dataDir_->filePath("proc"), [&](const QString& path) { return path == chromium; },
        std::chrono::milliseconds(recheckAfterMs));
    const QList<ProcessInfo> first = reader.read();
    QCOMPARE(pids(first), QList<qint64>{20});
    QCOMPARE(first[0].threadCount, 1);
    QCOMPARE(first[0].arguments, (QStringList{"chromium", "--user-data-dir=/tmp/p"}));

    // a wanted process is read again in full; a new one is seen at once, a gone one is gone
    QVERIFY(QDir(dataDir_->filePath("proc/20")).removeRecursively());
    writeProcess(20, chromium, browser, 30, "chromium");
    writeProcess(30, "/usr/bin/sh", "sh", 1, "sh");
    const QList<ProcessInfo> second = reader.read();
    QCOMPARE(pids(second), QList<qint64>{20});
    QCOMPARE(second[0].threadCount, 30);
    QVERIFY(QDir(dataDir_->filePath("proc/20")).removeRecursively());
    writeProcess(40, chromium, browser, 30, "chromium");
    QCOMPARE(pids(reader.read()), QList<qint64>{40});

    // launcher scripts that exec the browser under their own pids, and a new browser 20
    QVERIFY(QDir(dataDir_->filePath("proc/10")).removeRecursively());
    QVERIFY(QDir(dataDir_->filePath("proc/30")).removeRecursively());
    QVERIFY(QDir(dataDir_->filePath("proc/40")).removeRecursively());
    writeProcess(10, chromium, browser, 30, "chromium");
    writeProcess(30, chromium, browser, 30, "chromium");
    writeProcess(20, chromium, browser, 30, "chromium");
    QCOMPARE(pids(reader.read()), afterExec);
}

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
