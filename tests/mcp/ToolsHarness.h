#pragma once

#include "InMemoryWorld.h"
#include "RecordingAnalytics.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPTools.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QHash>
#include <QJsonObject>

#include <memory>

// Answers what each browser was set to allow (granted unless told otherwise), with its note.
class SettableAutomationAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool) override {
        ++queries;
        co_return answers.value(bundleId, AutomationPermissionStatus::granted);
    }
    AutomationNote note(const QString& bundleId) const override { return notes.value(bundleId); }
    QHash<QString, AutomationPermissionStatus> answers;
    QHash<QString, AutomationNote> notes;
    int queries = 0;
};

// The whole MCP path over real TCP: endpoint and listener on 127.0.0.1, the tools, the tab
// manager with the catalogue's providers, and browsers in memory scripted for real.
class ToolsHarness {
public:
    explicit ToolsHarness(const QByteArray& fixtureJson);
    ~ToolsHarness();

    // "tools/call" over TCP; the tool result, or the JSON-RPC error object as {"rpcError": …}.
    QJsonObject call(const QString& name, const QJsonObject& arguments = {});
    // The raw request text of such a call (to send without waiting for the answer).
    static QByteArray callRequest(const QString& name, const QJsonObject& arguments);

    quint16 port() const { return port_; }

    InMemoryWorld world;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingAnalytics> recorder = std::make_shared<RecordingAnalytics>();
    Analytics analytics{recorder};
    std::shared_ptr<SettableAutomationAccess> access = std::make_shared<SettableAutomationAccess>();
    std::unique_ptr<BrowserTabsManager> manager;
    std::unique_ptr<AutomationManager> automation;
    std::unique_ptr<MCPTools> tools;
    std::unique_ptr<MCPTokenStore> tokens;
    std::unique_ptr<MCPEndpoint> endpoint;
    std::unique_ptr<MCPHTTPServer> server;

    static const QString token;

private:
    quint16 port_ = 0;
};

// The structured part of a tool result.
inline QJsonObject structured(const QJsonObject& result) {
    return result.value("structuredContent").toObject();
}
inline QString errorCode(const QJsonObject& result) {
    return structured(result).value("error").toObject().value("code").toString();
}
inline QString errorMessage(const QJsonObject& result) {
    return structured(result).value("error").toObject().value("message").toString();
}
