#pragma once

#include <QHash>
#include <QString>

// Builds a script from fixed text of our own with named holes "$(name)" filled only with
// AppleScript literals: texts become string literals (backslashes doubled, quotes escaped,
// enclosed in quotes) and numbers decimal integers. No value from a browser or a tab record
// can therefore change what a script does.
class ScriptTemplate {
public:
    explicit ScriptTemplate(QString source)
        : source_(std::move(source)) {}

    ScriptTemplate& text(const QString& hole, const QString& value);
    ScriptTemplate& integer(const QString& hole, qint64 value);

    // The finished script. Every hole must have been filled exactly once.
    QString render() const;

    // "a\"b" for a"b: the string literal that reads back as exactly `value`.
    static QString stringLiteral(const QString& value);

private:
    QString source_;
    QHash<QString, QString> values_;
};
