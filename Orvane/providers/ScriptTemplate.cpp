#include "Orvane/providers/ScriptTemplate.h"

ScriptTemplate& ScriptTemplate::text(const QString& hole, const QString& value) {
    Q_ASSERT(!values_.contains(hole));
    values_.insert(hole, stringLiteral(value));
    return *this;
}

ScriptTemplate& ScriptTemplate::integer(const QString& hole, qint64 value) {
    Q_ASSERT(!values_.contains(hole));
    values_.insert(hole, QString::number(value));
    return *this;
}

QString ScriptTemplate::render() const {
    QString script;
    script.reserve(source_.size() + 64);
    qsizetype position = 0;
    for (;;) {
        const qsizetype open = source_.indexOf(QLatin1String("$("), position);
        if (open < 0)
            break;
        const qsizetype close = source_.indexOf(u')', open + 2);
        Q_ASSERT_X(close > open, "ScriptTemplate", "unterminated hole");
        const QString hole = source_.mid(open + 2, close - open - 2);
        Q_ASSERT_X(values_.contains(hole), "ScriptTemplate", qPrintable(hole));
        script += QStringView(source_).mid(position, open - position);
        script += values_.value(hole);
        position = close + 1;
    }
    script += QStringView(source_).mid(position);
    return script;
}

QString ScriptTemplate::stringLiteral(const QString& value) {
    QString escaped = value;
    escaped.replace(u'\\', QLatin1String("\\\\"));
    escaped.replace(u'"', QLatin1String("\\\""));
    return u'"' + escaped + u'"';
}
