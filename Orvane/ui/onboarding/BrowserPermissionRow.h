#pragma once

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationPermissionStatus.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

// One installed browser in the permission list: icon, name, status, and "Request" until
// access is granted. A browser Orvane cannot reach yet also says how to let it, with the
// command lines to copy (for the Firefox family also a desktop entry that keeps the port on,
// and what an open port exposes); unless the status's note says what else stands in the way
// (the user declined, another client holds the browser's only session), or that the browser
// is asking its user right now ("Waiting for your answer in <browser>").
class BrowserPermissionRow final : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const BrowserDefinition&)> request;
        std::function<void(const QString&)> copy;
    };

    // `desktopEntry`: where the browser's desktop entry was found (named in the commands).
    BrowserPermissionRow(BrowserDefinition browser, const QIcon& icon, const QString& desktopEntry,
                         Actions actions, QWidget* parent = nullptr);

    const BrowserDefinition& browser() const { return browser_; }
    AutomationPermissionStatus status() const { return status_; }
    void setStatus(AutomationPermissionStatus status, const AutomationNote& note = {});
    QString statusText() const;
    // The note's reason as a sentence under the status (empty when there is none).
    QString detailText() const;

private:
    QWidget* buildHelp(const QString& desktopEntry, const Actions& actions);
    QLayout* commandRow(const QString& command, const QString& name, const Actions& actions);

    BrowserDefinition browser_;
    AutomationPermissionStatus status_ = AutomationPermissionStatus::unknown;
    QLabel* statusLabel_;
    QLabel* detail_;
    QLabel* granted_;
    QPushButton* request_;
    QWidget* help_;
};
