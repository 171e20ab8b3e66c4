#pragma once

// moc cannot parse the coroutine headers this brings when they come first; it needs none
#ifndef Q_MOC_RUN
#include "Orvane/support/InFlightFetches.h"
#endif

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

class QHostAddress;
class QNetworkAccessManager;
class QUrl;
class UserDefaults;

struct FaviconServiceOptions {
    double candidateTimeout = 8.0; // seconds each candidate request may take
};

// What one icon body became, decoded off the main thread.
struct DecodedIcon {
    QImage image;     // at most the pixel size asked for; null when the body is no usable image
    QString namedURL; // a JSON reply's "url" (else "sourceUrl"), when asked for and present
};

// Turns a tab's URL into its site icon: asks the favicon service (when the user set one), then
// the site's own icon files, one candidate after another. Icons are cached per host and pixel
// size, and concurrent requests for one host and size share one fetch. Main thread only.
//
// What a page can make Orvane request is bounded:
// - only http(s) is ever requested: the tab's scheme is checked, candidate URLs are built from
//   the host alone;
// - a JSON reply is read only from the configured favicon service, never from a site's own icon
//   files, and the image it names must be http(s) on a host that is no loopback, link-local or
//   private address (nor "localhost");
// - a redirect may go to the same host, or to such a public host, over http(s) without leaving
//   https: a site's icon cannot send Orvane into the local network. A tab's own host may itself
//   be local (a router page, a dev server): its own icon files are still fetched from it;
// - an IP-address host gets no "www." twin.
// Icons are decoded on a worker thread: the image's size is read first, bodies above
// `maxBodyBytes` and images above `maxImageSide` pixels are refused, and the image is decoded
// straight to at most the pixel size asked for, so only small images are ever kept.
//
// Coroutine hazard: clear() ends every running fetch with none; a fetch that resumes after
// clear() must neither cache its result nor touch the new in-flight entries.
class FaviconService final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype cacheCostLimit = 10 * 1024 * 1024;
    static constexpr qsizetype cacheCountLimit = 512;
    // the cost of an image whose size is unknown
    static constexpr qsizetype fallbackCost = 16384;
    // an icon body larger than this is no icon; a hostile site cannot fill the memory
    static constexpr qint64 maxBodyBytes = 1024 * 1024;
    // an icon wider or taller than this is refused before it is decoded
    static constexpr int maxImageSide = 2048;

    // Settings of the service, read at each fetch.
    // The favicon service's host and path prefix (e.g. "icons.example.org/v1"); empty: no
    // third party is contacted, only the sites' own icon files are tried.
    static const QString serviceAddressKey;
    // Hosts containing this domain get the fixed icon "Medium-Avatar" from the resources.
    static const QString fixedIconDomainKey;
    static const QString defaultFixedIconDomain;
    // Every host containing "github" is looked up as this host.
    static const QString codeHostSubstituteKey;
    static const QString defaultCodeHostSubstitute;

    using Options = FaviconServiceOptions;

    // `network`: the shared HTTP client (none: one of the service's own, which goes through
    // the user's proxy settings, e.g. http_proxy and https_proxy).
    FaviconService(UserDefaults& defaults, QNetworkAccessManager* network = nullptr,
                   Options options = {}, QObject* parent = nullptr);
    ~FaviconService() override;

    // The site icon for a page URL at `pixelSize`, or none. Never fails otherwise.
    QCoro::Task<std::optional<QImage>> fetchFavicon(QString url, int pixelSize);
    // Empties the cache and ends every running fetch with none.
    void clear();

    // "host#size" for a page URL, after the host substitutions; none for a URL that gets no
    // icon at all (not http(s), or no host).
    std::optional<QString> cacheKey(const QString& url, int pixelSize) const;
    // The URLs tried for a host, in order.
    QStringList candidateURLs(const QString& host, int pixelSize) const;

    // The favicon service's host and path prefix as set, without scheme or final slash; empty:
    // no service is asked.
    static QString serviceAddress(const UserDefaults& defaults);
    // The lower-cased host of an http(s) URL; none for any other URL.
    static std::optional<QString> normalisedHost(const QString& url);
    // The host and its "www." twin, the given one first; an IP address has no twin.
    static QStringList hostVariants(const QString& host);
    // Loopback, link-local, private (also unique-local, shared and unspecified) addresses.
    static bool isLocalAddress(const QHostAddress& address);
    // A host that names this machine or its local network: "localhost" (and its subdomains), or
    // an address literal that isLocalAddress. Names are not resolved.
    static bool isLocalHost(const QString& host);
    // Decodes an icon body (any thread): its size read first, refused above the bounds, scaled
    // while decoding to fit `pixelSize`. With `readJSON`, a body that is no image may be a JSON
    // reply naming the image's URL.
    static DecodedIcon decodeIcon(const QByteArray& body, int pixelSize, bool readJSON);

    qsizetype cachedCount() const { return cache_.count(); }
    qsizetype cachedCost() const { return cache_.totalCost(); }
    qsizetype inFlightCount() const { return inFlight_.size(); }

private:
    using Fetch = InFlightFetches<QString, std::optional<QImage>>::Fetch;
    struct Lookup {
        QString host;     // after the substitutions
        QImage fixedIcon; // set for the fixed-icon domain
    };
    struct Candidate {
        QString url;
        bool fromService = false; // only the favicon service's JSON replies are followed
    };
    QList<Candidate> candidates(const QString& host, int pixelSize) const;

    std::optional<Lookup> lookup(const QString& url) const;
    QCoro::Task<std::optional<QImage>> runFetch(QString host, int pixelSize,
                                                std::shared_ptr<Fetch> fetch);
    QCoro::Task<std::optional<QImage>> fetchCandidate(QUrl url, std::shared_ptr<Fetch> fetch,
                                                      int pixelSize, bool followJSON);
    void store(const QString& key, const QImage& image);
    QString setting(const QString& key, const QString& fallback) const;

    QNetworkAccessManager& network();

    UserDefaults& defaults_;
    QNetworkAccessManager* network_; // the given one, else ours once the first fetch needs it
    Options options_;
    QCache<QString, QImage> cache_;
    std::deque<QString> insertionOrder_; // for the count limit, oldest first
    InFlightFetches<QString, std::optional<QImage>> inFlight_;
};
