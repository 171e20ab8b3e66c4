#pragma once

#include "Orvane/permissions/AutomationPermissionStatus.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

// What an answer means beyond its status, for the user: the browser is asking them now (its
// question is open: the status is unknown until they answer), or why access is denied when the
// usual advice (turn remote debugging on) would be wrong.
struct AutomationNote {
    bool askingUser = false;
    QString reason; // a clause for the user ("another remote client holds Firefox's only
                    // session: close it, or restart Firefox"); empty: nothing to add

    bool operator==(const AutomationNote&) const = default;
};

// The system's answer to "may Orvane drive this browser by script?". On Linux a browser is
// driven over its remote-debugging endpoint, so the answer is whether that connection opens.
class AutomationAccess {
public:
    virtual ~AutomationAccess() = default;

    // `prompt`: the browser may ask the user (opening a connection to a browser whose remote
    // debugging was turned on from its settings makes it ask); the answer is what it decided,
    // and a prompt may wait for it.
    virtual QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) = 0;
    // The note of the last answer about this browser (main thread).
    virtual AutomationNote note(const QString& bundleId) const {
        Q_UNUSED(bundleId);
        return {};
    }

    // The process-wide access. Until the application installs the one over its browsers'
    // connections (BrowserAutomationAccess), every browser reads as unknown.
    static std::shared_ptr<AutomationAccess> shared();
    static void setShared(std::shared_ptr<AutomationAccess> access);
    // Asks whichever access is installed at the time of each question, so a manager created
    // before the application installed its own still asks the right one.
    static std::shared_ptr<AutomationAccess> installed();
};
