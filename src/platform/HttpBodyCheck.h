#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace vivevod::http_body {

// Whether the body of an HTTP reply arrived whole.
//
// Qt's HTTP/1 client can end a reply whose connection closed early as if it were complete: a
// body shorter than its announced length, or a chunked body without its last chunk, then reads
// as the whole body. A body that Qt decompresses loses its announced length altogether (a cut one
// may arrive empty), so the clients of the hosted service ask for bodies as they are, and every
// body that announces its length is measured against it. A body sent without a length can only
// be judged by what it holds: JSON text that stops before its end was cut.

// Asks for the body without content coding ("Accept-Encoding: identity"), so that Qt hands it
// over as it came, with its announced length.
void askForUncompressedBody(QNetworkRequest& request);

// Why the body of the finished `reply`, of which `received` bytes were read in all, cannot be
// taken as whole, by its announced length; none when it can: cutOffText() when fewer bytes came
// than were announced, and a reason of its own when it came compressed although an uncompressed
// body was asked for. A reply without a body (to HEAD, 204, 304) is always whole. For a body
// read as it streams in.
std::optional<QString> shortBodyReason(const QNetworkReply& reply, qint64 received);

// As shortBodyReason() for the whole `body` of the finished `reply`; a JSON body (by its
// content type) that announced no length is cut off too when its text stops before its end.
std::optional<QString> incompleteBodyReason(const QNetworkReply& reply, const QByteArray& body);

// True when `body` is not JSON text but the beginning of one: empty, or failing only because
// it ends too soon.
bool isCutShortJson(const QByteArray& body);

// The text of a body that ended before its end.
QString cutOffText();

}  // namespace vivevod::http_body
