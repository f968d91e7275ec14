#pragma once

#include "SyncKeychainItem.h"

#include <QByteArray>

#include <optional>
#include <utility>

namespace vivevod {

// Moves the library key from its legacy item (the application's own access group) into the
// shared group, deleting the legacy copy only after the shared group was seen to hold exactly the
// same bytes, compared in constant time. Whenever anything is in doubt the legacy item stays and
// one line is logged (category "ziri.roredodaz.vivevod.sync.keychain-migration", critical).
// Never fails: every failure is an outcome. Keeps no state; runs on the caller's thread.
class VaultKeyGroupMigration {
  public:
    enum class Outcome {
        nothingStored,
        alreadyShared,
        removedDuplicate,
        conflictingKeys,
        migrated,
        legacyNotRemoved,
        sharedGroupUnavailable,
        readBackMismatch,
    };
    using Result = std::pair<Outcome, std::optional<QByteArray>>;

    VaultKeyGroupMigration(const SyncKeychainSlot& legacy, const SyncKeychainSlot& shared)
        : m_legacy(legacy), m_shared(shared) {}

    Result run() const;
    Result copyLegacyIntoShared(const QByteArray& legacyBytes) const;
    bool removeLegacy() const;

  private:
    const SyncKeychainSlot& m_legacy;
    const SyncKeychainSlot& m_shared;
};

}  // namespace vivevod
