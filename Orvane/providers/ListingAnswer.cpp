#include "Orvane/providers/ListingAnswer.h"

#include <limits>

namespace ListingAnswer {

QList<QStringList> lines(const QString& answer) {
    QList<QStringList> result;
    const QStringList rawLines = answer.split(u'\n', Qt::SkipEmptyParts);
    result.reserve(rawLines.size());
    for (const QString& line : rawLines)
        result.append(line.split(QLatin1String("||")));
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
