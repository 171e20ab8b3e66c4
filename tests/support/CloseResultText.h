#pragma once

#include "Orvane/providers/TabCloseResult.h"

#include <QByteArray>
#include <QString>

// How QCOMPARE shows a close outcome: "closed(nativeId)", "failed("…")", "tabMoved".
inline char* toString(const TabCloseResult& result) {
    QString text = toText(result.kind());
    if (result.verification())
        text += u'(' + toText(*result.verification()) + u')';
    if (result.kind() == TabCloseResult::Kind::failed)
        text += QStringLiteral("(\"%1\")").arg(result.message());
    return qstrdup(text.toUtf8().constData());
}
