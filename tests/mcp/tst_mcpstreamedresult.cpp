// The tool results written once by the streaming writer are byte for byte what the object path
// (QJsonObjects serialised by QJsonDocument, the text mirror serialised twice) gave: over a table
// of hostile titles and URLs, for one tab object, for a whole list_tabs answer through the
// endpoint, and for the JSON-RPC envelope around it.
#include "ToolsHarness.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// (declared before the fixtures: moc reads "//" inside raw strings as a comment)
class TestMCPStreamedResult : public QObject {
    Q_OBJECT
private slots:
    void stringsAsQtWritesThem_data();
    void stringsAsQtWritesThem();
    void tabObjectIsByteIdentical_data();
    void tabObjectIsByteIdentical();
    void listTabsAnswerIsByteIdentical();
    void envelopeIsByteIdentical_data();
    void envelopeIsByteIdentical();
};

namespace {
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The tool result as the object path built it.
QJsonObject objectPathResult(const QJsonObject& structured) {
    const QString text = QString::fromUtf8(compact(structured));
    return {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
            {"structuredContent", structured},
            {"isError", false}};
}

QString text(std::initializer_list<char16_t> units) {
    return QString(reinterpret_cast<const QChar*>(std::data(units)), qsizetype(units.size()));
}

// A world of one Chrome window whose pages say what a hostile page would.
const QByteArray hostileWorld = R"json({"applications": [
  {"name": "Google Chrome", "dictionary": "chromium", "windows": [
    {"id": 101, "tabs": [
      {"id": 7, "title": "\"quoted\" \\ back\\slash / slash", "url": "https://a.example/?q=\"x\"&y=\\"},
      {"id": 8, "title": "tab\there\nnew line\r\b\f\u0001\u001f\u007f", "url": "https://b.example/p|q{}^"},
      {"id": 9, "title": "Café Ελληνικά 日本語 😀 \u2028\u2029 \ufeff", "url": "https://xn--caf-dma.example/é"},
      {"id": 10, "title": "</script><script>alert(1)</script>", "url": "javascript:alert('x')"},
      {"id": 11, "title": "", "url": ""}]}]}]})json";
} // namespace

void TestMCPStreamedResult::stringsAsQtWritesThem_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("quotes and backslashes") << QString(R"("\"\\\/)");
    QTest::newRow("short escapes") << QString("\b\f\n\r\t");
    QTest::newRow("other controls") << text({0x0, 0x1, 0x1f, 0x7f, 'a'});
    QTest::newRow("two-byte") << QString("é ß Ω");
    QTest::newRow("three-byte") << text({0x800, 0x2028, 0xfeff, 0xfffe, 0xffff, 0xfdd0});
    QTest::newRow("pair") << text({0xd83d, 0xde00, 0xdbff, 0xdfff});
    QTest::newRow("lone high") << text({0xd800, 'a'});
    QTest::newRow("lone low") << text({'a', 0xdc00});
    QTest::newRow("high at end") << text({'a', 0xd83d});
    QTest::newRow("reversed pair") << text({0xde00, 0xd83d});
    QTest::newRow("slashes") << QString("https://example.com/a/b?c=/d");
}

void TestMCPStreamedResult::stringsAsQtWritesThem() {
    QFETCH(QString, value);
    QByteArray written;
    JsonWriter writer(written);
    writer.beginArray();
    writer.string(value);
    writer.endArray();
    QCOMPARE(written, QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));

    // the same text carried as the JSON of a string, as the "text" mirror carries it
    QByteArray mirrored;
    JsonWriter mirror(mirrored);
    mirror.beginArray();
    mirror.stringOfUtf8(written);
    mirror.endArray();
    QCOMPARE(mirrored,
             QJsonDocument(QJsonArray{QString::fromUtf8(written)}).toJson(QJsonDocument::Compact));
}

void TestMCPStreamedResult::tabObjectIsByteIdentical_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("arc");
    QTest::addColumn<bool>("nativeId");
    QTest::newRow("plain") << "Inbox"
                           << "https://mail.example/" << false << true;
    QTest::newRow("quotes") << R"(say "hi" \ bye)"
                            << R"(https://a.example/?"\)" << false << true;
    QTest::newRow("controls") << text({'a', 0, 0x1b, '\n', 0x7f}) << "https://b.example/\t" << false
                              << false;
    QTest::newRow("lone surrogates")
        << text({0xd800, 0xdfff, 0xdc00, 0xd83d}) << text({'h', 0xdbff}) << true << true;
    QTest::newRow("emoji and rtl")
        << text({0xd83d, 0xde00, 0x202e, 'x'}) << "https://c.example/é" << true << false;
    QTest::newRow("markup") << "</script><!--"
                            << "javascript:alert(1)" << false << true;
    QTest::newRow("long") << QString(70000, QChar(u'☃')) << QString(4096, QChar(u'/')) << false
                          << true;
}

void TestMCPStreamedResult::tabObjectIsByteIdentical() {
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(bool, arc);
    QFETCH(bool, nativeId);
    ToolsHarness h(hostileWorld);
    BrowserTab tab;
    tab.providerId = BrowserDefinition::supportedBrowsers().at(arc ? 13 : 1).id;
    tab.browserName = arc ? "Arc" : "Chrome";
    tab.windowId = arc ? 0 : -5;
    if (arc)
        tab.windowIdString = text({'W', 0xd800}) + "||||S\"||||2";
    tab.windowIndex = 3;
    tab.tabIndex = 9007199254740993LL;
    tab.title = title;
    tab.url = url;
    if (nativeId)
        tab.nativeTabId = "\"7\"";
    tab.id = BrowserTab::makeId(tab.providerId, tab.windowId, tab.windowIdString, tab.windowIndex,
                                tab.tabIndex);
    QByteArray written;
    JsonWriter writer(written);
    h.tools->writeTabObject(writer, tab);
    QCOMPARE(written, compact(h.tools->tabObject(tab)));

    // a tab of no known browser: its bundle id is null
    tab.providerId = QUuid::createUuid();
    written.clear();
    JsonWriter orphan(written);
    h.tools->writeTabObject(orphan, tab);
    QCOMPARE(written, compact(h.tools->tabObject(tab)));
}

void TestMCPStreamedResult::listTabsAnswerIsByteIdentical() {
    ToolsHarness h(hostileWorld);
    for (const QJsonObject& arguments :
         {QJsonObject{}, QJsonObject{{"limit", 2}}, QJsonObject{{"browser", "Safari"}}}) {
        MCPHTTPRequest request;
        request.method = "POST";
        request.path = "/mcp";
        request.headers = {{"host", "127.0.0.1"},
                           {"authorization", "Bearer " + ToolsHarness::token},
                           {"content-type", "application/json"}};
        request.body =
            compact({{"jsonrpc", "2.0"},
                     {"id", 42},
                     {"method", "tools/call"},
                     {"params", QJsonObject{{"name", "list_tabs"}, {"arguments", arguments}}}});
        const MCPHTTPResponse response = QCoro::waitFor(h.endpoint->handleHTTPRequest(request));
        QCOMPARE(response.status, 200);
        const QJsonObject result =
            QJsonDocument::fromJson(response.body).object().value("result").toObject();
        const QJsonObject structured = result.value("structuredContent").toObject();
        if (arguments.isEmpty())
            QCOMPARE(structured.value("returned").toInt(), 5);
        QCOMPARE(response.body, MCPEndpoint::encodeResponse(MCPEndpoint::makeResultResponse(
                                    42, objectPathResult(structured))));
    }
}

void TestMCPStreamedResult::envelopeIsByteIdentical_data() {
    QTest::addColumn<QJsonValue>("id");
    QTest::newRow("integer") << QJsonValue(7);
    QTest::newRow("integral double") << QJsonValue(3.0);
    QTest::newRow("huge") << QJsonValue(1e300);
    QTest::newRow("negative") << QJsonValue(-12);
    QTest::newRow("text") << QJsonValue(QString(R"(a"b\c/)") + text({0xd800}));
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
}

void TestMCPStreamedResult::envelopeIsByteIdentical() {
    QFETCH(QJsonValue, id);
    const QJsonObject structured{{"a", "x/\"y\""}, {"b", QJsonArray{1, true, QJsonValue()}}};
    const MCPToolResult result = MCPToolResult::success(structured);
    QCOMPARE(result.json(), compact(objectPathResult(structured)));
    QCOMPARE(MCPEndpoint::resultResponseBody(id, result.json()),
             compact(MCPEndpoint::makeResultResponse(id, objectPathResult(structured))));

    const MCPToolResult failure = MCPToolResult::error("tab_moved", "it \"moved\"\n/");
    QCOMPARE(failure.json(),
             compact({{"content",
                       QJsonArray{QJsonObject{{"type", "text"}, {"text", "it \"moved\"\n/"}}}},
                      {"structuredContent",
                       QJsonObject{{"error", QJsonObject{{"code", "tab_moved"},
                                                         {"message", "it \"moved\"\n/"}}}}},
                      {"isError", true}}));
}

QTEST_GUILESS_MAIN(TestMCPStreamedResult)
#include "tst_mcpstreamedresult.moc"
