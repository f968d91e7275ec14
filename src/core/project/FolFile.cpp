#include "project/FolFile.h"

#include <QLoggingCategory>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcProjectFile, "vivevod.projectfile", QtWarningMsg)

// Why the first history entry that does not read fails, found again from the kept texts (only
// when the reason is logged).
std::optional<QString> historyFault(json::Ref root) {
    std::size_t index = 0;
    for (const json::Ref element : root.find("history").elements()) {
        if (element.isDeferred()) {
            const std::string_view text = element.deferredText();
            const auto doc =
                json::Document::parse(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
            json::DecodeContext ctx;
            if (doc) {
                HistoryEntry::checkJson(doc->root(), ctx);
            }
            if (ctx.failed()) {
                return QStringLiteral("history[%1]: %2").arg(index).arg(ctx.error()->message());
            }
        }
        ++index;
    }
    return std::nullopt;
}

}  // namespace

QString FolFileError::errorDescription() const {
    if (kind == Kind::fileFromFuture) {
        return QStringLiteral(
                   "This project was saved by a newer version of Vivevod (file format "
                   "v%1; this app supports v%2). Update Vivevod to open it. Saving "
                   "here would corrupt the file.")
            .arg(foundVersion)
            .arg(supportedVersion);
    }
    return QStringLiteral(
        "Couldn't read this file as a Vivevod project \u2014 the format is unrecognized or the "
        "file is corrupt.");
}

FolFile::FolFile(std::int64_t version, CompleteScriptData currentValue,
                 std::vector<HistoryEntry> historyValue, FileMetadata metadataValue)
    : current(std::move(currentValue)),
      history(std::move(historyValue)),
      metadata(std::move(metadataValue)),
      m_version(version) {}

std::expected<FolFile, FolFileError> FolFile::decode(const QByteArray& from, json::Limits limits) {
    // History entries are checked in full while they are read but kept as their text: most of a
    // file is history that opening it never looks at. Each entry decodes when first asked for.
    // Large histories are checked on several threads, so the check keeps no state of its own.
    const json::Deferral deferral{
        "history", [](json::Ref element, std::string_view, int depth, bool prettyText) {
            json::DecodeContext ctx;
            return HistoryEntry::checkStored(element, depth, prettyText, ctx);
        }};
    auto doc = json::Document::parse(from, limits, deferral);
    if (!doc || !doc->root().isObject()) {
        return std::unexpected(FolFileError::notV1Format());
    }
    const json::Ref root = doc->root();

    // Version pre-check: a newer file is refused before anything else is read, so that it is
    // never misread and later overwritten. "schemaVersion" wins over "version" when it is an
    // integer.
    std::optional<std::int64_t> found = root.find("schemaVersion").wholeInt64();
    if (!found) {
        found = root.find("version").wholeInt64();
    }
    if (found && *found > supportedSchemaVersion) {
        return std::unexpected(FolFileError::fileFromFuture(*found, supportedSchemaVersion));
    }

    json::DecodeContext ctx;
    FolFile file;
    json::readFields(root, ctx, file, jsonFields());
    if (ctx.failed()) {
        // The cause names keys and JSON types only, never script text.
        qCDebug(lcProjectFile) << "unreadable project file:"
                               << historyFault(root).value_or(ctx.error()->message());
        return std::unexpected(FolFileError::notV1Format());
    }

    if (file.m_version > supportedSchemaVersion) {
        return std::unexpected(
            FolFileError::fileFromFuture(file.m_version, supportedSchemaVersion));
    }
    if (file.m_version < 1) {
        return std::unexpected(FolFileError::notV1Format());
    }
    return file;
}

void FolFile::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

qsizetype FolFile::reserveHint() const {
    // Kept history texts are copied as they stand; an element takes a few hundred bytes.
    qsizetype bytes = qsizetype(current.script.elements.size()) * 256 + 4096;
    for (const HistoryEntry& entry : history) {
        bytes += entry.storedSize() + 8;
    }
    return bytes;
}

std::expected<QByteArray, json::WriteError> FolFile::encode() const {
    json::Writer w(json::Writer::Style::Pretty);
    w.reserve(reserveHint());
    toJson(w);
    return w.finish();
}

FolFile FolFile::replacingCurrent(CompleteScriptData newCurrent, double lastModified) const {
    FolFile saved = *this;
    for (const auto& [key, value] : current.unknownFields) {
        newCurrent.unknownFields.try_emplace(key, value);
    }
    saved.current = std::move(newCurrent);
    saved.metadata.lastModified = lastModified;
    return saved;
}

}  // namespace vivevod
