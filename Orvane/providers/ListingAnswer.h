#pragma once

#include <QList>
#include <QStringList>

#include <optional>

// Reading the answers of listing scripts: one tab per line, fields separated by "||".
namespace ListingAnswer {
// Lines split at line feeds (empty lines dropped), each split at every "||" (empty fields kept).
QList<QStringList> lines(const QString& answer);

// An optional "+" or "-", at least one ASCII digit, nothing else, within 64 bits; else none.
std::optional<qint64> strictInteger(const QString& field);
// strictInteger, or 0 for an empty or malformed field.
qint64 integer(const QString& field);
} // namespace ListingAnswer
