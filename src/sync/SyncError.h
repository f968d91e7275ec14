#pragma once

#include "SyncRecords.h"

#include <QString>

#include <optional>

namespace vivevod::sync {

// Why a send failed, as the outbox records it.
enum class OutboxFailureClass {
    transient,
    authentication,
    superseded,
    permanent,
    remoteMissing,
    unclassified
};
QString toString(OutboxFailureClass c);
std::optional<OutboxFailureClass> outboxFailureClass(QStringView raw);

// The error of every call to the sync service. Plain value; `underlying` keeps the description of
// the error beneath (transport and decoding failures), never the error object itself.
struct SyncError {
    enum class Kind {
        unauthorized,
        forbidden,
        notFound,
        conflict,
        documentDeleted,
        rateLimited,
        clientError,
        serverError,
        storageError,
        transportFailure,
        decodingFailure,
        invalidResponse,
    };
    Kind kind = Kind::invalidResponse;
    std::optional<QString> message;  // also the body of storageError
    std::optional<SyncConflictHead> head;
    // rateLimited, and a serverError of status 503: how long the service asked to be left alone
    // ("Retry-After"), in seconds, as it said it (negative or huge included).
    std::optional<double> retryAfter;
    int status = 0;      // clientError, serverError, storageError
    QString underlying;  // transportFailure, decodingFailure; the detail of invalidResponse
    // The request certainly never reached the service: it was never sent (no token, an address
    // or a header that could not be formed), or no connection to the service was made (host not
    // found, connection refused, no network). Then the service stored nothing. False whenever
    // that cannot be told.
    bool requestNeverReachedServer = false;
    // The service could not be reached: no request went out to it (no connection to it could be
    // made, refused, timed out or its host not found, no network, or no token to present), so
    // nothing came back from it. Never for an answer (whatever its status), nor for a request
    // that went out and then failed (a timeout, a cut answer: the service may have acted on
    // it), nor for a pre-signed storage address, which is not the service.
    bool serviceUnreachable = false;

    static SyncError unauthorized(std::optional<QString> m) { return make(Kind::unauthorized, m); }
    static SyncError forbidden(std::optional<QString> m) { return make(Kind::forbidden, m); }
    static SyncError notFound(std::optional<QString> m) { return make(Kind::notFound, m); }
    static SyncError conflict(std::optional<SyncConflictHead> h, std::optional<QString> m);
    static SyncError documentDeleted(std::optional<QString> m) {
        return make(Kind::documentDeleted, m);
    }
    static SyncError rateLimited(std::optional<double> seconds);
    static SyncError clientError(int s, std::optional<QString> m);
    static SyncError serverError(int s, std::optional<QString> m);
    static SyncError storageError(int s, std::optional<QString> body);
    static SyncError transportFailure(QString underlyingDescription);
    static SyncError decodingFailure(QString underlyingDescription,
                                     std::optional<QString> body = std::nullopt);
    static SyncError invalidResponse(QString detail);
    // This error, marked as one whose request never reached the service.
    SyncError neverReachedServer() && {
        requestNeverReachedServer = true;
        return std::move(*this);
    }

    // The text form for logs and messages, e.g. "conflict(head: seq 42, stale)".
    QString description() const;
    std::optional<int> httpStatus() const;
    bool isTransient() const;
    OutboxFailureClass outboxClass() const;

  private:
    static SyncError make(Kind k, std::optional<QString> m) {
        SyncError e;
        e.kind = k;
        e.message = std::move(m);
        return e;
    }
};

}  // namespace vivevod::sync
