#include "Orvane/permissions/AutomationPermissionStatus.h"

QString automationPermissionStatusName(AutomationPermissionStatus status) {
    switch (status) {
    case AutomationPermissionStatus::granted:
        return QStringLiteral("granted");
    case AutomationPermissionStatus::denied:
        return QStringLiteral("denied");
    case AutomationPermissionStatus::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}
