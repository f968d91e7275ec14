/*
 * Judges from a finished reply's headers and byte count, and for some JSON from its text, whether
 * the body came whole. askForUncompressedBody() must run before the request is sent, since
 * shortBodyReason() reads that header back from the reply's request. incompleteBodyReason() checks
 * the length first and turns to isCutShortJson() only when none was announced.
 */
#include "platform/HttpBodyCheck.h"

#include "json/JsonDocument.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vivevod::http_body {

void askForUncompressedBody(QNetworkRequest& request) {
    request.setRawHeader("Accept-Encoding", "identity");
}

QString cutOffText() {
    return QStringLiteral("the response was cut off");
}

std::optional<QString> shortBodyReason(const QNetworkReply& reply, qint64 received) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply to HEAD may announce the length of a body it does not carry, which the count below
    // would take for a cut.
    if (reply.operation() == QNetworkAccessManager::HeadOperation || status == 204 ||
        status == 304) {
        return std::nullopt;
    }
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity" &&
        reply.request().rawHeader("Accept-Encoding") == "identity") {
        return QStringLiteral("the response came compressed (%1) though it was asked for as it is")
            .arg(QString::fromLatin1(coding));
    }
    // Qt drops the announced length of a body it decompresses, so a length that is there counts
    // the bytes as they were read.
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    // With 1000 bytes announced, 999 received are cut off and 1000 pass.
    if (announced.isValid() && received < announced.toLongLong()) {
        return cutOffText();
    }
    return std::nullopt;
}

std::optional<QString> incompleteBodyReason(const QNetworkReply& reply, const QByteArray& body) {
    if (auto reason = shortBodyReason(reply, body.size())) {
        return reason;
    }
    if (reply.header(QNetworkRequest::ContentLengthHeader).isValid()) {
        return std::nullopt;
    }
    QByteArray mediaType = reply.rawHeader("Content-Type");
    // Parameters would defeat the comparison below: "application/json; charset=utf-8" becomes
    // "application/json".
    if (const qsizetype parameters = mediaType.indexOf(';'); parameters >= 0) {
        mediaType.truncate(parameters);
    }
    mediaType = mediaType.trimmed().toLower();
    const bool json = mediaType == "application/json" || mediaType.endsWith("+json");
    if (json && isCutShortJson(body)) {
        return cutOffText();
    }
    return std::nullopt;
}

bool isCutShortJson(const QByteArray& body) {
    const auto parsed = json::Document::parse(body);
    if (parsed) {
        return false;
    }
    using Code = json::ParseError::Code;
    const json::ParseError& error = parsed.error();
    // In a 20-byte body, an error at offset 20 counts as cut short; with another code, one at
    // offset 7 is malformed JSON, not a cut.
    return error.code == Code::Empty || error.code == Code::UnexpectedEnd ||
           error.offset >= body.size();
}

}  // namespace vivevod::http_body
