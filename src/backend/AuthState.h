#pragma once

#include <QString>

namespace vivevod {

// The sign-in state of AuthCoordinator. Equal when the case and the payload are equal.
struct AuthState {
    enum class Case {
        loading,          // nothing known yet: the initial value, and right after a restart
        signedOut,        // no user is signed in
        authFlowStarted,  // the browser page is open, the loopback listener waits
        signingIn,        // a custom-token exchange is in flight
        signedIn,         // payload: the user id
        error,            // payload: the message shown to the writer
    };

    Case kind = Case::loading;
    QString payload;

    static AuthState loading() { return {Case::loading, {}}; }
    static AuthState signedOut() { return {Case::signedOut, {}}; }
    static AuthState authFlowStarted() { return {Case::authFlowStarted, {}}; }
    static AuthState signingIn() { return {Case::signingIn, {}}; }
    static AuthState signedIn(QString uid) { return {Case::signedIn, std::move(uid)}; }
    static AuthState error(QString message) { return {Case::error, std::move(message)}; }

    bool isSignedIn() const { return kind == Case::signedIn; }
    // authFlowStarted or signingIn.
    bool isSigningIn() const { return kind == Case::authFlowStarted || kind == Case::signingIn; }
    // The user id of signedIn, the message of error, else empty.
    const QString& uid() const { return payload; }
    const QString& message() const { return payload; }

    // The case's name with its payload, for log lines: "signedIn(uid: abc)", "error(...)".
    QString description() const;

    friend bool operator==(const AuthState&, const AuthState&) = default;
};

}  // namespace vivevod
