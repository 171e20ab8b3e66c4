#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QStringView>

#include <vector>

// Writes compact JSON straight into a byte buffer, byte for byte as QJsonDocument::Compact
// writes the same values: no blanks, "/" never escaped, control characters as \b \f \n \r \t or
// \u00xx (lower case), a lone surrogate as \udxxx, everything else as UTF-8; integers in plain
// decimal. Keys are written in the order given: callers give them sorted, as QJsonObject keeps
// them. It exists so a large answer (a thousand tabs) is written once, without building a tree
// of QJsonObjects and serialising it.
class JsonWriter {
public:
    explicit JsonWriter(QByteArray& out)
        : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; then exactly one value.
    void key(QLatin1StringView name);

    void string(QStringView text);
    void number(qint64 number);
    void boolean(bool flag);
    void null();
    // Any value (a nested object or array goes through QJsonDocument: for small parts only).
    void json(const QJsonValue& value);
    // A value already written as compact JSON.
    void raw(QByteArrayView json);
    // A value that is the JSON string of `utf8`, text that is valid UTF-8 (such as JSON that
    // this writer wrote), escaped as QJsonDocument escapes the same text.
    void stringOfUtf8(QByteArrayView utf8);

    // The JSON string of `text`, quotes included.
    static void appendString(QByteArray& out, QStringView text);

private:
    void separate(); // a comma between the values of an array or the members of an object

    QByteArray& out_;
    std::vector<bool> first_; // per open container: nothing written in it yet
    bool afterKey_ = false;
};
