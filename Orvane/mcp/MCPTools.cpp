#include "Orvane/mcp/MCPTools.h"

#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/JsonWriter.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/tabs/TabFilter.h"

#include <QJsonDocument>

#include <cmath>

namespace {
const QString listTabsName = QStringLiteral("list_tabs");
const QString searchTabsName = QStringLiteral("search_tabs");
const QString activateTabName = QStringLiteral("activate_tab");
const QString closeTabName = QStringLiteral("close_tab");

const QString invalidArguments = QStringLiteral("invalid_arguments");
const QString tabNotFound = QStringLiteral("tab_not_found");
const QString tabMoved = QStringLiteral("tab_moved");
const QString unknownIdMessage =
    QStringLiteral("No tab with this id. Tab ids are valid only while Orvane is running and "
                   "change when tabs move; call list_tabs or search_tabs again.");
const QString idRequiredMessage = QStringLiteral("`id` is required and must be a non-empty string");
const QString malformedIdMessage =
    QStringLiteral("`id` is not a tab id from list_tabs or search_tabs; call list_tabs or "
                   "search_tabs and pass an id exactly as given");

// "`a`", "`a` and `b`", "`a`, `b` and `c`".
QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(u'`' + name + u'`');
    if (quoted.size() <= 1)
        return quoted.join(QString());
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QJsonObject limitSchema(int defaultLimit) {
    return {{"type", "integer"}, {"minimum", 1}, {"maximum", 1000}, {"default", defaultLimit}};
}

QJsonObject browserSchema() {
    return {{"type", "string"},
            {"description", "Filter by browser name (e.g. \"Safari\", \"Chrome\", \"Arc\") or "
                            "bundle id; case-insensitive"}};
}

QJsonObject inputSchema(const QJsonObject& properties, const QStringList& required = {}) {
    QJsonObject schema{
        {"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
    if (!required.isEmpty())
        schema.insert("required", QJsonArray::fromStringList(required));
    return schema;
}

QJsonObject tool(const QString& name, const QString& title, const QString& description,
                 const QJsonObject& schema, const QJsonObject& annotations) {
    return {{"name", name},
            {"title", title},
            {"description", description},
            {"inputSchema", schema},
            {"annotations", annotations}};
}

bool equalsIgnoringCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString verificationWord(TabCloseVerification verification) {
    switch (verification) {
    case TabCloseVerification::nativeId:
        return QStringLiteral("native_id");
    case TabCloseVerification::urlMatch:
        return QStringLiteral("url_match");
    case TabCloseVerification::urlMatchMoved:
        return QStringLiteral("url_match_moved");
    }
    return {};
}

// The tab the agent means: the listed tab when its page is still the one given; else the one
// tab of the window the id names showing the page. `id` is well formed, so everything up to its
// last bar is exactly "<browser>|<window>|": no other window's tab ids begin with it.
std::optional<BrowserTab> closeTarget(const QList<BrowserTab>& tabs, const QString& id,
                                      const QString& url) {
    for (const BrowserTab& tab : tabs) {
        if (tab.id == id && tab.url == url)
            return tab;
    }
    const qsizetype bar = id.lastIndexOf(u'|');
    if (bar < 0)
        return std::nullopt;
    const QString windowPrefix = id.left(bar + 1);
    std::optional<BrowserTab> candidate;
    for (const BrowserTab& tab : tabs) {
        if (tab.url == url && tab.id.startsWith(windowPrefix)) {
            if (candidate)
                return std::nullopt; // two pages alike: closing either could be the wrong one
            candidate = tab;
        }
    }
    return candidate;
}
} // namespace

MCPTools::MCPTools(BrowserTabsManager& tabs, AutomationManager& automation,
                   const Workspace& workspace, Analytics& analytics, std::shared_ptr<Clock> clock)
    : tabs_(tabs)
    , automation_(automation)
    , workspace_(workspace)
    , analytics_(analytics)
    , clock_(std::move(clock)) {}

MCPTools::~MCPTools() = default;

MCPTools& MCPTools::shared() {
    static auto* tools = new MCPTools(BrowserTabsManager::shared(), AutomationManager::shared(),
                                      Workspace::shared(), Analytics::shared(), Clock::system());
    return *tools;
}

QJsonArray MCPTools::toolDefinitions() const {
    return definitions();
}

const QJsonArray& MCPTools::definitions() {
    static const QJsonObject readOnly{{"readOnlyHint", true}, {"openWorldHint", false}};
    static const QJsonArray tools{
        tool(listTabsName, "List browser tabs",
             "List open tabs of all running supported browsers (Safari, Chrome, Arc, ...). Tab ids "
             "are valid only while Orvane is running and change when tabs move; call this or "
             "search_tabs before activate_tab or close_tab.",
             inputSchema({{"browser", browserSchema()}, {"limit", limitSchema(200)}}), readOnly),
        tool(searchTabsName, "Search browser tabs",
             "Find open browser tabs whose title or URL contains the query (case-insensitive). Tab "
             "ids are valid only while Orvane is running; call this or list_tabs before "
             "activate_tab or close_tab.",
             inputSchema({{"query", QJsonObject{{"type", "string"},
                                                {"minLength", 1},
                                                {"description",
                                                 "Text to look for in the tab title or URL"}}},
                          {"browser", browserSchema()},
                          {"limit", limitSchema(50)}},
                         {"query"}),
             readOnly),
        tool(activateTabName, "Activate a browser tab",
             "Bring a tab to the front and focus its browser window. Activation is best-effort: "
             "the browser reports no result.",
             inputSchema({{"id", QJsonObject{{"type", "string"},
                                             {"description",
                                              "Tab id from list_tabs/search_tabs. Ids are valid "
                                              "only while Orvane is running."}}}},
                         {"id"}),
             {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", true}}),
        tool(closeTabName, "Close a browser tab",
             "Close one tab by id from list_tabs/search_tabs. Safe by construction: Chrome-family "
             "and Arc tabs are closed by the browser's own tab id; Safari/Orion tabs are closed "
             "only if the tab at that position still has the URL seen when listed (otherwise the "
             "window is searched for a unique URL match, else the call fails with tab_moved). "
             "Pass the url from list_tabs too: ids are positional and shift when tabs close or "
             "move, so if the id now points at a different page, the window is searched for a "
             "unique tab with that url; if there is none, the call fails with tab_moved and "
             "nothing is closed. Ids are valid only while Orvane is running.",
             inputSchema(
                 {{"id", QJsonObject{{"type", "string"},
                                     {"description", "Tab id from list_tabs/search_tabs"}}},
                  {"url", QJsonObject{{"type", "string"},
                                      {"description",
                                       "URL of the tab as returned by list_tabs/search_tabs; the "
                                       "tab is closed only if it still matches"}}}},
                 {"id", "url"}),
             {{"readOnlyHint", false},
              {"destructiveHint", true},
              {"idempotentHint", false},
              {"openWorldHint", false}}),
    };
    return tools;
}

QStringList MCPTools::declaredArguments(const QString& toolName) {
    for (const QJsonValue& definition : definitions()) {
        const QJsonObject tool = definition.toObject();
        if (tool.value("name").toString() == toolName)
            return tool.value("inputSchema").toObject().value("properties").toObject().keys();
    }
    return {};
}

std::optional<QString> MCPTools::unknownArgumentsMessage(const QString& toolName,
                                                         const QJsonObject& arguments) {
    // every schema says "additionalProperties": false; the schema is the one list of arguments
    const QStringList declared = declaredArguments(toolName);
    QStringList unknown;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (!declared.contains(it.key()))
            unknown.append(it.key());
    }
    if (unknown.isEmpty())
        return std::nullopt;
    return QStringLiteral("Unknown argument%1 %2; %3 takes %4")
        .arg(unknown.size() == 1 ? QString() : QStringLiteral("s"), quotedList(unknown), toolName,
             quotedList(declared));
}

QCoro::Task<std::optional<MCPToolResult>> MCPTools::callTool(QString name, QJsonObject arguments) {
    QCoro::Task<MCPToolResult> (MCPTools::*handler)(QJsonObject) = nullptr;
    if (name == listTabsName)
        handler = &MCPTools::listTabs;
    else if (name == searchTabsName)
        handler = &MCPTools::searchTabs;
    else if (name == activateTabName)
        handler = &MCPTools::activateTabTool;
    else if (name == closeTabName)
        handler = &MCPTools::closeTabTool;
    else
        co_return std::nullopt;

    if (!admitCall()) {
        co_return errorResult(QStringLiteral("rate_limited"),
                              QStringLiteral("Too many tool calls; retry in a few seconds"));
    }
    std::optional<MCPToolResult> result;
    if (const std::optional<QString> unknown = unknownArgumentsMessage(name, arguments)) {
        result = errorResult(invalidArguments, *unknown);
    } else {
        QCoro::Task<MCPToolResult> running = (this->*handler)(std::move(arguments));
        result = co_await running;
    }
    analytics_.logEvent(
        QStringLiteral("mcp_tool_called"),
        {{QStringLiteral("tool"), name}, {QStringLiteral("ok"), !result->isError()}});
    co_return result;
}

MCPTools::Selection MCPTools::select(const QList<BrowserTab>& all, const QString& filter, int limit,
                                     const QString& query) const {
    Selection selection;
    for (const BrowserTab& tab : all) {
        if (!filter.isEmpty() && !tabMatchesBrowserFilter(tab, filter))
            continue;
        selection.browserHasTabs = true;
        if (!query.isEmpty() && !TabFilter::matches(tab, query))
            continue;
        if (selection.total++ < limit)
            selection.page.append(&tab);
    }
    return selection;
}

void MCPTools::writePage(JsonWriter& writer, const Selection& selection) const {
    writer.key(QLatin1StringView("returned"));
    writer.number(selection.page.size());
    writer.key(QLatin1StringView("tabs"));
    writer.beginArray();
    for (const BrowserTab* tab : selection.page)
        writeTabObject(writer, *tab);
    writer.endArray();
    writer.key(QLatin1StringView("total"));
    writer.number(selection.total);
    writer.key(QLatin1StringView("truncated"));
    writer.boolean(selection.page.size() < selection.total);
}

bool MCPTools::admitCall() {
    const double now = clock_->now();
    // a call exactly one window old still counts
    recentToolCalls_.removeIf([now](double at) { return now - at > rateLimitWindow; });
    if (recentToolCalls_.size() >= rateLimitMaxCalls)
        return false; // a refused call is not recorded, so it does not extend the refusal
    recentToolCalls_.append(now);
    return true;
}

QCoro::Task<MCPToolResult> MCPTools::listTabs(QJsonObject arguments) {
    QString filter;
    int limit = 0;
    try {
        filter = stringArgument("browser", arguments).value_or(QString());
        limit = limitArgument(arguments, 200);
    } catch (const MCPToolArgumentError& error) {
        co_return errorResult(invalidArguments, error.message);
    }

    QCoro::Task<QList<BrowserTab>> refreshing = tabs_.refreshTabs();
    const QList<BrowserTab> all = co_await refreshing;

    QCoro::Task<QJsonArray> asking = browserStatuses(all, filter);
    const QJsonArray statuses = co_await asking;
    std::optional<QString> hint;
    if (std::none_of(all.begin(), all.end(), [&](const BrowserTab& tab) {
            return filter.isEmpty() || tabMatchesBrowserFilter(tab, filter);
        })) {
        QCoro::Task<std::optional<QString>> hinting = emptyResultHint(filter);
        hint = co_await hinting;
    }
    // the tab objects are written once, after the last suspension: `all` is this load's list
    const Selection selection = select(all, filter, limit, {});
    QByteArray structured;
    structured.reserve(all.size() * 320 + 512);
    JsonWriter writer(structured);
    writer.beginObject();
    writer.key(QLatin1StringView("browsers"));
    writer.json(statuses);
    if (hint) {
        writer.key(QLatin1StringView("hint"));
        writer.string(*hint);
    }
    writePage(writer, selection);
    writer.endObject();
    co_return MCPToolResult::success(std::move(structured));
}

QCoro::Task<MCPToolResult> MCPTools::searchTabs(QJsonObject arguments) {
    QString query;
    QString filter;
    int limit = 0;
    try {
        query = stringArgument("query", arguments).value_or(QString());
        if (query.isEmpty()) {
            co_return errorResult(invalidArguments,
                                  "`query` is required and must be a non-empty string");
        }
        filter = stringArgument("browser", arguments).value_or(QString());
        limit = limitArgument(arguments, 50);
    } catch (const MCPToolArgumentError& error) {
        co_return errorResult(invalidArguments, error.message);
    }

    QCoro::Task<QList<BrowserTab>> refreshing = tabs_.refreshTabs();
    const QList<BrowserTab> all = co_await refreshing;

    const Selection selection = select(all, filter, limit, query);
    std::optional<QString> hint;
    // no hint when the browser has tabs and none shows the query: the answer is simply empty
    if (!selection.browserHasTabs) {
        QCoro::Task<std::optional<QString>> hinting = emptyResultHint(filter);
        hint = co_await hinting;
    }
    QByteArray structured;
    structured.reserve(selection.page.size() * 320 + 256);
    JsonWriter writer(structured);
    writer.beginObject();
    if (hint) {
        writer.key(QLatin1StringView("hint"));
        writer.string(*hint);
    }
    writer.key(QLatin1StringView("query"));
    writer.string(query);
    writePage(writer, selection); // `all` is this call's own list: the pointers still hold
    writer.endObject();
    co_return MCPToolResult::success(std::move(structured));
}

QCoro::Task<MCPToolResult> MCPTools::activateTabTool(QJsonObject arguments) {
    QString id;
    try {
        id = stringArgument("id", arguments).value_or(QString());
    } catch (const MCPToolArgumentError& error) {
        co_return errorResult(invalidArguments, error.message);
    }
    if (id.isEmpty())
        co_return errorResult(invalidArguments, idRequiredMessage);

    auto find = [&id](const QList<BrowserTab>& tabs) -> std::optional<BrowserTab> {
        for (const BrowserTab& tab : tabs) {
            if (tab.id == id)
                return tab;
        }
        return std::nullopt;
    };
    std::optional<BrowserTab> tab = find(tabs_.tabs());
    if (!tab) {
        QCoro::Task<QList<BrowserTab>> refreshing = tabs_.refreshTabs();
        tab = find(co_await refreshing);
    }
    if (!tab)
        co_return errorResult(tabNotFound, unknownIdMessage);

    tabs_.activateTab(*tab);
    co_return successResult({{"ok", true},
                             {"tab", tabObject(*tab)},
                             {"note", "activation is best-effort; the browser reports no result"}});
}

QCoro::Task<MCPToolResult> MCPTools::closeTabTool(QJsonObject arguments) {
    QString id;
    QString url;
    try {
        id = stringArgument("id", arguments).value_or(QString());
        if (id.isEmpty())
            co_return errorResult(invalidArguments, idRequiredMessage);
        url = stringArgument("url", arguments).value_or(QString());
        if (url.isEmpty()) {
            co_return errorResult(
                invalidArguments,
                "`url` is required: pass the tab's url from list_tabs or search_tabs");
        }
        // only an id of Orvane's own form names the one window the url may be looked for in
        if (!BrowserTab::isWellFormedId(id))
            co_return errorResult(invalidArguments, malformedIdMessage);
    } catch (const MCPToolArgumentError& error) {
        co_return errorResult(invalidArguments, error.message);
    }

    // never refreshed: the agent's id belongs to the list it saw, not to a newer one
    const QList<BrowserTab>& current = tabs_.tabs();
    const std::optional<BrowserTab> target = closeTarget(current, id, url);
    if (!target) {
        const bool idListed = std::any_of(current.begin(), current.end(),
                                          [&id](const BrowserTab& tab) { return tab.id == id; });
        if (idListed) {
            co_return errorResult(
                tabMoved, "The tab with this id now has a different URL than the one "
                          "given; nothing was closed. Call list_tabs or search_tabs again.");
        }
        co_return errorResult(tabNotFound, unknownIdMessage);
    }

    QCoro::Task<TabCloseResult> closing = tabs_.closeTab(*target, QStringLiteral("mcp"));
    const TabCloseResult result = co_await closing;
    switch (result.kind()) {
    case TabCloseResult::Kind::closed:
        co_return successResult(
            {{"ok", true},
             {"closed", tabObject(*target)},
             {"verification", verificationWord(*result.verification())},
             {"note", "ids of tabs to the right in the same window have shifted; call list_tabs "
                      "before the next activate_tab/close_tab"}});
    case TabCloseResult::Kind::failed:
        co_return errorResult(QStringLiteral("close_failed"),
                              QStringLiteral("Could not close the tab: ") + result.message());
    case TabCloseResult::Kind::browserNotRunning:
        co_return errorResult(QStringLiteral("browser_not_running"),
                              target->browserName + QStringLiteral(" is not running"));
    case TabCloseResult::Kind::tabNotFound:
        co_return errorResult(tabNotFound, "The tab is no longer open; nothing was closed. Call "
                                           "list_tabs or search_tabs again.");
    case TabCloseResult::Kind::tabMoved:
        co_return errorResult(tabMoved,
                              "The tab at this position no longer matches the listed URL; nothing "
                              "was closed. Call list_tabs or search_tabs again.");
    case TabCloseResult::Kind::unsupported:
        break;
    }
    co_return errorResult(QStringLiteral("unsupported"),
                          QStringLiteral("Closing tabs is not supported for ") +
                              target->browserName);
}

std::optional<QString> MCPTools::stringArgument(const QString& key, const QJsonObject& arguments) {
    const QJsonValue value = arguments.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw MCPToolArgumentError{QStringLiteral("`%1` must be a string").arg(key)};
    return value.toString();
}

int MCPTools::limitArgument(const QJsonObject& arguments, int defaultLimit) {
    const QJsonValue value = arguments.value(QStringLiteral("limit"));
    if (value.isUndefined() || value.isNull())
        return defaultLimit;
    // JSON booleans are their own type here, never numbers
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::round(number) == number && number >= 1 && number <= 1000)
            return int(number);
    }
    throw MCPToolArgumentError{QStringLiteral("`limit` must be an integer between 1 and 1000")};
}

QList<BrowserDefinition> MCPTools::matchingBrowsers(const QString& filter) {
    QList<BrowserDefinition> matching;
    for (const BrowserDefinition& browser : BrowserDefinition::supportedBrowsers()) {
        if (filter.isEmpty() || equalsIgnoringCase(browser.name, filter) ||
            equalsIgnoringCase(browser.processName, filter) ||
            (browser.bundleId && equalsIgnoringCase(*browser.bundleId, filter))) {
            matching.append(browser);
        }
    }
    return matching;
}

bool MCPTools::tabMatchesBrowserFilter(const BrowserTab& tab, const QString& filter) const {
    if (equalsIgnoringCase(tab.browserName, filter))
        return true;
    const BrowserProvider* provider = tabs_.provider(tab.providerId);
    if (!provider)
        return false;
    const BrowserDefinition& browser = provider->definition();
    return (browser.bundleId && equalsIgnoringCase(*browser.bundleId, filter)) ||
           equalsIgnoringCase(browser.processName, filter);
}

bool MCPTools::isRunning(const BrowserDefinition& browser) const {
    return browser.bundleId && workspace_.isApplicationRunning(*browser.bundleId);
}

QCoro::Task<QJsonArray> MCPTools::browserStatuses(QList<BrowserTab> tabs, QString filter) {
    QJsonArray statuses;
    for (const BrowserDefinition& browser : matchingBrowsers(filter)) {
        const bool running = isRunning(browser);
        if (filter.isEmpty() && !running)
            continue;
        AutomationPermissionStatus automation = AutomationPermissionStatus::unknown;
        if (running) {
            QCoro::Task<AutomationPermissionStatus> asking =
                automation_.determinePermissionStatus(*browser.bundleId, false);
            automation = co_await asking;
        }
        const auto count = std::count_if(tabs.begin(), tabs.end(), [&browser](const BrowserTab& t) {
            return t.providerId == browser.id;
        });
        statuses.append(QJsonObject{
            {"name", browser.name},
            {"bundleId", browser.bundleId ? QJsonValue(*browser.bundleId) : QJsonValue()},
            {"running", running},
            {"automation", automationPermissionStatusName(automation)},
            {"tabs", qint64(count)}});
    }
    co_return statuses;
}

QCoro::Task<std::optional<QString>> MCPTools::emptyResultHint(QString filter) {
    const QList<BrowserDefinition> matching = matchingBrowsers(filter);
    if (matching.isEmpty())
        co_return QStringLiteral("Unknown browser filter");
    bool anyRunning = false;
    for (const BrowserDefinition& browser : matching) {
        if (!isRunning(browser))
            continue;
        anyRunning = true;
        QCoro::Task<AutomationPermissionStatus> asking =
            automation_.determinePermissionStatus(*browser.bundleId, false);
        const AutomationPermissionStatus status = co_await asking;
        const AutomationNote note = automation_.note(*browser.bundleId);
        if (status == AutomationPermissionStatus::denied)
            co_return accessDeniedHint(browser, note.reason);
        if (note.askingUser)
            co_return askingHint(browser);
    }
    if (anyRunning)
        co_return std::nullopt;
    if (filter.isEmpty())
        co_return QStringLiteral("No supported browsers running");
    const BrowserDefinition& named = matching.first();
    if (named.bundleId && !workspace_.isAvailable(*named.bundleId))
        co_return named.name + QStringLiteral(" is not available on Linux");
    co_return named.name + QStringLiteral(" is not running");
}

QJsonObject MCPTools::tabObject(const BrowserTab& tab) const {
    QJsonValue bundleId;
    if (const BrowserProvider* provider = tabs_.provider(tab.providerId)) {
        if (provider->definition().bundleId)
            bundleId = *provider->definition().bundleId;
    }
    const QJsonValue windowId = tab.windowIdString && !tab.windowIdString->isEmpty()
                                    ? QJsonValue(*tab.windowIdString)
                                    : QJsonValue(tab.windowId);
    // keys in sorted order: each insert then lands at the end instead of moving the others
    QJsonObject object;
    object.insert(QLatin1String("browser"), tab.browserName);
    object.insert(QLatin1String("bundleId"), bundleId);
    object.insert(QLatin1String("id"), tab.id);
    object.insert(QLatin1String("nativeTabId"),
                  tab.nativeTabId ? QJsonValue(*tab.nativeTabId) : QJsonValue());
    object.insert(QLatin1String("tabIndex"), tab.tabIndex);
    object.insert(QLatin1String("title"), tab.title);
    object.insert(QLatin1String("url"), tab.url);
    object.insert(QLatin1String("windowId"), windowId);
    object.insert(QLatin1String("windowIndex"), tab.windowIndex);
    return object;
}

void MCPTools::writeTabObject(JsonWriter& writer, const BrowserTab& tab) const {
    const BrowserProvider* provider = tabs_.provider(tab.providerId);
    // keys in sorted order, as QJsonObject keeps them
    writer.beginObject();
    writer.key(QLatin1StringView("browser"));
    writer.string(tab.browserName);
    writer.key(QLatin1StringView("bundleId"));
    if (provider && provider->definition().bundleId)
        writer.string(*provider->definition().bundleId);
    else
        writer.null();
    writer.key(QLatin1StringView("id"));
    writer.string(tab.id);
    writer.key(QLatin1StringView("nativeTabId"));
    if (tab.nativeTabId)
        writer.string(*tab.nativeTabId);
    else
        writer.null();
    writer.key(QLatin1StringView("tabIndex"));
    writer.number(tab.tabIndex);
    writer.key(QLatin1StringView("title"));
    writer.string(tab.title);
    writer.key(QLatin1StringView("url"));
    writer.string(tab.url);
    writer.key(QLatin1StringView("windowId"));
    if (tab.windowIdString && !tab.windowIdString->isEmpty())
        writer.string(*tab.windowIdString);
    else
        writer.number(tab.windowId);
    writer.key(QLatin1StringView("windowIndex"));
    writer.number(tab.windowIndex);
    writer.endObject();
}

QString MCPTools::accessDeniedHint(const BrowserDefinition& browser, const QString& reason) {
    // what stands in the way when it is not remote debugging (the user declined, another
    // client holds the browser's only session): never the port advice then
    if (!reason.isEmpty()) {
        return QStringLiteral("Browser %1 is running but Automation permission is denied \u2014 %2")
            .arg(browser.name, reason);
    }
    // on Linux access is given from the browser's side: a Chromium-family browser's own
    // remote-debugging page, or a Firefox-family browser started with a debugging port
    if (browser.engine == BrowserEngine::firefox) {
        return QStringLiteral("Browser %1 is running but Automation permission is denied \u2014 "
                              "quit %1 and start it with --remote-debugging-port=0 (Orvane's "
                              "Settings \u2192 Browsers shows the command)")
            .arg(browser.name);
    }
    return QStringLiteral("Browser %1 is running but Automation permission is denied \u2014 open "
                          "chrome://inspect/#remote-debugging in %1 and allow Orvane's connection")
        .arg(browser.name);
}

QString MCPTools::askingHint(const BrowserDefinition& browser) {
    return QStringLiteral("%1 is asking whether to allow Orvane: answer its dialog")
        .arg(browser.name);
}

MCPToolResult MCPTools::successResult(const QJsonObject& structured) {
    // QJsonObject keeps its keys sorted and Qt never escapes "/", so equal objects give equal text
    return MCPToolResult::success(structured);
}

MCPToolResult MCPTools::errorResult(const QString& code, const QString& message) {
    return MCPToolResult::error(code, message);
}
