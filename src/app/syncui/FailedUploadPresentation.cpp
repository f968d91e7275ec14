/*
 * Turns the list of abandoned uploads into everything a notice about them shows: title, status,
 * explanation, one line per document and the offered actions. make() drives it: it reduces the
 * uploads to one per document, sorts them oldest first, classifies each through reasonOf(), then
 * passes the combined reason and the retry state to messageFor(). The code keeps no state between
 * calls, and the current time comes in as an argument. The rows, their text lines and the list of
 * retryable ids are filled in one pass, so they share the same order.
 */
#include "FailedUploadPresentation.h"

#include <QMap>

#include <algorithm>
#include <set>

namespace vivevod {

// Classifies by the leading run of letters in the error text, compared case-sensitively, so
// "conflict: 409" is read as "conflict". A missing error, an empty one, or one starting with a
// non-letter falls through to networkGaveUp, as does any unknown word. It never returns mixed;
// only make() produces that.
FailedUploadPresentation::Reason FailedUploadPresentation::reasonOf(
    const std::optional<QString>& lastError) {
    if (!lastError) {
        return Reason::networkGaveUp;
    }
    qsizetype end = 0;
    while (end < lastError->size() && lastError->at(end).isLetter()) {
        ++end;
    }
    const QString word = lastError->left(end);
    if (word == QLatin1String("unauthorized") || word == QLatin1String("forbidden")) {
        return Reason::needsSignIn;
    }
    if (word == QLatin1String("conflict")) {
        return Reason::supersededByAnotherDevice;
    }
    static const QStringList rejected{"clientError", "notFound", "decodingFailure",
                                      "invalidResponse", "storageError"};
    if (rejected.contains(word)) {
        return Reason::serverRejected;
    }
    return Reason::networkGaveUp;
}

// Joins three parts: a fixed reassurance, the cause, and what to do next. Only the networkGaveUp
// text varies with documentCount. The switch has no default, so a new Reason without a case would
// leave the middle part empty.
QString FailedUploadPresentation::messageFor(Reason reason, int documentCount, bool canRetry,
                                             bool hasRetryableFiles) {
    QString because;
    switch (reason) {
        case Reason::networkGaveUp:
            because = documentCount == 1
                          ? QStringLiteral(
                                "Vivevod kept trying to upload it in the background and "
                                "stopped after a long run of network errors.")
                          : QStringLiteral(
                                "Vivevod kept trying to upload them in the background "
                                "and stopped after a long run of network errors.");
            break;
        case Reason::needsSignIn:
            because = QStringLiteral(
                "Vivevod's servers didn't accept this computer's sign-in, so uploads are paused "
                "until you sign in again. Nothing about the file on disk is affected by this.");
            break;
        case Reason::serverRejected:
            because = QStringLiteral(
                "Vivevod's servers turned this upload down, and they'd turn down the identical "
                "one again — so it isn't being retried in the background. A fresh upload usually "
                "goes through; if this comes back, get in touch and we'll look at what the server "
                "objected to.");
            break;
        case Reason::supersededByAnotherDevice:
            because = QStringLiteral(
                "Another device wrote to the same document first, so this upload ended up behind "
                "that one rather than after it. Nothing was overwritten: your version is still in "
                "the file on this computer. As soon as it can (the next time the script is saved, "
                "or the other device's version arrives), Vivevod keeps your version in a second "
                "file named “(conflicted copy from …)” and the script takes the other device's, "
                "so both are kept.");
            break;
        case Reason::mixed:
            because = QStringLiteral(
                "These stopped for different reasons — some ran out of network retries, others "
                "were turned down by the server.");
            break;
    }
    QString then;
    if (canRetry) {
        then = QStringLiteral(
            "Retry uploads each file as it stands right now, so anything you've written since is "
            "included.");
    } else if (hasRetryableFiles) {
        // Reached when files are known but canRetry is false, which from make() means that
        // retryAvailable was false.
        then = QStringLiteral(
            "These are ready to upload, but sync isn't connected right now — you're signed out or "
            "the library is locked. Sign back in and Vivevod uploads them automatically. You can "
            "Dismiss this in the meantime; nothing is lost either way.");
    } else {
        then = QStringLiteral(
            "Vivevod can't match these to files on this computer right now — they may be on a "
            "drive that isn't plugged in. Open the document and save it once, and a fresh upload "
            "is queued automatically.");
    }
    return QStringLiteral(
               "Every word is in the file on this computer, exactly as you wrote it. What's behind "
               "is the copy on Vivevod's servers.\n\n") +
           because + QStringLiteral("\n\n") + then;
}

std::optional<FailedUploadPresentation> FailedUploadPresentation::make(
    const std::vector<AbandonedUpload>& abandoned, const DocumentFor& documentFor,
    bool retryAvailable, const QDateTime& now) {
    // Returning here is what makes the later calls to first() valid, since at least one row exists
    // from this point on.
    if (abandoned.empty()) {
        return std::nullopt;
    }
    // Each document by its earliest-queued upload; on equal times the first one given.
    std::vector<AbandonedUpload> earliest;
    for (const AbandonedUpload& upload : abandoned) {
        auto held = std::find_if(earliest.begin(), earliest.end(),
                                 [&](const AbandonedUpload& u) { return u.docId == upload.docId; });
        if (held == earliest.end()) {
            earliest.push_back(upload);
        } else if (upload.enqueuedAt < held->enqueuedAt) {
            *held = upload;
        }
    }
    std::stable_sort(earliest.begin(), earliest.end(),
                     [](const AbandonedUpload& a, const AbandonedUpload& b) {
                         if (a.enqueuedAt != b.enqueuedAt) {
                             return a.enqueuedAt < b.enqueuedAt;
                         }
                         // Breaks ties by Unicode code point, giving an order that doesn't depend
                         // on the input's. Comparing the QStrings directly would go by UTF-16 unit
                         // and place characters beyond U+FFFF before those from U+E000 to U+FFFF.
                         return a.docId.toUcs4() < b.docId.toUcs4();
                     });
    FailedUploadPresentation p;
    std::set<Reason> reasons;
    for (const AbandonedUpload& upload : earliest) {
        Document row;
        row.docId = upload.docId;
        // An empty documentFor is allowed and counts as finding nothing; calling an empty
        // std::function would throw.
        const std::optional<FailedUploadDocument> found =
            documentFor ? documentFor(upload.docId) : std::nullopt;
        if (found) {
            row.name = found->name;
            row.isNamed = true;
            row.filePath = found->filePath;
        } else {
            // Ids of up to 10 characters are shown whole; from 11 on, the first 10 and an
            // ellipsis.
            const QString shortId = upload.docId.size() < 11
                                        ? upload.docId
                                        : upload.docId.left(10) + QStringLiteral("…");
            row.name =
                QStringLiteral("A document Vivevod can't locate (") + shortId + QLatin1Char(')');
        }
        row.waitingSince = upload.enqueuedAt;
        row.waitedDescription = waitedDescription(upload.enqueuedAt, now);
        row.reason = reasonOf(upload.lastError);
        reasons.insert(row.reason);
        // A document can be found by name and still have no path, in which case it is listed but
        // not retryable.
        if (row.filePath) {
            p.retryableDocIds << row.docId;
        }
        p.documentLines << (row.waitedDescription
                                ? row.name + QStringLiteral(" — waiting ") + *row.waitedDescription
                                : row.name);
        p.documents << row;
    }
    const int count = int(p.documents.size());
    // The sort above puts the oldest upload first.
    p.oldestEnqueuedAt = p.documents.first().waitingSince;
    // Two documents that both hit a conflict keep that reason; one conflict and one network
    // failure give mixed.
    p.reason = reasons.size() == 1 ? *reasons.begin() : Reason::mixed;
    const bool hasRetryableFiles = !p.retryableDocIds.isEmpty();
    // One document with a path is enough to allow retrying, even if others in the list have none.
    const bool canRetry = retryAvailable && hasRetryableFiles;
    p.title = QStringLiteral("Saved here, not yet on your other devices");
    p.statusLine =
        QString::number(count) +
        (count == 1 ? QStringLiteral(" document hasn't") : QStringLiteral(" documents haven't")) +
        QStringLiteral(" uploaded yet");
    if (const auto waited = waitedDescription(p.oldestEnqueuedAt, now)) {
        p.detailLine = QStringLiteral("The oldest has been waiting ") + *waited;
    }
    p.message = messageFor(p.reason, count, canRetry, hasRetryableFiles);
    // Offered only when every listed document shares this reason, because differing reasons have
    // already become mixed.
    if (p.reason == Reason::needsSignIn) {
        p.actions << FailedUploadAction::signInAgain;
    }
    if (canRetry) {
        p.actions << FailedUploadAction::retryNow;
    }
    // Needs exactly one document, so there is no question which file to reveal.
    if (count == 1 && p.documents.first().filePath) {
        p.actions << FailedUploadAction::revealInFileManager;
    }
    // Added unconditionally and last, so the action list is never empty.
    p.actions << FailedUploadAction::dismiss;
    return p;
}

}  // namespace vivevod
