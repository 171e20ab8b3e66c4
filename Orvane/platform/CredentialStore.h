#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// The system's secure store for secrets (one item per account name of the application).
class CredentialStore {
public:
    struct Lookup {
        enum class Status { found, notFound, unavailable };
        Status status = Status::unavailable;
        QString secret; // found
    };

    virtual ~CredentialStore() = default;

    // `unavailable` when no store answers (no Secret Service, locked, refused).
    virtual QCoro::Task<Lookup> read(QString account) = 0;
    // Adds or replaces the item; false when it could not be stored.
    virtual QCoro::Task<bool> write(QString account, QString secret) = 0;
};
