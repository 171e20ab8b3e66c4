#include "Orvane/providers/ListingAnswer.h"

#include <limits>

namespace ListingAnswer {

QString escapingSource() {
    // The texts are looked at together, joined at line feeds: when splitting that at line feeds,
    // backslashes and bars gives back as many texts, nothing needs escaping. Without a line feed
    // in any text they are escaped at once and split at the line feeds again; else one by one.
    return QStringLiteral(R"AS(
set AppleScript's text item delimiters to linefeed
set joinedTexts to fieldTexts as text
set AppleScript's text item delimiters to {linefeed, "\\", "|"}
if (count of text items of joinedTexts) ≠ (count of fieldTexts) then
	set AppleScript's text item delimiters to linefeed
	if (count of text items of joinedTexts) = (count of fieldTexts) then
		repeat with escape in {{"\\", "\\\\"}, {"|", "\\|"}}
			set AppleScript's text item delimiters to item 1 of escape
			set textParts to text items of joinedTexts
			set AppleScript's text item delimiters to item 2 of escape
			set joinedTexts to textParts as text
		end repeat
		set AppleScript's text item delimiters to linefeed
		set fieldTexts to text items of joinedTexts
	else
		repeat with k from 1 to (count of fieldTexts)
			set fieldText to (item k of fieldTexts) as text
			repeat with escape in {{"\\", "\\\\"}, {"|", "\\|"}, {linefeed, "\\n"}}
				set AppleScript's text item delimiters to item 1 of escape
				set textParts to text items of fieldText
				set AppleScript's text item delimiters to item 2 of escape
				set fieldText to textParts as text
			end repeat
			set item k of fieldTexts to fieldText
		end repeat
	end if
end if
set AppleScript's text item delimiters to ""
)AS");
}

namespace {
QStringList fieldsOf(QStringView line) {
    QStringList fields;
    fields.reserve(6);
    if (!line.contains(u'\\')) {
        qsizetype start = 0;
        for (qsizetype bars; (bars = line.indexOf(u"||", start)) >= 0; start = bars + 2)
            fields << line.mid(start, bars - start).toString();
        fields << line.mid(start).toString();
        return fields;
    }
    QString field;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < line.size()) {
            const QChar escaped = line[++i];
            field += escaped == u'n' ? QChar(u'\n') : escaped;
        } else if (c == u'|' && i + 1 < line.size() && line[i + 1] == u'|') {
            fields << field;
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}
} // namespace

QList<QStringList> lines(const QString& answer) {
    // read in place: only the fields are made into texts of their own
    QList<QStringList> result;
    result.reserve(answer.count(u'\n') + 1);
    const QStringView text(answer);
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end > start)
            result.append(fieldsOf(text.mid(start, end - start)));
        start = end + 1;
    }
    return result;
}

std::optional<qint64> strictInteger(const QString& field) {
    qsizetype position = 0;
    bool negative = false;
    if (!field.isEmpty() && (field[0] == u'+' || field[0] == u'-')) {
        negative = field[0] == u'-';
        position = 1;
    }
    if (position == field.size())
        return std::nullopt;
    // accumulate as a negative number so that the most negative 64-bit value fits
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; position < field.size(); ++position) {
        const char16_t c = field[position].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

qint64 integer(const QString& field) {
    return strictInteger(field).value_or(0);
}

QList<BrowserTab> tabs(const QString& answer,
                       const std::function<BrowserTab(const QStringList&)>& tabFromLine) {
    QList<BrowserTab> result;
    if (answer == QLatin1String("NOT_RUNNING"))
        return result;
    for (const QStringList& fields : lines(answer)) {
        if (fields.size() >= 5)
            result.append(tabFromLine(fields));
    }
    return result;
}

} // namespace ListingAnswer
