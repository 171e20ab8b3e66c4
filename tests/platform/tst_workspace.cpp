#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/ProcessTable.h"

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
    void forkedChildIsNoSecondInstance();

private:
    void writeEntry(const QString& desktopId, const QString& body);
    // One process of a fake /proc under the data folder.
    void writeProcess(qint64 pid, const QString& executable, const QByteArray& cmdline,
                      qint64 parentPid = 1, const QString& name = "chromium");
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
                                 qint64 parentPid, const QString& name) {
    const QString dir = QString("proc/%1").arg(pid);
    QVERIFY(QDir(dataDir_->path()).mkpath(dir));
    QVERIFY(QFile::link(executable, dataDir_->filePath(dir + "/exe")));
    QFile file(dataDir_->filePath(dir + "/cmdline"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cmdline);
    QFile stat(dataDir_->filePath(dir + "/stat"));
    QVERIFY(stat.open(QIODevice::WriteOnly));
    stat.write(
        QString("%1 (%2) S %3 %1 %1 0 -1 4194560\n").arg(pid).arg(name).arg(parentPid).toUtf8());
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
    QTest::addColumn<bool>("running");
    const QByteArray plain("chromium\0--user-data-dir=/tmp/p\0", 32);
    QTest::newRow("browser") << "/usr/lib/chromium/chromium" << plain << "org.chromium.Chromium"
                             << true;
    QTest::newRow("helper process")
        << "/usr/lib/chromium/chromium" << QByteArray("chromium\0--type=renderer\0", 26)
        << "org.chromium.Chromium" << false;
    QTest::newRow("helper with a rewritten command line")
        << "/usr/lib/chromium/chromium"
        << QByteArray("/usr/lib/chromium/chromium --type=utility --lang=en-US\0", 55)
        << "org.chromium.Chromium" << false;
    QTest::newRow("wrapper shell") << "/usr/bin/bash" << QByteArray("/usr/bin/chromium\0", 18)
                                   << "org.chromium.Chromium" << false;
    QTest::newRow("other channel same file name")
        << "/opt/google/chrome/chrome" << plain << "com.google.Chrome.canary" << false;
    QTest::newRow("channel by path")
        << "/opt/google/chrome-unstable/chrome" << plain << "com.google.Chrome.canary" << true;
    QTest::newRow("no Linux build")
        << "/usr/lib/chromium/chromium" << plain << "com.apple.Safari" << false;
}

void TestWorkspace::runningFromProcessTable() {
    QFETCH(QString, executable);
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, bundleId);
    QFETCH(bool, running);
    // a process table of one process, as /proc shows it
    QVERIFY(QDir(dataDir_->path()).mkpath("proc/self"));
    writeProcess(4242, executable, cmdline);
    const LinuxWorkspace workspace({dataDir_->path()}, dataDir_->filePath("proc"));
    QCOMPARE(workspace.isApplicationRunning(bundleId), running);
}

// Between fork and exec a child of the browser shows the browser's executable and command line;
// it must not count as a second instance of that profile.
void TestWorkspace::forkedChildIsNoSecondInstance() {
    const QString chromium = "/usr/lib/chromium/chromium";
    const QByteArray first("chromium\0--user-data-dir=/tmp/a\0", 32);
    const QByteArray second("chromium\0--user-data-dir=/tmp/b\0", 32);
    writeProcess(4242, chromium, first);
    writeProcess(4250, chromium, first, /*parentPid*/ 4242);
    writeProcess(4300, chromium, second, /*parentPid*/ 77, "a (b) c"); // a name with ") ("
    writeProcess(4301, chromium, QByteArray("chromium\0--type=renderer\0", 26), 4300);
    const QList<ProcessInfo> processes = runningProcesses(dataDir_->filePath("proc"));
    QList<qint64> instances;
    for (const ProcessInfo& process :
         linuxApplication("org.chromium.Chromium")->browserProcesses(processes)) {
        instances.append(process.pid);
        if (process.pid == 4300)
            QCOMPARE(process.parentPid, 77);
    }
    std::sort(instances.begin(), instances.end());
    QCOMPARE(instances, (QList<qint64>{4242, 4300}));
}

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
