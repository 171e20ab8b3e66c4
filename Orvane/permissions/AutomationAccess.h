#pragma once

#include "Orvane/permissions/AutomationPermissionStatus.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

// The system's answer to "may Orvane drive this browser by script?". On Linux a browser is
// driven over its remote-debugging endpoint, so the answer is whether that connection opens.
class AutomationAccess {
public:
    virtual ~AutomationAccess() = default;

    // `prompt`: the browser may ask the user (opening a connection to a browser whose remote
    // debugging was turned on from its settings makes it ask); the answer is what it decided.
    virtual QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) = 0;

    // The process-wide access. Until the application installs the one over its browsers'
    // connections (BrowserAutomationAccess), every browser reads as unknown.
    static std::shared_ptr<AutomationAccess> shared();
    static void setShared(std::shared_ptr<AutomationAccess> access);
    // Asks whichever access is installed at the time of each question, so a manager created
    // before the application installed its own still asks the right one.
    static std::shared_ptr<AutomationAccess> installed();
};
