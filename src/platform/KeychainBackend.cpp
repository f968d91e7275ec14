/*
 * Turns keychain errors into log text and owns two process-wide objects, the shared backend and
 * the thread pool. Both are made on first use; shared() and setShared() reach the backend's slot
 * under one mutex.
 */
#include "platform/KeychainBackend.h"

#include "platform/SecretServiceKeychainBackend.h"

#include <mutex>

namespace vivevod {
namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference, so callers hold sharedMutex() for as long as they use it.
std::shared_ptr<KeychainBackend>& sharedSlot() {
    static std::shared_ptr<KeychainBackend> backend;
    return backend;
}

QString statusName(KeychainStatus status) {
    switch (status) {
        case KeychainStatus::ServiceUnavailable:
            return QStringLiteral("secret service unavailable");
        case KeychainStatus::Locked:
            return QStringLiteral("keyring locked");
        case KeychainStatus::Denied:
            return QStringLiteral("access denied");
        case KeychainStatus::Failed:
            break;
    }
    return QStringLiteral("failed");
}

}  // namespace

QString KeychainError::description() const {
    // Locked with detail "x" gives "keychain: keyring locked (status 2): x"; a conversion error
    // leaves the status out, as it carries none of meaning.
    QString text = kind == Kind::DataConversion
                       ? QStringLiteral("keychain: stored data is not valid text")
                       : QStringLiteral("keychain: %1 (status %2)")
                             .arg(statusName(status))
                             .arg(static_cast<std::int32_t>(status));
    if (!detail.isEmpty()) {
        text += QStringLiteral(": ") + detail;
    }
    return text;
}

std::shared_ptr<KeychainBackend> KeychainBackend::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    // The slot is also empty after setShared() was given null; the next call then makes the
    // default backend.
    if (!slot) {
        slot = std::make_shared<SecretServiceKeychainBackend>();
    }
    // The caller gets its own reference, which keeps this backend alive if setShared() replaces it
    // meanwhile.
    return slot;
}

void KeychainBackend::setShared(std::shared_ptr<KeychainBackend> backend) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(backend);
}

QThreadPool& KeychainBackend::threadPool() {
    // Leaked on purpose (see the header).
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("keychain"));
        // Calls wait on one service; a few threads keep a call that never returns from holding
        // up the others for long.
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

}  // namespace vivevod
