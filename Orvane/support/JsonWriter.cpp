#include "Orvane/support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace {
constexpr char hexDigits[] = "0123456789abcdef";

// Writes "\\u" and four lower-case hex digits of `unit` at `p`; returns the end.
char* writeUnicodeEscape(char* p, char16_t unit) {
    *p++ = '\\';
    *p++ = 'u';
    *p++ = hexDigits[(unit >> 12) & 0xf];
    *p++ = hexDigits[(unit >> 8) & 0xf];
    *p++ = hexDigits[(unit >> 4) & 0xf];
    *p++ = hexDigits[unit & 0xf];
    return p;
}

// The escape of an ASCII character, or none when it is written as it is.
const char* shortEscape(char16_t c) {
    switch (c) {
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    case u'\b':
        return "\\b";
    case u'\f':
        return "\\f";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    case u'\t':
        return "\\t";
    default:
        return nullptr;
    }
}

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Writes the ASCII character `c` as a JSON string holds it; returns the end.
char* writeAscii(char* p, unsigned char c) {
    if (!needsEscape(c)) {
        *p++ = char(c);
    } else if (const char* escape = shortEscape(c)) {
        *p++ = escape[0];
        *p++ = escape[1];
    } else {
        p = writeUnicodeEscape(p, c);
    }
    return p;
}

// The longest a character may grow to in a JSON string: \u00xx for one byte or unit.
constexpr qsizetype longestEscape = 6;

// Gives `out` room for `most` more bytes and returns where they go; finish() cuts off the rest.
char* makeRoom(QByteArray& out, qsizetype most) {
    const qsizetype used = out.size();
    out.resize(used + most);
    return out.data() + used;
}

void finish(QByteArray& out, const char* end) {
    out.resize(end - out.constData());
}
} // namespace

void JsonWriter::appendString(QByteArray& out, QStringView text) {
    // written through a pointer into room made once: one check per string, not per byte
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    char* p = makeRoom(out, count * longestEscape + 2);
    *p++ = '"';
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            p = writeAscii(p, uchar(u));
        } else if (u < 0x800) {
            *p++ = char(0xc0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && i + 1 < count &&
                   QChar::isLowSurrogate(units[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(u, units[++i]);
            *p++ = char(0xf0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3f));
            *p++ = char(0x80 | ((code >> 6) & 0x3f));
            *p++ = char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            p = writeUnicodeEscape(p,
                                   u); // a lone half of a pair is no character: Qt writes its code
        } else {
            *p++ = char(0xe0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
            *p++ = char(0x80 | (u & 0x3f));
        }
    }
    *p++ = '"';
    finish(out, p);
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            out_.append(',');
        first_.back() = false;
    }
}

void JsonWriter::beginObject() {
    separate();
    out_.append('{');
    first_.push_back(true);
}

void JsonWriter::endObject() {
    first_.pop_back();
    out_.append('}');
}

void JsonWriter::beginArray() {
    separate();
    out_.append('[');
    first_.push_back(true);
}

void JsonWriter::endArray() {
    first_.pop_back();
    out_.append(']');
}

void JsonWriter::key(QLatin1StringView name) {
    separate();
    out_.append('"');
    out_.append(name.data(), name.size()); // keys are ours: plain ASCII
    out_.append("\":");
    afterKey_ = true;
}

void JsonWriter::string(QStringView text) {
    separate();
    appendString(out_, text);
}

void JsonWriter::number(qint64 number) {
    separate();
    out_.append(QByteArray::number(number));
}

void JsonWriter::boolean(bool flag) {
    separate();
    out_.append(flag ? "true" : "false");
}

void JsonWriter::null() {
    separate();
    out_.append("null");
}

void JsonWriter::json(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        null();
        return;
    case QJsonValue::Bool:
        boolean(value.toBool());
        return;
    case QJsonValue::String:
        string(value.toString());
        return;
    case QJsonValue::Object:
        raw(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        return;
    case QJsonValue::Array:
        raw(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        return;
    case QJsonValue::Double:
    case QJsonValue::Undefined:
        break;
    }
    // a number as Qt writes it (integers plainly, others shortest): through a one-item array
    QByteArray written = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    raw(QByteArrayView(written).sliced(1, written.size() - 2));
}

void JsonWriter::raw(QByteArrayView json) {
    separate();
    out_.append(json);
}

void JsonWriter::stringOfUtf8(QByteArrayView utf8) {
    separate();
    // the exact size first: the text may be a whole answer, too large to make room for 6 times
    static const std::array<uchar, 256> escapedLength = [] {
        std::array<uchar, 256> lengths{};
        for (int c = 0; c < 256; ++c)
            lengths[c] = !needsEscape(uchar(c)) ? 1 : shortEscape(char16_t(c)) ? 2 : longestEscape;
        return lengths;
    }();
    qsizetype size = 2;
    for (const char c : utf8)
        size += escapedLength[uchar(c)];
    char* p = makeRoom(out_, size);
    *p++ = '"';
    for (const char c : utf8) // bytes of other characters are the same in the string
        p = escapedLength[uchar(c)] == 1 ? (*p = c, p + 1) : writeAscii(p, uchar(c));
    *p++ = '"';
    finish(out_, p);
}
