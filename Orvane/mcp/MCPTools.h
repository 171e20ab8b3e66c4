#pragma once

#include "Orvane/mcp/MCPToolCatalogue.h"
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/model/BrowserTab.h"

#include <QList>

#include <memory>

class Analytics;
class JsonWriter;
class AutomationManager;
class BrowserTabsManager;
class Clock;
class Workspace;

// A tool argument of the wrong kind; becomes an "invalid_arguments" result and never leaves the
// tools.
struct MCPToolArgumentError {
    QString message;
};

// The four tools agents reach through the MCP endpoint: list_tabs, search_tabs, activate_tab,
// close_tab, over the same tab manager as the panel. Every answer is a tool result whose
// "structuredContent" is mirrored as sorted compact JSON text; failures are results with
// "isError" true and a stable code. All calls share one rate limit. Main thread only.
//
// Coroutine hazard: handlers read the manager's lists again after every suspension.
class MCPTools final : public MCPToolCatalogue {
public:
    static constexpr double rateLimitWindow = 10.0; // seconds
    static constexpr int rateLimitMaxCalls = 30;

    MCPTools(BrowserTabsManager& tabs, AutomationManager& automation, const Workspace& workspace,
             Analytics& analytics, std::shared_ptr<Clock> clock);
    ~MCPTools() override;

    static MCPTools& shared();

    QJsonArray toolDefinitions() const override;
    QCoro::Task<std::optional<MCPToolResult>> callTool(QString name,
                                                       QJsonObject arguments) override;

    QCoro::Task<MCPToolResult> listTabs(QJsonObject arguments);
    QCoro::Task<MCPToolResult> searchTabs(QJsonObject arguments);
    QCoro::Task<MCPToolResult> activateTabTool(QJsonObject arguments);
    QCoro::Task<MCPToolResult> closeTabTool(QJsonObject arguments);

    // The arguments a tool takes, read from its input schema's "properties" (sorted).
    static QStringList declaredArguments(const QString& toolName);
    // The "invalid_arguments" message for arguments the tool's schema does not declare, e.g.
    // "Unknown argument `query`; list_tabs takes `browser` and `limit`"; none when all are known.
    static std::optional<QString> unknownArgumentsMessage(const QString& toolName,
                                                          const QJsonObject& arguments);

    // Absent or null: none. Throws MCPToolArgumentError for anything but a text.
    static std::optional<QString> stringArgument(const QString& key, const QJsonObject& arguments);
    // Absent or null: `defaultLimit`. Throws MCPToolArgumentError unless an integer in 1…1000.
    static int limitArgument(const QJsonObject& arguments, int defaultLimit);
    // Catalogue browsers whose name, process name or bundle id equals the filter, letter case
    // ignored; all of them for an empty filter.
    static QList<BrowserDefinition> matchingBrowsers(const QString& filter);
    bool tabMatchesBrowserFilter(const BrowserTab& tab, const QString& filter) const;
    QCoro::Task<QJsonArray> browserStatuses(QList<BrowserTab> tabs, QString filter);
    // Why an answer may be empty, or none.
    QCoro::Task<std::optional<QString>> emptyResultHint(QString filter);
    // The hint for a running browser that denies access: how its user gives it, or `reason`,
    // what else stands in the way (the note of its status), when there is one.
    static QString accessDeniedHint(const BrowserDefinition& browser, const QString& reason = {});
    // The hint for a browser that asks its user whether to allow Orvane.
    static QString askingHint(const BrowserDefinition& browser);
    QJsonObject tabObject(const BrowserTab& tab) const;
    // The tab object written straight into `writer`, byte for byte as tabObject would be.
    void writeTabObject(JsonWriter& writer, const BrowserTab& tab) const;

    static MCPToolResult successResult(const QJsonObject& structured);
    static MCPToolResult errorResult(const QString& code, const QString& message);

    // Times of the calls inside the current rate-limit window.
    const QList<double>& recentToolCalls() const { return recentToolCalls_; }

private:
    // The tabs of one browser filter (and search text) up to the limit, as tab objects.
    struct Selection {
        QList<const BrowserTab*> page; // into the list selected from
        qsizetype total = 0;           // every match, beyond the limit too
        bool browserHasTabs = false;   // a tab passed the browser filter
    };
    Selection select(const QList<BrowserTab>& all, const QString& filter, int limit,
                     const QString& query) const;
    // "returned", "tabs", "total" and "truncated" of a listing answer, in key order.
    void writePage(JsonWriter& writer, const Selection& selection) const;
    static const QJsonArray& definitions();
    bool admitCall();
    bool isRunning(const BrowserDefinition& browser) const;

    BrowserTabsManager& tabs_;
    AutomationManager& automation_;
    const Workspace& workspace_;
    Analytics& analytics_;
    std::shared_ptr<Clock> clock_;
    QList<double> recentToolCalls_;
};
