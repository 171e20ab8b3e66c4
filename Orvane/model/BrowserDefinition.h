#pragma once

#include "Orvane/model/BrowserEngine.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class Workspace;

// One supported browser. Its id is new at every launch and never stored.
struct BrowserDefinition {
    QUuid id;
    QString name;        // short display name, copied into every tab's browserName
    QString processName; // the name scripts use: tell application "<processName>"
    std::optional<QString> bundleId;
    BrowserEngine engine = BrowserEngine::chromium;

    // The installed application's icon, or none when the browser is not installed.
    std::optional<QIcon> appIcon(const Workspace& workspace) const;
    std::optional<QIcon> appIcon() const;

    // The supported browsers in their fixed order (the Firefox family last); built once per
    // process.
    static const QList<BrowserDefinition>& supportedBrowsers();
    // The supported browser with this bundle identifier, or none.
    static const BrowserDefinition* withBundleId(const QString& bundleId);

    friend bool operator==(const BrowserDefinition&, const BrowserDefinition&) = default;
};

size_t qHash(const BrowserDefinition& definition, size_t seed = 0);

// The canonical text of an id: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
QString canonicalUuidText(const QUuid& id);
