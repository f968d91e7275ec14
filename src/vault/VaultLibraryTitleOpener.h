#pragma once

#include "VaultErrors.h"
#include "VaultKey.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

// Turns one cloud document's sealed metadata into its display title. The cloud library list of
// the sync module asks an implementation of this for every document the service lists.
class MetadataTitleOpening {
  public:
    virtual ~MetadataTitleOpening() = default;
    // The trimmed title, none when it is empty; errors of opening and decoding pass unchanged.
    virtual std::expected<std::optional<QString>, VaultError> title(
        const QByteArray& sealedMetadata, const QString& docId) const = 0;
};

// Holds the unlocked library key and opens "FOLM" envelopes with it. Immutable; any thread.
class VaultLibraryTitleOpener final : public MetadataTitleOpening {
  public:
    explicit VaultLibraryTitleOpener(VaultKey vaultKey) : m_vaultKey(std::move(vaultKey)) {}

    std::expected<std::optional<QString>, VaultError> title(const QByteArray& sealedMetadata,
                                                            const QString& docId) const override;

  private:
    VaultKey m_vaultKey;
};

}  // namespace vivevod
