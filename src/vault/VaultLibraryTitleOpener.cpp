/*
 * Opens a document's sealed metadata with the library key, decodes the JSON and returns the
 * trimmed title, stopping at the first step that fails.
 */
#include "VaultLibraryTitleOpener.h"

#include "BoundDocumentMetadata.h"
#include "SealedDocument.h"

namespace vivevod {

std::expected<std::optional<QString>, VaultError> VaultLibraryTitleOpener::title(
    const QByteArray& sealedMetadata, const QString& docId) const {
    const auto plaintext = SealedMetadata::open(sealedMetadata, m_vaultKey, docId);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    const auto metadata = BoundDocumentMetadata::fromJson(*plaintext);
    if (!metadata) {
        return std::unexpected(metadata.error());
    }
    const QString trimmed = metadata->title.trimmed();
    // A title of blanks only counts as none, while " Notes " comes back as "Notes".
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

}  // namespace vivevod
