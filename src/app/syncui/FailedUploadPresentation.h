#pragma once

#include "docsync/SyncStatusChipPresentation.h"
#include "syncsession/SyncEngineSnapshotSink.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// What this computer knows of a synced document: its name and, when found, its file.
struct FailedUploadDocument {
    QString name;
    std::optional<QString> filePath;
};

enum class FailedUploadAction { retryNow, signInAgain, revealInFileManager, dismiss };

// The failed-uploads card: uploads the outbox gave up on, one row per document, why they
// stopped and what can be done. Pure.
struct FailedUploadPresentation {
    enum class Reason {
        networkGaveUp,
        needsSignIn,
        serverRejected,
        supersededByAnotherDevice,
        mixed
    };
    struct Document {
        QString docId;
        QString name;
        bool isNamed = false;
        std::optional<QString> filePath;
        QDateTime waitingSince;
        std::optional<QString> waitedDescription;
        Reason reason = Reason::networkGaveUp;
        friend bool operator==(const Document&, const Document&) = default;
    };

    Reason reason = Reason::networkGaveUp;
    QList<Document> documents;  // oldest first
    QDateTime oldestEnqueuedAt;
    QString title;
    QString statusLine;
    std::optional<QString> detailLine;
    QString message;
    QStringList documentLines;
    QList<FailedUploadAction> actions;  // the first is the prominent button
    QStringList retryableDocIds;

    using DocumentFor = std::function<std::optional<FailedUploadDocument>(const QString& docId)>;
    // None when nothing was abandoned.
    static std::optional<FailedUploadPresentation> make(
        const std::vector<AbandonedUpload>& abandoned, const DocumentFor& documentFor,
        bool retryAvailable, const QDateTime& now);
    // From the leading word of the outbox's failure text ("clientError(...)").
    static Reason reasonOf(const std::optional<QString>& lastError);
    static QString messageFor(Reason reason, int documentCount, bool canRetry,
                              bool hasRetryableFiles);

    friend bool operator==(const FailedUploadPresentation&,
                           const FailedUploadPresentation&) = default;
};

}  // namespace vivevod
