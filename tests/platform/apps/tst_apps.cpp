// The scriptable applications: the fixture format, the registry, the browsers' state helpers
// and System Events, as tests and orvane-osa use them.
#include "Orvane/platform/apps/ApplicationRegistry.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
QJsonObject json(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (document.isNull())
        qFatal("bad JSON in test: %s", qPrintable(error.errorString()));
    return document.object();
}

// The example of the fixture format, with every optional key left out.
const char* const kExample =
    "{\"applications\": ["
    " {\"name\": \"Google Chrome\", \"dictionary\": \"chromium\","
    "  \"windows\": [{\"id\": 101, \"tabs\": [{\"id\": 7, \"title\": \"Inbox\","
    "                                    \"url\": \"https://mail.example.com/\"}]}]},"
    " {\"name\": \"Safari\", \"dictionary\": \"webkit\", \"running\": false,"
    "  \"windows\": [{\"id\": 201, \"tabs\": [{\"name\": \"Docs\", \"url\": null}]}]},"
    " {\"name\": \"Arc\", \"dictionary\": \"arc\", \"delaySeconds\": 0.5,"
    "  \"windows\": [{\"id\": \"W1\", \"name\": \"Arc\", \"readError\": true,"
    "   \"spaces\": [{\"id\": \"S1\", \"title\": \"Work\","
    "    \"tabs\": [{\"id\": \"T1\", \"title\": \"Board\", \"url\": "
    "\"https://board.example/\"}]}]}]}"
    "]}";

ScriptValue getValue(ScriptableApplication& app, const QList<SpecifierStep>& steps) {
    const ScriptReply reply = app.get(ObjectReference{app.name(), steps});
    if (reply.failure)
        return ScriptValue::text(
            QStringLiteral("error %1: %2").arg(reply.failure->number).arg(reply.failure->message));
    return reply.value;
}
} // namespace

class TestApps : public QObject {
    Q_OBJECT
private slots:
    void fixtureDefaultsAndRoundTrip();
    void invalidFixtures_data();
    void invalidFixtures();
    void registryAnswersRunning();
    void stateHelpers();
    void systemEventsActsOnTheApplicationsWindows();
    void readErrorWindow();
};

void TestApps::fixtureDefaultsAndRoundTrip() {
    QString error;
    const auto registry = ApplicationRegistry::fromFixture(json(kExample), &error);
    QVERIFY2(registry, qPrintable(error));
    QCOMPARE(registry->names(), (QStringList{"System Events", "Google Chrome", "Safari", "Arc"}));

    const auto chrome = registry->browser("Google Chrome");
    QCOMPARE(chrome->dictionaryKind(), InMemoryBrowser::Dictionary::chromium);
    const InMemoryBrowser::Window window = chrome->windows().front();
    QCOMPARE(window.visible, true);
    QCOMPARE(window.miniaturized, false);
    QCOMPARE(window.activeTabIndex, 1);
    QCOMPARE(window.readError, false);
    QCOMPARE(window.tabs.front().url, std::optional<QString>("https://mail.example.com/"));
    QCOMPARE(registry->browser("Safari")->windows().front().tabs.front().url, std::nullopt);
    QCOMPARE(registry->browser("Arc")->delaySeconds(), 0.5);
    QCOMPARE(registry->browser("Arc")->windows().front().spaces.front().tabs.front().location,
             "unpinned");

    // written back with every key, and read again to the same state
    const QJsonObject written = registry->toFixture();
    const QJsonObject chromeWindow = written["applications"][0]["windows"][0].toObject();
    QCOMPARE(chromeWindow["activeTabIndex"].toInt(), 1);
    QCOMPARE(chromeWindow["visible"].toBool(), true);
    QVERIFY(written["applications"][1]["windows"][0]["tabs"][0]["url"].isNull());
    QCOMPARE(written["applications"][1]["running"].toBool(), false);
    const auto again = ApplicationRegistry::fromFixture(written, &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->toFixture(), written);
    for (const char* name : {"Google Chrome", "Safari", "Arc"})
        QCOMPARE(again->browser(name)->windows(), registry->browser(name)->windows());
}

void TestApps::invalidFixtures_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("error");
    QTest::newRow("no applications") << "{}"
                                     << "the fixture needs an \"applications\" array";
    QTest::newRow("unknown dictionary")
        << R"({"applications": [{"name": "Opera", "dictionary": "presto"}]})"
        << "application \"Opera\": \"dictionary\" must be chromium, webkit or arc";
    QTest::newRow("window id of the wrong kind")
        << R"({"applications": [{"name": "Arc", "dictionary": "arc", "windows": [{"id": 3}]}]})"
        << "application \"Arc\" window 1: \"id\" must be text";
    QTest::newRow("tab without id")
        << R"({"applications": [{"name": "C", "dictionary": "chromium",
              "windows": [{"id": 1, "tabs": [{"title": "t"}]}]}]})"
        << "application \"C\" window 1 tab 1: \"id\" must be an integer";
    QTest::newRow("same name twice")
        << R"({"applications": [{"name": "C", "dictionary": "chromium"},
                                {"name": "C", "dictionary": "webkit"}]})"
        << "application \"C\" is listed twice";
    QTest::newRow("negative delay")
        << R"({"applications": [{"name": "C", "dictionary": "chromium", "delaySeconds": -1}]})"
        << "application \"C\": \"delaySeconds\" must be a number of seconds";
}

void TestApps::invalidFixtures() {
    QFETCH(QString, fixture);
    QFETCH(QString, error);
    QString problem;
    const auto document = QJsonDocument::fromJson(fixture.toUtf8());
    QVERIFY(!document.isNull());
    QVERIFY(!ApplicationRegistry::fromFixture(document.object(), &problem));
    QCOMPARE(problem, error);
}

void TestApps::registryAnswersRunning() {
    const auto registry = ApplicationRegistry::fromFixture(json(kExample));
    QVERIFY(registry->isRunning("Google Chrome"));
    QVERIFY(!registry->isRunning("Safari"));
    QVERIFY(!registry->isRunning("Brave Browser"));
    QVERIFY(registry->isRunning("System Events"));
    registry->browser("Safari")->setRunning(true);
    QVERIFY(registry->isRunning("Safari"));
    registry->remove("Safari");
    QVERIFY(!registry->isRunning("Safari"));
    QVERIFY(!registry->browser("Safari"));
}

void TestApps::stateHelpers() {
    const auto registry = ApplicationRegistry::fromFixture(json(kExample));
    const auto chrome = registry->browser("Google Chrome");
    chrome->update([](QList<InMemoryBrowser::Window>& windows) {
        for (qint64 id : {8, 9}) {
            InMemoryBrowser::Tab tab;
            tab.id = id;
            tab.url = QStringLiteral("https://%1/").arg(id);
            windows[0].tabs << tab;
        }
        windows[0].activeTabIndex = 3;
    });
    chrome->moveTab(1, 3, 1);
    chrome->navigateTab(1, 2, "https://moved/");
    chrome->closeTab(1, 3); // the active tab (id 8) goes; the selection stays in range
    const auto window = chrome->windows().front();
    QCOMPARE(window.tabs.size(), 2);
    QCOMPARE(window.tabs[0].id, 9);
    QCOMPARE(window.tabs[1].url, std::optional<QString>("https://moved/"));
    QCOMPARE(window.activeTabIndex, 2);
    // scripts see the change at once
    const QList<SpecifierStep> urls{SpecifierStep::index("window", 1), SpecifierStep::every("tab"),
                                    SpecifierStep::property("URL")};
    QCOMPARE(getValue(*chrome, urls).sourceForm(), "{\"https://9/\", \"https://moved/\"}");
    chrome->setReadError(1, true);
    QCOMPARE(getValue(*chrome, urls).textValue(), "error -1728: Can’t get every tab of window 1.");
}

void TestApps::systemEventsActsOnTheApplicationsWindows() {
    const auto registry = ApplicationRegistry::fromFixture(json(kExample));
    const auto chrome = registry->browser("Google Chrome");
    chrome->update([](QList<InMemoryBrowser::Window>& windows) {
        InMemoryBrowser::Window second;
        second.id = 102;
        second.miniaturized = true;
        windows << second;
    });
    const auto systemEvents = registry->application("System Events");
    const auto window2 = QList<SpecifierStep>{SpecifierStep::byName("process", "Google Chrome"),
                                              SpecifierStep::index("window", 2)};
    auto attribute = [&](const QString& name) {
        auto steps = window2;
        steps << SpecifierStep::byName("attribute", name) << SpecifierStep::property("value");
        return ObjectReference{"System Events", steps};
    };
    QCOMPARE(getValue(*systemEvents, attribute("AXMinimized").steps).boolValue(), true);
    QVERIFY(!systemEvents->set(attribute("AXMinimized"), ScriptValue::boolean(false)).failure);
    QCOMPARE(chrome->windows()[1].miniaturized, false);
    QCOMPARE(getValue(*systemEvents, attribute("AXMain").steps).boolValue(), false);

    auto raise = window2;
    raise << SpecifierStep::byName("action", "AXRaise");
    QVERIFY(!systemEvents->perform("perform", ObjectReference{"System Events", raise}).failure);
    QCOMPARE(chrome->windows().front().id, 102);

    // a process exists while its application runs
    const auto process = [&](const QString& name) {
        return systemEvents
            ->exists(ObjectReference{"System Events", {SpecifierStep::byName("process", name)}})
            .value.boolValue();
    };
    QVERIFY(process("Google Chrome"));
    QVERIFY(!process("Safari"));
    QVERIFY(!process("google chrome"));
    QCOMPARE(getValue(*systemEvents, {SpecifierStep::byName("process", "Safari"),
                                      SpecifierStep::index("window", 1)})
                 .textValue(),
             "error -1728: Can’t get process \"Safari\".");
}

void TestApps::readErrorWindow() {
    const auto registry = ApplicationRegistry::fromFixture(json(kExample));
    const auto arc = registry->browser("Arc");
    arc->setDelaySeconds(0);
    const auto window = QList<SpecifierStep>{SpecifierStep::index("window", 1)};
    auto read = [&](const QString& property) {
        auto steps = window;
        steps << SpecifierStep::property(property);
        return getValue(*arc, steps).textValue();
    };
    QCOMPARE(read("id"), "error -1728: Can’t get id of window 1.");
    QCOMPARE(read("name"), "error -1728: Can’t get name of window 1.");
    QVERIFY(arc->exists(ObjectReference{"Arc", window}).value.boolValue());
    QCOMPARE(
        arc->count(ObjectReference{"Arc", {SpecifierStep::every("window")}}).value.integerValue(),
        1);
}

QTEST_GUILESS_MAIN(TestApps)
#include "tst_apps.moc"
