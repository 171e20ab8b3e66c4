#pragma once

#include <QString>

// The scripts the browser providers send, written out in full from their fragments, so that
// every shape runs in the interpreter exactly as a provider will generate it. Text values are
// AppleScript string literals, integers decimal.
class ProviderScripts {
public:
    static QString literal(const QString& text);

    static QString chromiumListing(const QString& processName);
    static QString chromiumActivation(const QString& processName, qint64 windowId, int tabIndex,
                                      int windowIndex);
    // `idLiteral` as the provider writes it: a decimal number (Chromium) or a quoted text (Arc).
    static QString nativeClose(const QString& processName, const QString& idLiteral);
    // Picks the comparable-URL source or the one for pages without a comparable URL.
    static QString verifiedClose(const QString& processName, qint64 windowId, int tabIndex,
                                 const QString& url);
    static bool isUnverifiableURL(const QString& url);

    static QString webkitListing(const QString& processName);
    static QString webkitActivation(const QString& processName, qint64 windowId, int tabIndex,
                                    int windowIndex);

    static QString arcListing();
    static QString arcTargetedActivation(const QString& windowId, int spaceIndex, int tabIndex);
    static QString arcIndexActivation(int windowIndex, int tabIndex);
};
