#pragma once

#include "RecoveryKitFlow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vivevod {

enum class RecoveryKitAction {
    createKit,
    copyKit,
    saveKit,
    printKit,
    savedIt,
    confirmCode,
    showCodeAgain,
    retryEnrollment,
    retryRevocation,
    notNow,
    finish
};

// The kit itself, as shown, saved and printed.
struct RecoveryKitDocument {
    QString heading;
    QString accountEmail;
    QString code;  // grouped
    QString createdOn;
    QStringList paragraphs;

    // The kit of a new library without a passkey (`enrollment`) says what it protects instead
    // of where a passkey lives.
    static RecoveryKitDocument make(
        const QString& accountEmail, const RecoveryCode& code, const QDateTime& createdAt,
        RecoveryKitFlow::Purpose purpose = RecoveryKitFlow::Purpose::firstKit);
    // The kit as a plain text file.
    QString plainText() const;
    friend bool operator==(const RecoveryKitDocument&, const RecoveryKitDocument&) = default;
};

// Everything the kit card shows and offers for one flow. Pure.
struct RecoveryKitPresentation {
    RecoveryKitFlow::Stage stage;
    QString title;
    QString statusLine;
    QString message;
    std::optional<QString> code;
    std::optional<RecoveryKitDocument> document;
    QList<RecoveryKitAction> artifactActions;
    QList<RecoveryKitAction> actions;  // the first is the prominent button
    std::optional<QString> entryPlaceholder;
    std::optional<QString> entryError;
    bool isBusy = false;

    static RecoveryKitPresentation make(const RecoveryKitFlow& flow);
    friend bool operator==(const RecoveryKitPresentation&,
                           const RecoveryKitPresentation&) = default;
};

}  // namespace vivevod
