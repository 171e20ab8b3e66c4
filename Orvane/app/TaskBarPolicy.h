#pragma once

#include <QObject>

// Whether Orvane's windows (settings, permission, About) appear in the task bar: the Linux
// meaning of showing the application's icon in the Dock. The panel never does.
class TaskBarPolicy final : public QObject {
    Q_OBJECT
public:
    explicit TaskBarPolicy(QObject* parent = nullptr);
    // regular: in the task bar; accessory: tray only.
    void setActivationPolicy(bool regular);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool regular_ = true;
};
