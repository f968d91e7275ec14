#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

// Why the system's secret store refused an operation. The raw values are stable: they travel in
// KeychainError and in log lines.
enum class KeychainStatus : std::int32_t {
    // No secret service answers on the session bus (none installed, or no session bus).
    ServiceUnavailable = 1,
    // The collection is locked and was not unlocked (a prompt dismissed, or none possible).
    Locked = 2,
    // The service refused the caller (permission or policy).
    Denied = 3,
    // Any other failure of the service or of the bus.
    Failed = 4,
};

// The error of every keychain operation. `UnexpectedStatus` carries the store's refusal;
// `DataConversion` says that the stored bytes are not what the caller asked for (text that is
// not UTF-8). `detail` is the service's own message, for logs; it never holds a secret.
struct KeychainError {
    enum class Kind { UnexpectedStatus, DataConversion };
    Kind kind = Kind::UnexpectedStatus;
    KeychainStatus status = KeychainStatus::Failed;
    QString detail;

    static KeychainError unexpected(KeychainStatus status, QString detail = {}) {
        return {Kind::UnexpectedStatus, status, std::move(detail)};
    }
    static KeychainError dataConversion() { return {Kind::DataConversion, {}, {}}; }
    // "keychain: <kind> (<status>)" followed by the detail when there is one.
    QString description() const;
    friend bool operator==(const KeychainError&, const KeychainError&) = default;
};

// Names one generic-password item. Two keys name the same item when all four fields are equal:
// an item written as synchronizable is not seen through a key that is not, and one written
// without a group is not seen through a key with a group.
struct KeychainItemKey {
    QString service;
    QString account;
    std::optional<QString> group;
    bool synchronizable = false;
    friend bool operator==(const KeychainItemKey&, const KeychainItemKey&) = default;
};

// Small secrets (tokens, device keys) kept by the operating system. Every secret goes to a real
// secret store or nowhere: no implementation falls back to a file in the clear.
//
// Implementations say their own thread safety; callers must not rely on more than "one call at a
// time per object".
class KeychainBackend {
  public:
    virtual ~KeychainBackend() = default;

    // Creates the item or replaces its bytes. `label` is what a keyring manager shows.
    virtual std::expected<void, KeychainError> store(const KeychainItemKey& key,
                                                     const QByteArray& secret,
                                                     const QString& label) = 0;
    // The item's bytes, or none when there is no such item.
    virtual std::expected<std::optional<QByteArray>, KeychainError> find(
        const KeychainItemKey& key) = 0;
    // Removes the item; a missing item is no error.
    virtual std::expected<void, KeychainError> remove(const KeychainItemKey& key) = 0;

    // The process-wide backend: the desktop's Secret Service unless setShared() replaced it.
    static std::shared_ptr<KeychainBackend> shared();
    // Replaces the process-wide backend (tests install an in-memory one). Main thread, before
    // the first keychain call of the code under test.
    static void setShared(std::shared_ptr<KeychainBackend> backend);

    // The threads that wait on the keychain. A call to the Secret Service lasts as long as the
    // service takes to answer: up to the session bus's 25-second timeout when the keyring does
    // not answer, longer behind an unlock prompt. So keychain calls that a window would wait for
    // run here, never on the main thread, nor on the global pool, where they would hold up other
    // work. The pool is never destroyed: a call still waiting when the process ends does not
    // hold up its exit.
    static QThreadPool& threadPool();
    // Runs `call` on threadPool(); the future holds its result.
    template <typename T>
    static QFuture<T> run(std::function<T()> call) {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        threadPool().start([promise, call = std::move(call)] {
            promise->addResult(call());
            promise->finish();
        });
        return future;
    }
};

}  // namespace vivevod
