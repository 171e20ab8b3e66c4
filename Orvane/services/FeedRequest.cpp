#include "Orvane/services/FeedRequest.h"

bool FeedRequest::isWebAddress(const QUrl& address) {
    return address.isValid() && (address.scheme() == QLatin1String("https") ||
                                 address.scheme() == QLatin1String("http"));
}

QNetworkRequest FeedRequest::make(const QUrl& address, std::chrono::milliseconds timeout) {
    QNetworkRequest request(address);
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}
