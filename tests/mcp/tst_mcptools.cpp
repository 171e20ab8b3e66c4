// The four MCP tools through the endpoint over real TCP, with the tab manager on in-memory
// browsers scripted for real: answers, argument checks, hints, close targeting and the mapping
// of every close outcome, the rate limit.
#include "TestHttpClient.h"
#include "ToolsHarness.h"

#include "Orvane/model/BrowserDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

// (declared before the fixtures: moc reads "//" inside raw strings as a comment)
class TestMCPTools : public QObject {
    Q_OBJECT
private slots:
    void toolsAreListedInOrder();
    void listTabsAnswer();
    void arguments_data();
    void arguments();
    void browserFilter_data();
    void browserFilter();
    void deniedHintSaysHowAccessIsGiven_data();
    void deniedHintSaysHowAccessIsGiven();
    void nothingRunningHints();
    void hintsSayWhatStandsInTheWay_data();
    void hintsSayWhatStandsInTheWay();
    void longListIsTruncated();
    void searchTabs();
    void activateTab();
    void closeTarget_data();
    void closeTarget();
    void closeNeverRefreshes();
    void closeLooksOnlyInTheNamedWindow_data();
    void closeLooksOnlyInTheNamedWindow();
    void closeOutcome_data();
    void closeOutcome();
    void closeAlreadyInProgress();
    void rateLimit();
};

namespace {
// Chrome (ids 7, 8 in window 101), Safari (positional, window 201), Arc (one valid id, one that
// may never reach a script), and Chromium running without windows.
const QByteArray world = R"({"applications": [
  {"name": "Google Chrome", "dictionary": "chromium", "windows": [
    {"id": 101, "tabs": [{"id": 7, "title": "Inbox", "url": "https://mail.example/"},
                         {"id": 8, "title": "Notes", "url": "https://notes.example/"}]}]},
  {"name": "Safari", "dictionary": "webkit", "windows": [
    {"id": 201, "tabs": [{"name": "Docs", "url": "https://docs.example/a"},
                         {"name": "Blog", "url": "https://blog.example/"},
                         {"name": "Shop", "url": "https://shop.example/"},
                         {"name": "Twin", "url": "https://twin.example/"},
                         {"name": "Twin", "url": "https://twin.example/"}]},
    {"id": 202, "tabs": [{"name": "Elsewhere", "url": "https://blog.example/"}]}]},
  {"name": "Arc", "dictionary": "arc", "windows": [{"id": "W1", "spaces": [
    {"id": "S1", "title": "Work", "tabs": [
      {"id": "T1", "title": "Board", "url": "https://board.example/"},
      {"id": "T_2", "title": "Odd id", "url": "https://odd.example/"}]}]}]},
  {"name": "Chromium", "dictionary": "chromium", "windows": []}
]})";

QJsonArray tabsOf(const QJsonObject& result) {
    return structured(result).value("tabs").toArray();
}

// Arc's listing puts its window and space before a title: "[Arc W1 ●Work] Board".
QString plainTitle(const QJsonValue& tab) {
    static const QRegularExpression arcPrefix("^\\[Arc [^\\]]*\\] ");
    return tab["title"].toString().remove(arcPrefix);
}

QStringList titlesOf(const QJsonObject& result) {
    QStringList titles;
    for (const QJsonValue& tab : tabsOf(result))
        titles << plainTitle(tab);
    return titles;
}

std::optional<QJsonObject> tabTitled(const QJsonObject& result, const QString& title) {
    for (const QJsonValue& tab : tabsOf(result)) {
        if (plainTitle(tab) == title)
            return tab.toObject();
    }
    return std::nullopt;
}

QStringList titlesIn(const InMemoryBrowser& browser, int windowIndex = 1) {
    QStringList titles;
    for (const InMemoryBrowser::Tab& tab : browser.windows().at(windowIndex - 1).tabs)
        titles << tab.title;
    return titles;
}

QJsonObject parse(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}
} // namespace

void TestMCPTools::toolsAreListedInOrder() {
    ToolsHarness h(world);
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const HttpAnswer answer =
        exchange(h.port(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                               ToolsHarness::token.toLatin1() +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const QJsonArray tools = parse(answer.body).value("result")["tools"].toArray();
    QStringList names;
    for (const QJsonValue& tool : tools)
        names << tool["name"].toString();
    QCOMPARE(names, QStringList({"list_tabs", "search_tabs", "activate_tab", "close_tab"}));
    QCOMPARE(tools[0]["inputSchema"]["properties"]["limit"]["default"].toInt(), 200);
    QCOMPARE(tools[1]["inputSchema"]["properties"]["limit"]["default"].toInt(), 50);
    QCOMPARE(tools[1]["inputSchema"]["required"].toArray(), QJsonArray({"query"}));
    QCOMPARE(tools[3]["inputSchema"]["required"].toArray(), QJsonArray({"id", "url"}));
    QCOMPARE(tools[3]["annotations"]["destructiveHint"].toBool(), true);
    for (const QJsonValue& tool : tools)
        QCOMPARE(tool["inputSchema"]["additionalProperties"].toBool(true), false);
}

void TestMCPTools::listTabsAnswer() {
    ToolsHarness h(world);
    h.access->answers.insert("org.chromium.Chromium", AutomationPermissionStatus::denied);
    const QJsonObject result = h.call("list_tabs");
    QCOMPARE(result["isError"].toBool(true), false);
    const QJsonObject answer = structured(result);
    QCOMPARE(titlesOf(result), QStringList({"Docs", "Blog", "Shop", "Twin", "Twin", "Elsewhere",
                                            "Inbox", "Notes", "Board", "Odd id"}));
    QCOMPARE(answer["total"].toInt(), 10);
    QCOMPARE(answer["returned"].toInt(), 10);
    QCOMPARE(answer["truncated"].toBool(true), false);
    QVERIFY(!answer.contains("hint"));

    const QJsonObject inbox = *tabTitled(result, "Inbox");
    QCOMPARE(inbox["browser"].toString(), "Chrome");
    QCOMPARE(inbox["bundleId"].toString(), "com.google.Chrome");
    QCOMPARE(inbox["windowId"], QJsonValue(101)); // an integer
    QCOMPARE(inbox["windowIndex"].toInt(), 1);
    QCOMPARE(inbox["tabIndex"].toInt(), 1);
    QCOMPARE(inbox["url"].toString(), "https://mail.example/");
    QCOMPARE(inbox["nativeTabId"].toString(), "7");
    QCOMPARE(inbox["id"].toString(), h.manager->tabs().at(6).id);
    QVERIFY(tabTitled(result, "Docs")->value("nativeTabId").isNull()); // positional browser
    QVERIFY(tabTitled(result, "Board")->value("windowId").isString()); // Arc's composite window

    // running browsers only, with their automation answer and their share of the tabs
    QJsonArray expectedBrowsers;
    auto status = [](const char* name, const char* bundleId, const char* automation, int tabs) {
        return QJsonObject{{"name", name},
                           {"bundleId", bundleId},
                           {"running", true},
                           {"automation", automation},
                           {"tabs", tabs}};
    };
    expectedBrowsers << status("Safari", "com.apple.Safari", "granted", 6)
                     << status("Chrome", "com.google.Chrome", "granted", 2)
                     << status("Chromium", "org.chromium.Chromium", "denied", 0)
                     << status("Arc", "company.thebrowser.Browser", "granted", 2);
    QCOMPARE(answer["browsers"].toArray(), expectedBrowsers);

    // the text is the structured object, keys sorted, slashes as they are
    const QString text = result["content"][0]["text"].toString();
    QCOMPARE(result["content"][0]["type"].toString(), "text");
    QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(), answer);
    QVERIFY(text.contains("\"url\":\"https://mail.example/\""));
    QVERIFY(text.startsWith("{\"browsers\":"));
    QCOMPARE(h.call("list_tabs")["content"][0]["text"].toString(), text);

    QCOMPARE(h.recorder->events.last().first, "mcp_tool_called");
    QCOMPARE(h.recorder->events.last().second, QVariantMap({{"tool", "list_tabs"}, {"ok", true}}));
}

void TestMCPTools::arguments_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("error"); // the invalid_arguments message, or empty
    QTest::addColumn<int>("returned");  // otherwise: how many tabs came back

    const QString limitMessage = "`limit` must be an integer between 1 and 1000";
    QTest::newRow("limit 0") << "list_tabs" << QByteArray(R"({"limit": 0})") << limitMessage << 0;
    QTest::newRow("limit 1001") << "list_tabs" << QByteArray(R"({"limit": 1001})") << limitMessage
                                << 0;
    QTest::newRow("limit 2.5") << "list_tabs" << QByteArray(R"({"limit": 2.5})") << limitMessage
                               << 0;
    QTest::newRow("limit true") << "list_tabs" << QByteArray(R"({"limit": true})") << limitMessage
                                << 0;
    QTest::newRow("limit \"10\"") << "search_tabs"
                                  << QByteArray(R"({"query": "example", "limit": "10"})")
                                  << limitMessage << 0;
    QTest::newRow("limit 5.0") << "list_tabs" << QByteArray(R"({"limit": 5.0})") << QString() << 5;
    QTest::newRow("limit 1") << "list_tabs" << QByteArray(R"({"limit": 1})") << QString() << 1;
    QTest::newRow("limit null") << "list_tabs" << QByteArray(R"({"limit": null})") << QString()
                                << 10;
    QTest::newRow("browser as number")
        << "list_tabs" << QByteArray(R"({"browser": 5})") << "`browser` must be a string" << 0;
    QTest::newRow("empty browser: all")
        << "list_tabs" << QByteArray(R"({"browser": ""})") << QString() << 10;
    QTest::newRow("query missing") << "search_tabs" << QByteArray("{}")
                                   << "`query` is required and must be a non-empty string" << 0;
    QTest::newRow("query empty") << "search_tabs" << QByteArray(R"({"query": ""})")
                                 << "`query` is required and must be a non-empty string" << 0;
    QTest::newRow("query a number")
        << "search_tabs" << QByteArray(R"({"query": 3})") << "`query` must be a string" << 0;
    QTest::newRow("query not trimmed")
        << "search_tabs" << QByteArray(R"({"query": " example"})") << QString() << 0;
    QTest::newRow("activate without id") << "activate_tab" << QByteArray(R"({"id": null})")
                                         << "`id` is required and must be a non-empty string" << 0;
    QTest::newRow("close without url")
        << "close_tab" << QByteArray(R"({"id": "x"})")
        << "`url` is required: pass the tab's url from list_tabs or search_tabs" << 0;
    QTest::newRow("close with empty id")
        << "close_tab" << QByteArray(R"({"id": "", "url": "https://mail.example/"})")
        << "`id` is required and must be a non-empty string" << 0;
    QTest::newRow("close with url as list")
        << "close_tab" << QByteArray(R"({"id": "x", "url": []})") << "`url` must be a string" << 0;

    // what the schema does not declare is refused, never ignored
    QTest::newRow("unknown argument")
        << "list_tabs" << QByteArray(R"({"query": "oslo"})")
        << "Unknown argument `query`; list_tabs takes `browser` and `limit`" << 0;
    QTest::newRow("unknown arguments beside known ones")
        << "search_tabs" << QByteArray(R"({"query": "example", "q": 1, "zz": null})")
        << "Unknown arguments `q` and `zz`; search_tabs takes `browser`, `limit` and `query`" << 0;
    QTest::newRow("activate takes no url")
        << "activate_tab" << QByteArray(R"({"id": "x", "url": "https://mail.example/"})")
        << "Unknown argument `url`; activate_tab takes `id`" << 0;
    QTest::newRow("close takes no limit")
        << "close_tab" << QByteArray(R"({"id": "x", "url": "https://mail.example/", "limit": 1})")
        << "Unknown argument `limit`; close_tab takes `id` and `url`" << 0;

    // an id not of Orvane's form names no window: no tab is looked for anywhere
    const QString safari = canonicalUuidText(BrowserDefinition::supportedBrowsers().at(0).id);
    const QString malformed = "`id` is not a tab id from list_tabs or search_tabs; call list_tabs "
                              "or search_tabs and pass an id exactly as given";
    for (const QString& id :
         QStringList{safari + "|no-such-tab", safari + "|", safari + "|w201|", safari + "|w201|1|",
                     safari + "|w201|01", safari + "|x201|1", safari.toLower() + "|w201|1", "x",
                     "|w201|1", safari + "|w201|1 ", safari + "|w 201|1"}) {
        QTest::addRow("close with malformed id %s", qPrintable(id))
            << "close_tab"
            << QJsonDocument(QJsonObject{{"id", id}, {"url", "https://blog.example/"}})
                   .toJson(QJsonDocument::Compact)
            << malformed << 0;
    }
}

void TestMCPTools::arguments() {
    QFETCH(QString, tool);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, error);
    QFETCH(int, returned);
    ToolsHarness h(world);
    const QJsonObject result = h.call(tool, parse(arguments));
    if (error.isEmpty()) {
        QCOMPARE(result["isError"].toBool(true), false);
        QCOMPARE(structured(result)["returned"].toInt(-1), returned);
        return;
    }
    QCOMPARE(result["isError"].toBool(), true);
    QCOMPARE(errorCode(result), "invalid_arguments");
    QCOMPARE(errorMessage(result), error);
    QCOMPARE(result["content"][0]["text"].toString(), error);
    QCOMPARE(h.world.scriptsRun(), 0); // refused before any browser work
}

void TestMCPTools::browserFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("browsers"); // names in "browsers"

    const QStringList safari{"Docs", "Blog", "Shop", "Twin", "Twin", "Elsewhere"};
    QTest::newRow("name in lower case") << "safari" << safari << QString() << QStringList{"Safari"};
    QTest::newRow("bundle id in any case")
        << "COM.apple.safari" << safari << QString() << QStringList{"Safari"};
    QTest::newRow("process name") << "Google Chrome" << QStringList{"Inbox", "Notes"} << QString()
                                  << QStringList{"Chrome"};
    QTest::newRow("partial name") << "Saf" << QStringList() << "Unknown browser filter"
                                  << QStringList();
    QTest::newRow("installed, not running")
        << "brave browser" << QStringList() << "Brave is not running" << QStringList{"Brave"};
    QTest::newRow("running, access denied")
        << "Chromium" << QStringList()
        << "Browser Chromium is running but Automation permission is denied \u2014 open "
           "chrome://inspect/#remote-debugging in Chromium and allow Orvane's connection"
        << QStringList{"Chromium"};
}

void TestMCPTools::deniedHintSaysHowAccessIsGiven_data() {
    QTest::addColumn<int>("position"); // in the catalogue
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("notHow");
    QTest::newRow("Chromium: its remote-debugging page")
        << 3 << "open chrome://inspect/#remote-debugging in Chromium"
        << "--remote-debugging-port";
    QTest::newRow("Firefox: started with a debugging port")
        << 14 << "quit Firefox and start it with --remote-debugging-port=0"
        << "chrome://";
    QTest::newRow("LibreWolf too") << 15 << "quit LibreWolf and start it with"
                                   << "chrome://";
}

void TestMCPTools::deniedHintSaysHowAccessIsGiven() {
    QFETCH(int, position);
    QFETCH(QString, how);
    QFETCH(QString, notHow);
    const QString hint =
        MCPTools::accessDeniedHint(BrowserDefinition::supportedBrowsers().at(position));
    QVERIFY2(hint.contains(how) && !hint.contains(notHow), qPrintable(hint));
}

void TestMCPTools::browserFilter() {
    QFETCH(QString, filter);
    QFETCH(QStringList, titles);
    QFETCH(QString, hint);
    QFETCH(QStringList, browsers);
    ToolsHarness h(world);
    h.access->answers.insert("org.chromium.Chromium", AutomationPermissionStatus::denied);

    const QJsonObject listed = h.call("list_tabs", {{"browser", filter}});
    QCOMPARE(titlesOf(listed), titles);
    QCOMPARE(structured(listed)["hint"].toString(), hint);
    QStringList names;
    for (const QJsonValue& browser : structured(listed)["browsers"].toArray())
        names << browser["name"].toString();
    QCOMPARE(names, browsers);

    // the search tool filters and explains the same way
    const QJsonObject found = h.call("search_tabs", {{"query", "e"}, {"browser", filter}});
    QCOMPARE(titlesOf(found), titles);
    QCOMPARE(structured(found)["hint"].toString(), hint);
    QVERIFY(!structured(found).contains("browsers"));
}

void TestMCPTools::nothingRunningHints() {
    ToolsHarness h(R"({"applications": [
      {"name": "Google Chrome", "dictionary": "chromium", "running": false, "windows": []}]})");
    const QJsonObject listed = structured(h.call("list_tabs"));
    QCOMPARE(listed["tabs"].toArray(), QJsonArray());
    QCOMPARE(listed["total"].toInt(-1), 0);
    QCOMPARE(listed["truncated"].toBool(true), false);
    QCOMPARE(listed["browsers"].toArray(), QJsonArray());
    QCOMPARE(listed["hint"].toString(), "No supported browsers running");
    QCOMPARE(structured(h.call("search_tabs", {{"query", "x"}}))["hint"].toString(),
             "No supported browsers running");
    // a named browser that is not running is still reported
    const QJsonObject chrome = structured(h.call("list_tabs", {{"browser", "chrome"}}));
    QCOMPARE(chrome["hint"].toString(), "Chrome is not running");
    QCOMPARE(chrome["browsers"][0]["running"].toBool(true), false);
    QCOMPARE(chrome["browsers"][0]["automation"].toString(), "unknown");
    QCOMPARE(h.access->queries, 0); // browsers that do not run are not asked
}

void TestMCPTools::hintsSayWhatStandsInTheWay_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<AutomationPermissionStatus>("status");
    QTest::addColumn<AutomationNote>("note");
    QTest::addColumn<QString>("hint");
    QTest::newRow("asking its user")
        << "Chromium" << AutomationPermissionStatus::unknown << AutomationNote{true, {}}
        << "Chromium is asking whether to allow Orvane: answer its dialog";
    QTest::newRow("denied, and why")
        << "Chromium" << AutomationPermissionStatus::denied
        << AutomationNote{false, "another remote client holds Chromium's only session: close "
                                 "it, or restart Chromium"}
        << "Browser Chromium is running but Automation permission is denied \u2014 another remote "
           "client holds Chromium's only session: close it, or restart Chromium";
    // browsers without a build for this system are never "not running"
    QTest::newRow("Safari") << "Safari" << AutomationPermissionStatus::unknown << AutomationNote{}
                            << "Safari is not available on Linux";
    QTest::newRow("Orion") << "orion" << AutomationPermissionStatus::unknown << AutomationNote{}
                           << "Orion is not available on Linux";
    QTest::newRow("Arc") << "Arc" << AutomationPermissionStatus::unknown << AutomationNote{}
                         << "Arc is not available on Linux";
}

void TestMCPTools::hintsSayWhatStandsInTheWay() {
    QFETCH(QString, filter);
    QFETCH(AutomationPermissionStatus, status);
    QFETCH(AutomationNote, note);
    // a world of this system: Chromium runs, with no tab listed; WebKit and Arc have no build
    ToolsHarness h(R"({"applications": [
      {"name": "Chromium", "dictionary": "chromium", "windows": []}]})");
    for (const QString& bundleId :
         {"com.apple.Safari", "com.kagi.kagimacOS", "company.thebrowser.Browser"})
        h.world.unavailable.insert(bundleId);
    h.access->answers.insert("org.chromium.Chromium", status);
    h.access->notes.insert("org.chromium.Chromium", note);
    QTEST(structured(h.call("list_tabs", {{"browser", filter}}))["hint"].toString(), "hint");
}

void TestMCPTools::longListIsTruncated() {
    QJsonArray tabs;
    for (int i = 1; i <= 250; ++i)
        tabs.append(QJsonObject{{"id", i},
                                {"title", QString("Tab %1").arg(i)},
                                {"url", QString("https://site.example/%1").arg(i)}});
    const QJsonObject fixture{
        {"applications",
         QJsonArray{QJsonObject{{"name", "Google Chrome"},
                                {"dictionary", "chromium"},
                                {"windows", QJsonArray{QJsonObject{{"id", 1}, {"tabs", tabs}}}}}}}};
    ToolsHarness h(QJsonDocument(fixture).toJson());
    const QJsonObject listed = structured(h.call("list_tabs"));
    QCOMPARE(listed["returned"].toInt(), 200);
    QCOMPARE(listed["tabs"].toArray().size(), 200);
    QCOMPARE(listed["total"].toInt(), 250);
    QCOMPARE(listed["truncated"].toBool(), true);
    QCOMPARE(listed["tabs"][199]["title"].toString(), "Tab 200");
    QCOMPARE(listed["browsers"][0]["tabs"].toInt(), 250);

    const QJsonObject found = structured(h.call("search_tabs", {{"query", "TAB 2"}}));
    QCOMPARE(found["total"].toInt(), 62); // 2, 20–29, 200–250
    QCOMPARE(found["returned"].toInt(), 50);
    QCOMPARE(found["truncated"].toBool(), true);
}

void TestMCPTools::searchTabs() {
    ToolsHarness h(world);
    // title or URL, letter case ignored, in list order
    const QJsonObject found = h.call("search_tabs", {{"query", "BLOG"}});
    QCOMPARE(titlesOf(found), QStringList({"Blog", "Elsewhere"}));
    QCOMPARE(structured(found)["query"].toString(), "BLOG");
    QCOMPARE(structured(found)["total"].toInt(), 2);
    // nothing matches while tabs exist: an empty answer, no hint
    const QJsonObject none = h.call("search_tabs", {{"query", "no such page"}});
    QCOMPARE(structured(none)["tabs"].toArray(), QJsonArray());
    QVERIFY(!structured(none).contains("hint"));
    QCOMPARE(none["isError"].toBool(true), false);
}

void TestMCPTools::activateTab() {
    ToolsHarness h(world);
    const QJsonObject notes = *tabTitled(h.call("list_tabs"), "Notes");
    const QJsonObject result = h.call("activate_tab", {{"id", notes["id"]}});
    QCOMPARE(result["isError"].toBool(true), false);
    QCOMPARE(structured(result)["ok"].toBool(), true);
    QCOMPARE(structured(result)["tab"].toObject(), notes);
    QCOMPARE(structured(result)["note"].toString(),
             "activation is best-effort; the browser reports no result");
    QTRY_COMPARE(h.world.browser("Google Chrome")->windows().at(0).activeTabIndex, 2);

    // an id not in the list: one refresh, then not found
    const int scripts = h.world.scriptsRun();
    const QJsonObject missing = h.call("activate_tab", {{"id", "no such tab"}});
    QCOMPARE(errorCode(missing), "tab_not_found");
    QCOMPARE(errorMessage(missing),
             "No tab with this id. Tab ids are valid only while Orvane is running and change "
             "when tabs move; call list_tabs or search_tabs again.");
    QVERIFY(h.world.scriptsRun() > scripts);
}

void TestMCPTools::closeTarget_data() {
    QTest::addColumn<QString>("idOf");  // the listed tab whose id is given
    QTest::addColumn<QString>("url");   // the url given
    QTest::addColumn<QString>("error"); // empty: closed
    QTest::addColumn<QStringList>("safariAfter");

    const QStringList all{"Docs", "Blog", "Shop", "Twin", "Twin"};
    QTest::newRow("id and url agree")
        << "Shop"
        << "https://shop.example/" << QString() << QStringList{"Docs", "Blog", "Twin", "Twin"};
    QTest::newRow("stale url: the one tab of the window showing it")
        << "Docs"
        << "https://blog.example/" << QString() << QStringList{"Docs", "Shop", "Twin", "Twin"};
    QTest::newRow("two tabs of the window show it") << "Docs"
                                                    << "https://twin.example/"
                                                    << "tab_moved" << all;
    QTest::newRow("no tab of the window shows it") << "Docs"
                                                   << "https://nowhere.example/"
                                                   << "tab_moved" << all;
}

void TestMCPTools::closeTarget() {
    QFETCH(QString, idOf);
    QFETCH(QString, url);
    QFETCH(QString, error);
    QFETCH(QStringList, safariAfter);
    ToolsHarness h(world);
    const QJsonObject listed = h.call("list_tabs");
    const QString id = tabTitled(listed, idOf)->value("id").toString();

    const QJsonObject result = h.call("close_tab", {{"id", id}, {"url", url}});
    if (error.isEmpty()) {
        QCOMPARE(result["isError"].toBool(true), false);
        QCOMPARE(structured(result).value("closed")["url"].toString(), url);
    } else {
        QCOMPARE(errorCode(result), error);
        QCOMPARE(errorMessage(result),
                 "The tab with this id now has a different URL than the one given; nothing was "
                 "closed. Call list_tabs or search_tabs again.");
    }
    h.world.drain();
    QCOMPARE(titlesIn(*h.world.browser("Safari")), safariAfter);
    QCOMPARE(titlesIn(*h.world.browser("Safari"), 2), QStringList{"Elsewhere"});
}

void TestMCPTools::closeLooksOnlyInTheNamedWindow_data() {
    QTest::addColumn<QString>("window"); // the window part of the id given
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error"); // empty: closed
    QTest::addColumn<QStringList>("window201After");
    QTest::addColumn<QStringList>("window202After");
    const QStringList first{"Docs", "Blog", "Shop", "Twin", "Twin"};
    QTest::newRow("the named window has it")
        << "w202"
        << "https://blog.example/" << QString() << first << QStringList{};
    QTest::newRow("another window has it") << "w202"
                                           << "https://docs.example/a"
                                           << "tab_not_found" << first << QStringList{"Elsewhere"};
    QTest::newRow("a window whose id begins alike")
        << "w20"
        << "https://docs.example/a"
        << "tab_not_found" << first << QStringList{"Elsewhere"};
}

void TestMCPTools::closeLooksOnlyInTheNamedWindow() {
    QFETCH(QString, window);
    QFETCH(QString, url);
    QFETCH(QString, error);
    QFETCH(QStringList, window201After);
    QFETCH(QStringList, window202After);
    ToolsHarness h(world);
    h.call("list_tabs");
    const QString safari = canonicalUuidText(BrowserDefinition::supportedBrowsers().at(0).id);
    // no tab has position 9: only the url can lead to a tab, and only in the window named
    const QJsonObject result =
        h.call("close_tab", {{"id", safari + "|" + window + "|9"}, {"url", url}});
    if (error.isEmpty())
        QCOMPARE(result["isError"].toBool(true), false);
    else
        QCOMPARE(errorCode(result), error);
    h.world.drain();
    const InMemoryBrowser& browser = *h.world.browser("Safari");
    QCOMPARE(titlesIn(browser), window201After);
    // a window whose last tab closed is gone
    QCOMPARE(browser.windows().size() > 1 ? titlesIn(browser, 2) : QStringList{}, window202After);
}

void TestMCPTools::closeNeverRefreshes() {
    ToolsHarness h(world);
    const QString notesId = tabTitled(h.call("list_tabs"), "Notes")->value("id").toString();
    // the window comes back under a new id and the manager reloads: the old id names nothing,
    // and the agent's list is not silently replaced by a newer one
    h.world.browser("Google Chrome")->update([](QList<InMemoryBrowser::Window>& windows) {
        windows[0].id = 105;
    });
    QCoro::waitFor(h.manager->refreshTabs());
    const int scripts = h.world.scriptsRun();
    const QJsonObject result =
        h.call("close_tab", {{"id", notesId}, {"url", "https://notes.example/"}});
    QCOMPARE(errorCode(result), "tab_not_found");
    QCOMPARE(errorMessage(result),
             "No tab with this id. Tab ids are valid only while Orvane is running and change "
             "when tabs move; call list_tabs or search_tabs again.");
    QCOMPARE(h.world.scriptsRun(), scripts);
    QCOMPARE(titlesIn(*h.world.browser("Google Chrome")), QStringList({"Inbox", "Notes"}));
}

void TestMCPTools::closeOutcome_data() {
    QTest::addColumn<QString>("title");  // the listed tab closed
    QTest::addColumn<QString>("change"); // what happens to the browsers after the listing
    QTest::addColumn<QString>("code");   // error code, or the verification word on success
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QStringList>("after"); // that browser's first window afterwards

    QTest::newRow("closed by native id") << "Notes"
                                         << ""
                                         << "native_id"
                                         << ""
                                         << "Google Chrome" << QStringList{"Inbox"};
    QTest::newRow("closed at its position")
        << "Blog"
        << ""
        << "url_match"
        << ""
        << "Safari" << QStringList{"Docs", "Shop", "Twin", "Twin"};
    QTest::newRow("closed after it moved")
        << "Blog"
        << "move blog"
        << "url_match_moved"
        << ""
        << "Safari" << QStringList{"Docs", "Shop", "Twin", "Twin"};
    QTest::newRow("browser quit") << "Notes"
                                  << "quit chrome"
                                  << "browser_not_running"
                                  << "Chrome is not running"
                                  << "Google Chrome" << QStringList{"Inbox", "Notes"};
    QTest::newRow("tab gone")
        << "Notes"
        << "close notes"
        << "tab_not_found"
        << "The tab is no longer open; nothing was closed. Call list_tabs or search_tabs again."
        << "Google Chrome" << QStringList{"Inbox"};
    QTest::newRow("position shows another page")
        << "Shop"
        << "navigate shop"
        << "tab_moved"
        << "The tab at this position no longer matches the listed URL; nothing was closed. Call "
           "list_tabs or search_tabs again."
        << "Safari" << QStringList{"Docs", "Blog", "Shop", "Twin", "Twin"};
    QTest::newRow("id that never reaches a script") << "Odd id"
                                                    << ""
                                                    << "unsupported"
                                                    << "Closing tabs is not supported for Arc"
                                                    << "Arc" << QStringList{};
}

void TestMCPTools::closeOutcome() {
    QFETCH(QString, title);
    QFETCH(QString, change);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, browser);
    QFETCH(QStringList, after);
    ToolsHarness h(world);
    const QJsonObject tab = *tabTitled(h.call("list_tabs"), title);

    if (change == "move blog")
        h.world.browser("Safari")->moveTab(1, 2, 3);
    else if (change == "quit chrome")
        h.world.browser("Google Chrome")->setRunning(false);
    else if (change == "close notes")
        h.world.browser("Google Chrome")->closeTab(1, 2);
    else if (change == "navigate shop")
        h.world.browser("Safari")->navigateTab(1, 3, "https://elsewhere.example/");

    const QJsonObject result = h.call("close_tab", {{"id", tab["id"]}, {"url", tab["url"]}});
    if (message.isEmpty()) {
        QCOMPARE(result["isError"].toBool(true), false);
        const QJsonObject answer = structured(result);
        QCOMPARE(answer["ok"].toBool(), true);
        QCOMPARE(answer["closed"].toObject(), tab);
        QCOMPARE(answer["verification"].toString(), code);
        QCOMPARE(answer["note"].toString(),
                 "ids of tabs to the right in the same window have shifted; call list_tabs "
                 "before the next activate_tab/close_tab");
    } else {
        QCOMPARE(result["isError"].toBool(), true);
        QCOMPARE(errorCode(result), code);
        QCOMPARE(errorMessage(result), message);
    }
    h.world.drain();
    if (browser == "Arc") {
        QCOMPARE(h.world.browser("Arc")->windows().at(0).spaces.at(0).tabs.size(), 2);
    } else {
        QStringList titles = titlesIn(*h.world.browser(browser));
        if (change == "navigate shop")
            titles[2] = "Shop"; // navigated, still open
        QCOMPARE(titles, after);
    }
    QCOMPARE(h.recorder->events.last().second.value("ok").toBool(), message.isEmpty());
}

void TestMCPTools::closeAlreadyInProgress() {
    ToolsHarness h(world);
    const QJsonObject notes = *tabTitled(h.call("list_tabs"), "Notes");
    const QJsonObject arguments{{"id", notes["id"]}, {"url", notes["url"]}};

    // the script queue is held, so the first close stays in progress
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto holding = h.world.executor().runOnExecutionThread([opened] { opened.wait(); });
    TestHttpClient first(h.port());
    QVERIFY(first.waitConnected());
    first.send(ToolsHarness::callRequest("close_tab", arguments));
    QTRY_VERIFY(h.manager->closingTabIDs().contains(notes["id"].toString()));

    const QJsonObject second = h.call("close_tab", arguments);
    QCOMPARE(errorCode(second), "close_failed");
    QCOMPARE(errorMessage(second), "Could not close the tab: close already in progress");

    gate.set_value();
    QVERIFY(first.waitClosed(20000));
    const QJsonObject firstResult = parse(first.answer().body)["result"].toObject();
    QCOMPARE(structured(firstResult)["verification"].toString(), "native_id");
    QCOMPARE(titlesIn(*h.world.browser("Google Chrome")), QStringList{"Inbox"});
}

void TestMCPTools::rateLimit() {
    ToolsHarness h(world);
    // calls of unknown tools are not counted
    for (int i = 0; i < 3; ++i)
        QVERIFY(h.call("no_such_tool").contains("rpcError"));
    // 30 calls in the window pass, whatever their outcome
    for (int i = 0; i < 30; ++i)
        QCOMPARE(errorCode(h.call("activate_tab")), "invalid_arguments");
    const int events = int(h.recorder->events.size());
    QCOMPARE(events, 30);

    const QJsonObject refused = h.call("list_tabs");
    QCOMPARE(errorCode(refused), "rate_limited");
    QCOMPARE(errorMessage(refused), "Too many tool calls; retry in a few seconds");
    QCOMPARE(h.world.scriptsRun(), 0); // no work

    h.clock->advance(5.0);
    QCOMPARE(errorCode(h.call("list_tabs")), "rate_limited");
    h.clock->advance(5.0); // the first calls are exactly 10 s old: they still count
    QCOMPARE(errorCode(h.call("list_tabs")), "rate_limited");
    QCOMPARE(h.recorder->events.size(), events); // refused calls are not reported

    // refusals were not recorded, so just past the window everything is free again
    h.clock->advance(0.001);
    QCOMPARE(h.call("list_tabs")["isError"].toBool(true), false);
    QCOMPARE(h.tools->recentToolCalls().size(), 1);
}

QTEST_GUILESS_MAIN(TestMCPTools)
#include "tst_mcptools.moc"
