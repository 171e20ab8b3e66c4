#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (logout), SIGHUP (the terminal Orvane was started from closed) and SIGINT end the
// application the orderly way (browser sessions ended, the MCP server stopped, windows and menus
// closed before the application object goes) instead of killing it mid-step, also while a menu
// or dialog is open: the handler only writes a byte to a socket pair whose other end the event
// loop watches, and terminationRequested() is emitted from there.
class UnixSignals final : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};
