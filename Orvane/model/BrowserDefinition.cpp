#include "Orvane/model/BrowserDefinition.h"

#include "Orvane/platform/Workspace.h"

#include <QHashFunctions>

namespace {
BrowserDefinition row(const char* name, const char* processName, const char* bundleId,
                      BrowserEngine engine) {
    return BrowserDefinition{QUuid::createUuid(), QString::fromUtf8(name),
                             QString::fromUtf8(processName), QString::fromUtf8(bundleId), engine};
}
} // namespace

const QList<BrowserDefinition>& BrowserDefinition::supportedBrowsers() {
    using enum BrowserEngine;
    static const QList<BrowserDefinition> catalogue{
        row("Safari", "Safari", "com.apple.Safari", safari),
        row("Chrome", "Google Chrome", "com.google.Chrome", chromium),
        row("Chrome Canary", "Google Chrome Canary", "com.google.Chrome.canary", chromium),
        row("Chromium", "Chromium", "org.chromium.Chromium", chromium),
        row("Brave", "Brave Browser", "com.brave.Browser", chromium),
        row("Brave Beta", "Brave Browser Beta", "com.brave.Browser.beta", chromium),
        row("Brave Nightly", "Brave Browser Nightly", "com.brave.Browser.nightly", chromium),
        row("Edge", "Microsoft Edge", "com.microsoft.edgemac", chromium),
        row("Opera", "Opera", "com.operasoftware.Opera", chromium),
        row("Opera GX", "Opera GX", "com.operasoftware.OperaGX", chromium),
        row("Vivaldi", "Vivaldi", "com.vivaldi.Vivaldi", chromium),
        row("Helium", "Helium", "net.imput.helium", chromium),
        row("Orion", "Orion", "com.kagi.kagimacOS", safari),
        row("Arc", "Arc", "company.thebrowser.Browser", arc),
        // appended, so the rows above keep their places
        row("Firefox", "Firefox", "org.mozilla.firefox", firefox),
        row("LibreWolf", "LibreWolf", "io.gitlab.librewolf-community", firefox),
        row("Floorp", "Floorp", "one.ablaze.floorp", firefox),
        row("Waterfox", "Waterfox", "net.waterfox.waterfox", firefox),
        row("Zen", "Zen", "app.zen-browser.zen", firefox),
    };
    return catalogue;
}

const BrowserDefinition* BrowserDefinition::withBundleId(const QString& bundleId) {
    for (const BrowserDefinition& definition : supportedBrowsers()) {
        if (definition.bundleId == bundleId)
            return &definition;
    }
    return nullptr;
}

std::optional<QIcon> BrowserDefinition::appIcon(const Workspace& workspace) const {
    if (!bundleId)
        return std::nullopt;
    const std::optional<QString> location = workspace.urlForApplication(*bundleId);
    if (!location)
        return std::nullopt;
    return workspace.icon(*location);
}

std::optional<QIcon> BrowserDefinition::appIcon() const {
    return appIcon(Workspace::shared());
}

size_t qHash(const BrowserDefinition& definition, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, definition.id);
    seed = combine(seed, definition.name);
    seed = combine(seed, definition.processName);
    if (definition.bundleId) {
        seed = combine(seed, 1);
        seed = combine(seed, *definition.bundleId);
    } else {
        seed = combine(seed, 0);
    }
    return combine(seed, toText(definition.engine));
}

QString canonicalUuidText(const QUuid& id) {
    // a listing asks for one browser's id once per tab: the last text made is kept
    thread_local QUuid lastId;
    thread_local QString lastText;
    if (lastText.isEmpty() || id != lastId) {
        lastText = id.toString(QUuid::WithoutBraces).toUpper();
        lastId = id;
    }
    return lastText;
}
