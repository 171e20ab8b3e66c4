#pragma once

#include <QList>
#include <QStringList>

#include "Orvane/model/BrowserTab.h"

#include <functional>
#include <optional>

// Reading the answers of listing scripts: one tab per line, fields separated by "||".
namespace ListingAnswer {
// Lines split at line feeds (empty lines dropped), each split at every "||" (empty fields kept).
QList<QStringList> lines(const QString& answer);

// An optional "+" or "-", at least one ASCII digit, nothing else, within 64 bits; else none.
std::optional<qint64> strictInteger(const QString& field);
// strictInteger, or 0 for an empty or malformed field.
qint64 integer(const QString& field);

// The Chromium and WebKit answers: "NOT_RUNNING" is no tab; every line of five or more fields
// is one tab, read by `tabFromLine`, in line order.
QList<BrowserTab> tabs(const QString& answer,
                       const std::function<BrowserTab(const QStringList&)>& tabFromLine);
} // namespace ListingAnswer
