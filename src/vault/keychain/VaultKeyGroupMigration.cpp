/*
 * Brings the vault key from the legacy slot into the shared one and returns an outcome together
 * with the key bytes the caller can use. run() reads both slots and picks a case: copy when only
 * the legacy slot holds a key, remove when both hold equal bytes, leave both alone when they
 * differ. Both paths that delete go through removeLegacy() after a byte comparison, so a run
 * interrupted between copy and removal is finished by the next one as a duplicate.
 */
#include "VaultKeyGroupMigration.h"

#include "VaultKeyLocalStore.h"

#include <QLoggingCategory>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcMigration, "ziri.roredodaz.vivevod.sync.keychain-migration", QtWarningMsg)

}  // namespace

VaultKeyGroupMigration::Result VaultKeyGroupMigration::run() const {
    const auto shared = m_shared.read();
    if (!shared) {
        qCCritical(lcMigration).noquote()
            << "shared-group read failed, leaving the legacy item alone:"
            << shared.error().description();
        // The legacy key is still read so that the caller can get a key despite the failure; if
        // this read fails too, the result carries none.
        const auto legacy = m_legacy.read();
        return {Outcome::sharedGroupUnavailable, legacy ? *legacy : std::nullopt};
    }
    const auto legacy = m_legacy.read();
    if (!legacy) {
        if (*shared) {
            return {Outcome::alreadyShared, *shared};
        }
        return {Outcome::nothingStored, std::nullopt};
    }
    if (!*shared && !*legacy) {
        return {Outcome::nothingStored, std::nullopt};
    }
    if (!*shared) {
        // The check for two empty slots has already returned, so the legacy slot holds a key here
        // and the double dereference is valid.
        return copyLegacyIntoShared(**legacy);
    }
    if (!*legacy) {
        return {Outcome::alreadyShared, *shared};
    }
    if (constantTimeEqual(**shared, **legacy)) {
        return {removeLegacy() ? Outcome::removedDuplicate : Outcome::legacyNotRemoved, *shared};
    }
    qCCritical(lcMigration) << "two different vault keys: one in the shared group, one in the "
                               "legacy group. Neither was touched — deleting the wrong one is "
                               "unrecoverable.";
    return {Outcome::conflictingKeys, *shared};
}

VaultKeyGroupMigration::Result VaultKeyGroupMigration::copyLegacyIntoShared(
    const QByteArray& legacyBytes) const {
    if (const auto written = m_shared.write(legacyBytes); !written) {
        qCCritical(lcMigration).noquote()
            << "could not write the vault key into the shared access group; keeping the legacy "
               "copy:"
            << written.error().description();
        return {Outcome::sharedGroupUnavailable, legacyBytes};
    }
    // A successful write is not taken as proof: the legacy copy is removed only if a fresh read
    // succeeds, finds an item and matches byte for byte.
    const auto readBack = m_shared.read();
    if (readBack && *readBack && constantTimeEqual(**readBack, legacyBytes)) {
        return {removeLegacy() ? Outcome::migrated : Outcome::legacyNotRemoved, legacyBytes};
    }
    qCCritical(lcMigration) << "the vault key written to the shared access group did not read "
                               "back identical; the legacy copy was NOT deleted";
    return {Outcome::readBackMismatch, legacyBytes};
}

// Compares nothing itself, so a caller must first have seen equal bytes in the shared slot.
bool VaultKeyGroupMigration::removeLegacy() const {
    const auto removed = m_legacy.remove();
    if (!removed) {
        qCCritical(lcMigration).noquote()
            << "the vault key is safely in the shared group but the legacy copy could not be "
               "removed:"
            << removed.error().description();
        return false;
    }
    return true;
}

}  // namespace vivevod
