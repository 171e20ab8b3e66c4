/*
 * Checks the browser catalogue, the text form of engines, the building of tab ids, and the
 * equality and hashing of tabs and definitions. The table-driven tests take their input from a
 * paired data function, while the others build their objects inline. Catalogue order matters
 * beyond the catalogue test itself, because two other tests take the entry at index 1 as their
 * sample browser. No test changes shared state, so they do not depend on running in sequence.
 */
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/model/BrowserTab.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <unordered_set>

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot ending in _data is not a test: it fills the table for the slot with the same base name,
// which then runs once per row.
class TestModel : public QObject {
    Q_OBJECT
private slots:
    void catalogueRows_data();
    void catalogueRows();
    void catalogueIsStableWithinProcess();
    void engineFromText_data();
    void engineFromText();
    void tabIdForms_data();
    void tabIdForms();
    void tabEqualityAndHashByIdAlone();
    void definitionEqualityComparesAllFields();
};

void TestModel::catalogueRows_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("processName");
    QTest::addColumn<QString>("bundleId");
    QTest::addColumn<QString>("engine");
    // Columns are name, process name, bundle id and engine text. The order is part of what is
    // tested, since each position is used as an index into the catalogue; a new browser must go in
    // the same place in both lists.
    const QList<QStringList> rows{
        {"Safari", "Safari", "com.apple.Safari", "safari"},
        {"Chrome", "Google Chrome", "com.google.Chrome", "chromium"},
        {"Chrome Canary", "Google Chrome Canary", "com.google.Chrome.canary", "chromium"},
        {"Chromium", "Chromium", "org.chromium.Chromium", "chromium"},
        {"Brave", "Brave Browser", "com.brave.Browser", "chromium"},
        {"Brave Beta", "Brave Browser Beta", "com.brave.Browser.beta", "chromium"},
        {"Brave Nightly", "Brave Browser Nightly", "com.brave.Browser.nightly", "chromium"},
        {"Edge", "Microsoft Edge", "com.microsoft.edgemac", "chromium"},
        {"Opera", "Opera", "com.operasoftware.Opera", "chromium"},
        {"Opera GX", "Opera GX", "com.operasoftware.OperaGX", "chromium"},
        {"Vivaldi", "Vivaldi", "com.vivaldi.Vivaldi", "chromium"},
        {"Helium", "Helium", "net.imput.helium", "chromium"},
        {"Orion", "Orion", "com.kagi.kagimacOS", "safari"},
        {"Arc", "Arc", "company.thebrowser.Browser", "arc"},
        {"Firefox", "Firefox", "org.mozilla.firefox", "firefox"},
        {"LibreWolf", "LibreWolf", "io.gitlab.librewolf-community", "firefox"},
        {"Floorp", "Floorp", "one.ablaze.floorp", "firefox"},
        {"Waterfox", "Waterfox", "net.waterfox.waterfox", "firefox"},
        {"Zen", "Zen", "app.zen-browser.zen", "firefox"},
    };
    for (int i = 0; i < rows.size(); ++i) {
        QTest::newRow(qPrintable(rows[i][0]))
            << i << rows[i][0] << rows[i][1] << rows[i][2] << rows[i][3];
    }
}

void TestModel::catalogueRows() {
    QFETCH(int, row);
    const auto& catalogue = BrowserDefinition::supportedBrowsers();
    // QCOMPARE returns from the test on failure, so the lookup below runs only when indexes 0 to
    // 18 are valid. Adding a browser means updating this count and the one in the stability test.
    QCOMPARE(catalogue.size(), 19);
    const BrowserDefinition& definition = catalogue.at(row);
    QTEST(definition.name, "name");
    QTEST(definition.processName, "processName");
    // Must come before the dereference, because reading an empty optional is undefined behaviour.
    QVERIFY(definition.bundleId.has_value());
    QTEST(*definition.bundleId, "bundleId");
    QTEST(toText(definition.engine), "engine");
    QVERIFY(!definition.id.isNull());
}

void TestModel::catalogueIsStableWithinProcess() {
    QList<QUuid> first;
    for (const auto& definition : BrowserDefinition::supportedBrowsers())
        first.append(definition.id);
    QList<QUuid> second;
    for (const auto& definition : BrowserDefinition::supportedBrowsers())
        second.append(definition.id);
    // Comparing lists rather than sets also pins the order. The set below then catches duplicates:
    // if two browsers shared an id, it would hold 18 entries instead of 19.
    QCOMPARE(second, first);
    QCOMPARE(QSet<QUuid>(first.begin(), first.end()).size(), 19); // every row its own id
}

void TestModel::engineFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("engine");
    QTest::newRow("safari") << "safari" << true << "safari";
    QTest::newRow("chromium") << "chromium" << true << "chromium";
    QTest::newRow("arc") << "arc" << true << "arc";
    QTest::newRow("firefox") << "firefox" << true << "firefox";
    // The rejected rows show that matching is exact: neither letter case nor surrounding space is
    // normalised. Their engine column is a filler that the test does not read.
    QTest::newRow("capitalised") << "Safari" << false << "";
    QTest::newRow("upper") << "ARC" << false << "";
    QTest::newRow("padded") << " arc" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("other") << "webkit" << false << "";
}

void TestModel::engineFromText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto engine = browserEngineFromText(text);
    QCOMPARE(engine.has_value(), valid);
    // A rejected text yields an empty optional, so the round trip back to text is checked only for
    // valid rows.
    if (valid)
        QTEST(toText(*engine), "engine");
    QCOMPARE(allBrowserEngines().size(), 4);
    QCOMPARE(allBrowserEngines().first(), BrowserEngine::safari);
}

void TestModel::tabIdForms_data() {
    QTest::addColumn<qint64>("windowId");
    QTest::addColumn<QString>("windowIdString");
    // A QString column cannot express an absent optional, so this flag tells a missing string from
    // one that is present.
    QTest::addColumn<bool>("hasWindowIdString");
    QTest::addColumn<qint64>("windowIndex");
    QTest::addColumn<qint64>("tabIndex");
    QTest::addColumn<QString>("suffix");
    // A non-zero window id wins over the index: id 1234, index 2 and tab 7 give |w1234|7, and the
    // 2 does not appear.
    QTest::newRow("window id") << qint64(1234) << "" << false << qint64(2) << qint64(7)
                               << "|w1234|7";
    QTest::newRow("negative window id")
        << qint64(-5) << "" << false << qint64(2) << qint64(1) << "|w-5|1";
    // Zero counts as no window id, so the window index 3 is used with an i prefix.
    QTest::newRow("no window id") << qint64(0) << "" << false << qint64(3) << qint64(1) << "|i3|1";
    // The string goes in verbatim without a prefix letter, and may itself contain bars, so
    // splitting an id on bars would not recover its parts.
    QTest::newRow("arc") << qint64(0) << "W-1||||S-2||||3" << true << qint64(1) << qint64(4)
                         << "|W-1||||S-2||||3|4";
    QTest::newRow("arc empty string falls back to index")
        << qint64(0) << "" << true << qint64(5) << qint64(2) << "|i5|2";
}

void TestModel::tabIdForms() {
    QFETCH(qint64, windowId);
    QFETCH(QString, windowIdString);
    QFETCH(bool, hasWindowIdString);
    QFETCH(qint64, windowIndex);
    QFETCH(qint64, tabIndex);
    QFETCH(QString, suffix);
    const QUuid providerId = BrowserDefinition::supportedBrowsers().at(1).id;
    const QString id = BrowserTab::makeId(
        providerId, windowId, hasWindowIdString ? std::optional(windowIdString) : std::nullopt,
        windowIndex, tabIndex);
    // A UUID without braces is 36 characters long, so the id splits there into provider and
    // suffix. The pattern is case-sensitive and so fails on lowercase hex digits.
    const QString uuidText = id.left(36);
    QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                .match(uuidText)
                .hasMatch());
    QCOMPARE(QUuid::fromString(uuidText), providerId);
    QCOMPARE(id.mid(36), suffix);
}

void TestModel::tabEqualityAndHashByIdAlone() {
    BrowserTab a{"X|w1|1", "Chrome", QUuid::createUuid(),  1,           std::nullopt, 1,
                 1,        "Inbox",  "https://a.example/", QString("7")};
    // The copy keeps the id while the title, URL, native tab id and window index change, so
    // equality here can hold only if those fields are ignored.
    BrowserTab b = a;
    b.title = "Other";
    b.url = "https://b.example/";
    b.nativeTabId.reset();
    b.windowIndex = 9;
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    // std::unordered_set uses this specialisation and QSet uses qHash, so both must agree with
    // operator==, or equal tabs could be stored twice.
    QCOMPARE(std::hash<BrowserTab>{}(a), std::hash<BrowserTab>{}(b));
    QCOMPARE(QSet<BrowserTab>({a, b}).size(), 1);

    BrowserTab c = a;
    c.id = "X|w1|2";
    QVERIFY(!(a == c));
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    QCOMPARE((std::unordered_set<BrowserTab>{a, c}.size()), size_t(2));
}

void TestModel::definitionEqualityComparesAllFields() {
    const BrowserDefinition chrome = BrowserDefinition::supportedBrowsers().at(1);
    BrowserDefinition copy = chrome;
    QVERIFY(copy == chrome);
    QCOMPARE(qHash(copy), qHash(chrome));
    copy.bundleId.reset();
    QVERIFY(!(copy == chrome));
    // Holds only while the bundle id feeds the hash; equality alone would not require it.
    QVERIFY(qHash(copy) != qHash(chrome));
    // Restores the bundle id so that the engine, chromium in this entry, is the only difference in
    // the next check.
    copy = chrome;
    copy.engine = BrowserEngine::arc;
    QVERIFY(!(copy == chrome));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include follows because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
