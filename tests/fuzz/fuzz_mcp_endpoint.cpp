// Feeds arbitrary JSON-RPC bodies and tool arguments to the MCP endpoint with the real tools over
// a tab manager of browsers in memory, and checks what every answer promises: the status fits
// the outcome, every JSON answer is exactly what QJsonDocument writes for its own content (so
// the tool results written once are byte-identical to the object path), and a success result's
// text is its structured content. A broken promise aborts the run.
//
// The first byte chooses the shape: the rest as the whole body, or as the arguments of one tool,
// or as an id suffix and URL for close_tab.
#include "FuzzSupport.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPTools.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <qcoro/qcorotask.h>

#include <cstdint>

using fuzz::check;

namespace {
const QString token =
    QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// A browser in memory: its tabs are the fuzz run's, closing removes one.
class MemoryProvider final : public BrowserProvider {
public:
    explicit MemoryProvider(BrowserDefinition definition)
        : definition_(std::move(definition)) {}
    const BrowserDefinition& definition() const override { return definition_; }
    QCoro::Task<QList<BrowserTab>> fetchTabs() override {
        QList<BrowserTab> listed = tabs;
        co_return listed;
    }
    QCoro::Task<void> activate(BrowserTab) override { co_return; }
    QCoro::Task<TabCloseResult> close(BrowserTab tab) override {
        const qsizetype before = tabs.size();
        tabs.removeIf([&](const BrowserTab& t) { return t.id == tab.id; });
        co_return tabs.size() < before ? TabCloseResult::closed(TabCloseVerification::urlMatch)
                                       : TabCloseResult::tabMoved();
    }
    BrowserTab tab(qint64 window, qint64 index, QString title, QString url,
                   std::optional<QString> windowIdString = {}) const {
        BrowserTab t;
        t.browserName = definition_.name;
        t.providerId = definition_.id;
        t.windowId = windowIdString ? 0 : 100 + window;
        t.windowIdString = windowIdString;
        t.windowIndex = window;
        t.tabIndex = index;
        t.title = std::move(title);
        t.url = std::move(url);
        t.nativeTabId = QString::number(window * 100 + index);
        t.id = BrowserTab::makeId(t.providerId, t.windowId, t.windowIdString, window, index);
        return t;
    }
    QList<BrowserTab> tabs;

private:
    BrowserDefinition definition_;
};

class Granted final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool) override {
        co_return bundleId.contains(QLatin1String("Safari")) ? AutomationPermissionStatus::denied
                                                             : AutomationPermissionStatus::granted;
    }
};

class SomeRunning final : public Workspace {
public:
    std::optional<QString> urlForApplication(const QString&) const override { return {}; }
    std::optional<QIcon> icon(const QString&) const override { return {}; }
    bool isApplicationRunning(const QString& bundleId) const override {
        return !bundleId.contains(QLatin1String("Edge"));
    }
};

struct World {
    World() {
        std::vector<std::unique_ptr<BrowserProvider>> providers;
        for (int row : {0, 1, 13}) {
            auto provider =
                std::make_unique<MemoryProvider>(BrowserDefinition::supportedBrowsers().at(row));
            browsers.push_back(provider.get());
            providers.push_back(std::move(provider));
        }
        BrowserTabsManager::Options options;
        options.closeSettleDelay = 0;
        options.alertSound = [] {};
        manager =
            std::make_unique<BrowserTabsManager>(std::move(providers), clock, analytics, options);
        automation =
            std::make_unique<AutomationManager>(std::make_shared<Granted>(), workspace, nullptr);
        tools = std::make_unique<MCPTools>(*manager, *automation, workspace, analytics, clock);
        tokens = std::make_unique<MCPTokenStore>(nullptr, nullptr);
        QCoro::waitFor(tokens->storeToken(token));
        endpoint = std::make_unique<MCPEndpoint>(*tokens, *tools, QStringLiteral("1.0"));
    }

    // The same tabs before every input: what one input closed does not leak into the next.
    void reset() {
        MemoryProvider& safari = *browsers[0];
        MemoryProvider& chrome = *browsers[1];
        MemoryProvider& arc = *browsers[2];
        safari.tabs = {safari.tab(1, 1, "Docs", "https://docs.example/a"),
                       safari.tab(1, 2, "Twin", "https://twin.example/"),
                       safari.tab(1, 3, "Twin", "https://twin.example/"),
                       safari.tab(2, 1, "Elsewhere", "https://docs.example/a")};
        chrome.tabs = {chrome.tab(1, 1, QStringLiteral("\"quoted\" \\ / \u2028 \U0001F600"),
                                  "https://a.example/?q=\"x\"&y=\\"),
                       chrome.tab(1, 2, QString(QChar(0xd800)) + "\t\n\x01", "javascript:1"),
                       chrome.tab(3, 1, QString(), QString())};
        arc.tabs = {
            arc.tab(1, 1, "Board", "https://board.example/", QStringLiteral("W1||||S1||||1"))};
        clock->advance(11.0); // outside the rate limit's window: every input is served
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Analytics analytics;
    SomeRunning workspace;
    std::vector<MemoryProvider*> browsers;
    std::unique_ptr<BrowserTabsManager> manager;
    std::unique_ptr<AutomationManager> automation;
    std::unique_ptr<MCPTools> tools;
    std::unique_ptr<MCPTokenStore> tokens;
    std::unique_ptr<MCPEndpoint> endpoint;
};

World& world() {
    fuzz::application();
    static World* made = new World;
    return *made;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray toolCall(const QString& name, const QByteArray& arguments) {
    return R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" + name.toUtf8() +
           R"(","arguments":)" + arguments + "}}";
}

void checkAnswer(const MCPHTTPResponse& response) {
    switch (response.status) {
    case 200:
        break;
    case 202:
        check(response.body.isEmpty());
        return;
    case 400:
        // a JSON-RPC error, or nothing for server/discover
        if (response.body.isEmpty())
            return;
        break;
    default:
        check(false); // every request here is authorised and says it is JSON
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    check(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject answer = document.object();
    // what Qt would write for the same content, byte for byte (one writer, one escaping)
    check(compact(answer) == response.body);
    check(answer.value(QLatin1String("jsonrpc")) == QJsonValue(QStringLiteral("2.0")));
    check(answer.contains(QLatin1String("result")) != answer.contains(QLatin1String("error")));
    const QJsonObject result = answer.value(QLatin1String("result")).toObject();
    if (!result.contains(QLatin1String("structuredContent")))
        return;
    const QJsonObject structured = result.value(QLatin1String("structuredContent")).toObject();
    const QString text =
        result.value(QLatin1String("content"))[0][QLatin1String("text")].toString();
    if (result.value(QLatin1String("isError")).toBool()) {
        const QJsonObject failure = structured.value(QLatin1String("error")).toObject();
        check(failure.value(QLatin1String("message")).toString() == text);
        check(!failure.value(QLatin1String("code")).toString().isEmpty());
    } else {
        check(text == QString::fromUtf8(compact(structured)));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    World& w = world();
    w.reset();
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    static const QStringList tools{"list_tabs", "search_tabs", "activate_tab", "close_tab"};
    QByteArray body;
    switch (data[0] % 7) {
    case 0:
    case 1:
        body = rest;
        break;
    case 6: {
        // close_tab of a listed tab's id with something after its window, and any URL
        const qsizetype cut = rest.indexOf('\n');
        const QString prefix = canonicalUuidText(BrowserDefinition::supportedBrowsers().at(0).id) +
                               QStringLiteral("|w101|");
        const QJsonObject arguments{
            {"id", prefix + QString::fromUtf8(cut < 0 ? rest : rest.left(cut))},
            {"url", QString::fromUtf8(cut < 0 ? QByteArray() : rest.mid(cut + 1))}};
        body = toolCall(QStringLiteral("close_tab"), compact(arguments));
        break;
    }
    default:
        body = toolCall(tools[data[0] % 7 - 2], rest);
        break;
    }

    MCPHTTPRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/mcp");
    request.headers = {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("authorization"), QStringLiteral("Bearer ") + token},
                       {QStringLiteral("content-type"), QStringLiteral("application/json")}};
    request.body = body;
    const MCPHTTPResponse response = QCoro::waitFor(w.endpoint->handleHTTPRequest(request));
    checkAnswer(response);
    return 0;
}
