#pragma once

#include <QList>
#include <QString>

#include <optional>

// The engine family of a browser; it decides which provider serves it.
enum class BrowserEngine { safari, chromium, arc, firefox };

QString toText(BrowserEngine engine);
// Exactly "safari", "chromium", "arc" or "firefox" (case-sensitive); anything else is none.
std::optional<BrowserEngine> browserEngineFromText(const QString& text);
const QList<BrowserEngine>& allBrowserEngines();
