#pragma once

#include "Orvane/permissions/AutomationManager.h"

#include <QTest>

#include <memory>
#include <optional>

// A published Automation check of a real browser, as the permission screens start it; none when
// one for this browser is running already or it did not finish.
inline std::optional<AutomationPermissionStatus>
publishedCheck(AutomationManager& manager, const QString& bundleId, bool prompt) {
    auto answer = std::make_shared<std::optional<AutomationPermissionStatus>>();
    if (!manager.checkPermission(bundleId, prompt,
                                 [answer](AutomationPermissionStatus s) { *answer = s; }))
        return std::nullopt;
    if (!QTest::qWaitFor([answer] { return answer->has_value(); }, 20000))
        return std::nullopt;
    return *answer;
}
