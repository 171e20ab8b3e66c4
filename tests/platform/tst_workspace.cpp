#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxWorkspace.h"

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

private:
    void writeEntry(const QString& desktopId, const QString& body);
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
    QVERIFY(QDir(dataDir_->path()).mkpath("proc/4242"));
    QVERIFY(QDir(dataDir_->path()).mkpath("proc/self"));
    QVERIFY(QFile::link(executable, dataDir_->filePath("proc/4242/exe")));
    QFile file(dataDir_->filePath("proc/4242/cmdline"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cmdline);
    file.close();
    const LinuxWorkspace workspace({dataDir_->path()}, dataDir_->filePath("proc"));
    QCOMPARE(workspace.isApplicationRunning(bundleId), running);
}

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
