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

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
