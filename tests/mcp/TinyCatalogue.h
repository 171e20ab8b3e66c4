#pragma once

#include "Orvane/mcp/MCPToolCatalogue.h"

#include <QList>
#include <QPair>

// Two tools for endpoint tests: "echo" answers its arguments (and a URL, to show how slashes
// are written); "slow" answers after a short pause, so other requests run meanwhile.
class TinyCatalogue final : public MCPToolCatalogue {
public:
    QJsonArray toolDefinitions() const override;
    QCoro::Task<std::optional<QJsonObject>> callTool(QString name, QJsonObject arguments) override;

    QList<QPair<QString, QJsonObject>> calls; // every call, in order
};
