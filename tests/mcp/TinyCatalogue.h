#pragma once

#include "TestGate.h"

#include "Orvane/mcp/MCPToolCatalogue.h"

#include <QList>
#include <QPair>

// Two tools for endpoint tests: "echo" answers its arguments (and a URL, to show how slashes
// are written); "slow" answers once `slowGate` lets it through, so a test that holds the gate
// runs other requests while it waits.
class TinyCatalogue final : public MCPToolCatalogue {
public:
    QJsonArray toolDefinitions() const override;
    QCoro::Task<std::optional<MCPToolResult>> callTool(QString name,
                                                       QJsonObject arguments) override;

    QList<QPair<QString, QJsonObject>> calls; // every call, in order
    TestGate slowGate;
};
