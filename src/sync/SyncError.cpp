/*
 * Builds the error values of the sync calls and turns them into the forms callers need: log text,
 * an HTTP status, a yes or no on whether the failure is transient, and the class the outbox
 * records. Each factory goes through `make`, then sets the extra fields its kind uses; the others
 * keep their defaults. The queries switch on `kind` first, so a field counts only for the kinds
 * that read it. Class names convert to text and back through the same table.
 */
#include "SyncError.h"

#include <charconv>

namespace vivevod::sync {
namespace {

// Only a missing text becomes "-"; a text that is present but empty stays empty, so notFound reads
// "notFound(-)" in the first case and "notFound()" in the second.
QString orDash(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("-");
}

// The shortest decimal text that reads back to the same double, always with a fraction or an
// exponent (30 seconds read "30.0").
QString shortestDouble(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion fits and its
    // error code is not consulted.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // `to_chars` writes no terminating zero, so the length has to come from the returned end
    // pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // The tests for 'n' and 'i' keep "nan" and "inf" from gaining a ".0"; "1e+30" is left alone
    // because of its 'e'.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')) && !text.contains(QLatin1Char('i'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

QString toString(OutboxFailureClass c) {
    switch (c) {
        case OutboxFailureClass::transient:
            return QStringLiteral("transient");
        case OutboxFailureClass::authentication:
            return QStringLiteral("authentication");
        case OutboxFailureClass::superseded:
            return QStringLiteral("superseded");
        case OutboxFailureClass::permanent:
            return QStringLiteral("permanent");
        case OutboxFailureClass::remoteMissing:
            return QStringLiteral("remoteMissing");
        case OutboxFailureClass::unclassified:
            break;
    }
    // Reached by `unclassified` and by a value outside the enum. With no default label, compilers
    // can warn when a new class lacks a case.
    return QStringLiteral("unclassified");
}

// Compares against the output of `toString`, so each spelling lives in one place. The match is
// exact and case-sensitive: "Transient" or an empty text gives nullopt, not `unclassified`. A new
// class must be added to this list too, or its text will not read back.
std::optional<OutboxFailureClass> outboxFailureClass(QStringView raw) {
    for (const auto c : {OutboxFailureClass::transient, OutboxFailureClass::authentication,
                         OutboxFailureClass::superseded, OutboxFailureClass::permanent,
                         OutboxFailureClass::remoteMissing, OutboxFailureClass::unclassified}) {
        if (raw == toString(c)) {
            return c;
        }
    }
    return std::nullopt;
}

SyncError SyncError::conflict(std::optional<SyncConflictHead> h, std::optional<QString> m) {
    SyncError e = make(Kind::conflict, std::move(m));
    e.head = std::move(h);
    return e;
}

SyncError SyncError::rateLimited(std::optional<double> seconds) {
    SyncError e = make(Kind::rateLimited, std::nullopt);
    e.retryAfter = seconds;
    return e;
}

SyncError SyncError::clientError(int s, std::optional<QString> m) {
    SyncError e = make(Kind::clientError, std::move(m));
    e.status = s;
    return e;
}

SyncError SyncError::serverError(int s, std::optional<QString> m) {
    SyncError e = make(Kind::serverError, std::move(m));
    e.status = s;
    return e;
}

// The response body travels in `message`, which is why `description` prints it where other kinds
// print their message.
SyncError SyncError::storageError(int s, std::optional<QString> body) {
    SyncError e = make(Kind::storageError, std::move(body));
    e.status = s;
    return e;
}

SyncError SyncError::transportFailure(QString underlyingDescription) {
    SyncError e = make(Kind::transportFailure, std::nullopt);
    e.underlying = std::move(underlyingDescription);
    return e;
}

// `body` is kept in `message` for callers, but `description` prints only `underlying`.
SyncError SyncError::decodingFailure(QString underlyingDescription, std::optional<QString> body) {
    SyncError e = make(Kind::decodingFailure, std::move(body));
    e.underlying = std::move(underlyingDescription);
    return e;
}

SyncError SyncError::invalidResponse(QString detail) {
    SyncError e = make(Kind::invalidResponse, std::nullopt);
    e.underlying = std::move(detail);
    return e;
}

QString SyncError::description() const {
    switch (kind) {
        case Kind::unauthorized:
            // The message is inserted by a single `arg` call, so a "%1" inside it is printed as it
            // stands.
            return QStringLiteral("unauthorized(%1)").arg(orDash(message));
        case Kind::forbidden:
            return QStringLiteral("forbidden(%1)").arg(orDash(message));
        case Kind::notFound:
            return QStringLiteral("notFound(%1)").arg(orDash(message));
        case Kind::conflict:
            return QStringLiteral("conflict(head: ") +
                   (head ? QStringLiteral("seq ") + QString::number(head->seq)
                         : QStringLiteral("none")) +
                   QStringLiteral(", ") + orDash(message) + QLatin1Char(')');
        case Kind::documentDeleted:
            return QStringLiteral("documentDeleted(%1)").arg(orDash(message));
        case Kind::rateLimited:
            // 30 seconds give "rateLimited(retryAfter: 30.0)"; no value gives
            // "rateLimited(retryAfter: -)".
            return QStringLiteral("rateLimited(retryAfter: ") +
                   (retryAfter ? shortestDouble(*retryAfter) : QStringLiteral("-")) +
                   QLatin1Char(')');
        case Kind::clientError:
            return QStringLiteral("clientError(") + QString::number(status) + QStringLiteral(", ") +
                   orDash(message) + QLatin1Char(')');
        case Kind::serverError:
            return QStringLiteral("serverError(") + QString::number(status) + QStringLiteral(", ") +
                   orDash(message) + QLatin1Char(')');
        case Kind::storageError:
            return QStringLiteral("storageError(") + QString::number(status) +
                   QStringLiteral(", ") + orDash(message) + QLatin1Char(')');
        case Kind::transportFailure:
            return QStringLiteral("transportFailure(") + underlying + QLatin1Char(')');
        case Kind::decodingFailure:
            return QStringLiteral("decodingFailure(") + underlying + QLatin1Char(')');
        case Kind::invalidResponse:
            break;
    }
    return QStringLiteral("invalidResponse(") + underlying + QLatin1Char(')');
}

// Kinds tied to one code return it as a constant, since their factories leave `status` at 0.
// Conflict and documentDeleted both give 409, so only `kind` tells them apart.
std::optional<int> SyncError::httpStatus() const {
    switch (kind) {
        case Kind::unauthorized:
            return 401;
        case Kind::forbidden:
            return 403;
        case Kind::notFound:
            return 404;
        case Kind::conflict:
        case Kind::documentDeleted:
            return 409;
        case Kind::rateLimited:
            return 429;
        case Kind::clientError:
        case Kind::serverError:
        case Kind::storageError:
            return status;
        case Kind::transportFailure:
        case Kind::decodingFailure:
        case Kind::invalidResponse:
            break;
    }
    return std::nullopt;
}

bool SyncError::isTransient() const {
    switch (kind) {
        case Kind::rateLimited:
        case Kind::serverError:
        case Kind::transportFailure:
            return true;
        case Kind::storageError:
            // A storage status of 503, 408 or 429 is transient; 403 or 404 is not.
            return status >= 500 || status == 408 || status == 429;
        default:
            return false;
    }
}

// The kinds classed as transient here must stay in step with `isTransient`, which repeats the same
// list; only storageError asks it directly. `unclassified` is never returned.
OutboxFailureClass SyncError::outboxClass() const {
    switch (kind) {
        case Kind::unauthorized:
        case Kind::forbidden:
            return OutboxFailureClass::authentication;
        case Kind::notFound:
            return OutboxFailureClass::remoteMissing;
        case Kind::conflict:
            return OutboxFailureClass::superseded;
        case Kind::rateLimited:
        case Kind::serverError:
        case Kind::transportFailure:
            return OutboxFailureClass::transient;
        case Kind::storageError:
            return isTransient() ? OutboxFailureClass::transient : OutboxFailureClass::permanent;
        // Takes in documentDeleted, clientError, decodingFailure and invalidResponse. A new kind
        // also lands here, as permanent, unless it gets its own case.
        default:
            return OutboxFailureClass::permanent;
    }
}

}  // namespace vivevod::sync
