#pragma once

#include <QMetaType>
#include <QString>

// What a browser lets Orvane do by script: granted, denied, or not known (not running, not
// asked, or the answer could not be read).
enum class AutomationPermissionStatus { granted, denied, unknown };

// The case name: "granted", "denied" or "unknown".
QString automationPermissionStatusName(AutomationPermissionStatus status);

Q_DECLARE_METATYPE(AutomationPermissionStatus)
