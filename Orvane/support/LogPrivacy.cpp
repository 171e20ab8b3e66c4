#include "Orvane/support/LogPrivacy.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcPrivate, "com.orvane.private", QtInfoMsg)
}

QString privateText(const QString& text) {
    return lcPrivate().isDebugEnabled() ? text : QStringLiteral("<private>");
}
