#pragma once

#include <QNetworkRequest>
#include <QUrl>

#include <chrono>

// The one way our services ask a web address of the user's choosing: http or https only, a
// time limit, and no redirect to a less safe scheme.
class FeedRequest {
public:
    static bool isWebAddress(const QUrl& address);
    static QNetworkRequest make(const QUrl& address, std::chrono::milliseconds timeout);
};
