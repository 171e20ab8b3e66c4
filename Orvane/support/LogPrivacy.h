#pragma once

#include <QString>

// Text that may carry user data (script errors, page titles) is logged as "<private>" unless the
// category "com.orvane.private" is enabled at debug level, e.g. while developing:
// QT_LOGGING_RULES="com.orvane.private.debug=true".
QString privateText(const QString& text);
