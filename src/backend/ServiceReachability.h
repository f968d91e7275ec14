#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace vivevod {

// Whether a service answers at its address at all, asked before the writer is sent to it: one
// HEAD request for the address that gets any HTTP answer within `within` (a refusal, a redirect
// or a missing page is an answer; redirects are not followed). A name that does not resolve, a
// connection refused or reset, a failed TLS handshake and silence past `within` are no answer.
//
// The request carries nothing but the address; give it an origin, not an address with secrets in
// its query. Main thread.
namespace service_reachability {

QCoro::Task<bool> answers(QUrl address, std::chrono::milliseconds within);

}  // namespace service_reachability

}  // namespace vivevod
