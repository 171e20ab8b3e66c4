#pragma once

#include "Orvane/mcp/MCPToolResult.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// What the endpoint needs of the tools: their descriptions for "tools/list" and a way to run one.
class MCPToolCatalogue {
public:
    virtual ~MCPToolCatalogue() = default;

    virtual QJsonArray toolDefinitions() const = 0;
    // The tool's result, or none when no tool has that name. Tool failures are results too
    // ("isError" true), never a missing value.
    virtual QCoro::Task<std::optional<MCPToolResult>> callTool(QString name,
                                                               QJsonObject arguments) = 0;
};
