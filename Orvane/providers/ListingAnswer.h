#pragma once

#include <QList>
#include <QStringList>

#include "Orvane/model/BrowserTab.h"

#include <functional>
#include <optional>

// Reading the answers of listing scripts: one tab per line, fields separated by "||".
// Texts a page controls (titles, URLs) could otherwise forge fields or lines, so the scripts
// escape every free-text field: "\" becomes "\\", "|" becomes "\|" and a line feed "\n".
// An unescaped "|" is thus always half of a separator.
namespace ListingAnswer {
// Script lines that escape every item of the list in the variable `fieldTexts`: afterwards
// `fieldTexts` holds the items escaped (the same list when nothing needed it, else possibly a
// new list of texts), so the caller reads the list back from it. They use the variables
// joinedTexts, k, fieldText, escape and textParts, and leave the text item delimiters at "".
QString escapingSource();

// Lines split at line feeds (empty lines dropped), each split at every unescaped "||" (empty
// fields kept), escapes undone.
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
