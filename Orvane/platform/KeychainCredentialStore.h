#pragma once

#include "Orvane/platform/CredentialStore.h"

// The credential store over QtKeychain: the Secret Service on Linux. Never falls back to a file
// in the clear: without a store every call reports `unavailable` or false, and so does a read
// while the store is locked (QtKeychain would report the item missing).
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service);

    QCoro::Task<Lookup> read(QString account) override;
    QCoro::Task<bool> write(QString account, QString secret) override;

private:
    QString service_;
};
