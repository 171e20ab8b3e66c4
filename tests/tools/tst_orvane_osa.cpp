// orvane-osa as a user runs it: output, standard error and exit status.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Run {
    QString out;
    QString err;
    int status = -1;
};

Run osa(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(ORVANE_OSA_PATH), arguments);
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        qFatal("orvane-osa did not finish");
    return {QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()), process.exitCode()};
}

const QString kFixture = QStringLiteral(ORVANE_TEST_FIXTURES "/browsers.json");
} // namespace

class TestOrvaneOsa : public QObject {
    Q_OBJECT
private slots:
    void outputAndStatus_data();
    void outputAndStatus();
    void scriptFromFileAndStandardInput();
    void stateOutWritesTheWorldAfterTheRun();
    void usageErrors_data();
    void usageErrors();
};

void TestOrvaneOsa::outputAndStatus_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("status");
    QTest::newRow("result") << QStringList{"tell application \"Safari\" to name of window 1"}
                            << "Docs\n"
                            << "" << 0;
    QTest::newRow("list") << QStringList{"tell application \"Google Chrome\"",
                                         "id of every tab of window 1", "end tell"}
                          << "7, 8\n"
                          << "" << 0;
    QTest::newRow("empty list") << QStringList{"{}"} << "\n"
                                << "" << 0;
    QTest::newRow("no result") << QStringList{"if false then 1"} << ""
                               << "" << 0;
    QTest::newRow("run-time error")
        << QStringList{"tell application \"Google Chrome\" to title of window id 5"} << ""
        << "execution error: Google Chrome got an error: Can’t get window id 5. (-1728)\n"
        << 1;
    QTest::newRow("syntax error") << QStringList{"set x to", "1"} << ""
                                  << "execution error: Expected expression but found end of "
                                     "line. (-2741)\n"
                                  << 1;
}

void TestOrvaneOsa::outputAndStatus() {
    QFETCH(QStringList, lines);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, status);
    QStringList arguments{"--fixture", kFixture};
    for (const QString& line : lines)
        arguments << "-e" << line;
    const Run run = osa(arguments);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.status, status);
}

void TestOrvaneOsa::scriptFromFileAndStandardInput() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("script.applescript");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("tell application \"Arc\"\r\n  name of window 2\r\nend tell\r\n");
    file.close();
    QCOMPARE(osa({"--fixture", kFixture, path}).out, "Second\n");
    const Run fromStdin = osa({"--fixture", kFixture, "-"}, "return \"é\" & 1\n");
    QCOMPARE(fromStdin.out, "é1\n");
    QCOMPARE(fromStdin.status, 0);
}

void TestOrvaneOsa::stateOutWritesTheWorldAfterTheRun() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath("state.json");
    const Run run = osa({"--fixture", kFixture, "--state-out", state, "-e",
                         "tell application \"Google Chrome\" to close tab 1 of window 3"});
    QCOMPARE(run.err, "");
    QCOMPARE(run.status, 0);
    QFile file(state);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject world = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray apps = world["applications"].toArray();
    QCOMPARE(apps.size(), 3);
    const QJsonObject chrome = apps[0].toObject();
    QCOMPARE(chrome["name"].toString(), "Google Chrome");
    const QJsonArray tabs = chrome["windows"].toArray()[2].toObject()["tabs"].toArray();
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabs[0].toObject()["title"].toString(), "Second");
    // the written state reads back as a fixture
    const Run again = osa(
        {"--fixture", state, "-e", "tell application \"Google Chrome\" to count tabs of window 3"});
    QCOMPARE(again.out, "2\n");
}

void TestOrvaneOsa::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no script") << QStringList{"--fixture", kFixture} << "no script given";
    QTest::newRow("missing value") << QStringList{"--fixture"} << "--fixture needs a value";
    QTest::newRow("unknown option") << QStringList{"-x", "1"} << "unknown option -x";
    QTest::newRow("unreadable fixture") << QStringList{"--fixture", "/nonexistent.json", "-e", "1"}
                                        << "cannot read /nonexistent.json";
    QTest::newRow("state without fixture")
        << QStringList{"--state-out", "/tmp/x.json", "-e", "1"} << "--state-out needs --fixture";
}

void TestOrvaneOsa::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const Run run = osa(arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, "");
    QVERIFY2(run.err.startsWith("orvane-osa: " + problem), qPrintable(run.err));
    QVERIFY(run.err.contains("usage: orvane-osa"));
    QCOMPARE(run.err.count('\n'), 1);
}

QTEST_GUILESS_MAIN(TestOrvaneOsa)
#include "tst_orvane_osa.moc"
