#include "Orvane/support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr char hexDigits[] = "0123456789abcdef";

void appendEscape(QByteArray& out, char16_t unit) {
    const char escape[] = {'\\',
                           'u',
                           hexDigits[(unit >> 12) & 0xf],
                           hexDigits[(unit >> 8) & 0xf],
                           hexDigits[(unit >> 4) & 0xf],
                           hexDigits[unit & 0xf]};
    out.append(escape, sizeof escape);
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
} // namespace

void JsonWriter::appendString(QByteArray& out, QStringView text) {
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            if (!needsEscape(uchar(u))) {
                out.append(char(u));
            } else if (const char* escape = shortEscape(u)) {
                out.append(escape);
            } else {
                appendEscape(out, u);
            }
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < count &&
                   QChar::isLowSurrogate(units[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(u, units[++i]);
            out.append(char(0xf0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3f)));
            out.append(char(0x80 | ((code >> 6) & 0x3f)));
            out.append(char(0x80 | (code & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            appendEscape(out, u); // a lone half of a pair is no character: Qt writes its code
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
    out.append('"');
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
    out_.reserve(out_.size() + utf8.size() + utf8.size() / 8 + 2);
    out_.append('"');
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (!needsEscape(c))
            continue; // bytes of other characters are the same in the string
        out_.append(utf8.sliced(plainFrom, i - plainFrom));
        if (const char* escape = shortEscape(c))
            out_.append(escape);
        else
            appendEscape(out_, c);
        plainFrom = i + 1;
    }
    out_.append(utf8.sliced(plainFrom));
    out_.append('"');
}
