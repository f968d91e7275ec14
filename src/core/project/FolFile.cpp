#include "project/FolFile.h"

#include "json/JsonDecoder.h"

#include <QLoggingCategory>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcProjectFile, "vivevod.projectfile", QtWarningMsg)

constexpr std::string_view kVersion = "version";
constexpr std::string_view kCurrent = "current";
constexpr std::string_view kHistory = "history";
constexpr std::string_view kMetadata = "metadata";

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
        "Couldn't read this file as an Vivevod project \u2014 the format is unrecognized or the "
        "file is corrupt.");
}

FolFile::FolFile(std::int64_t version, CompleteScriptData currentValue,
                 std::vector<HistoryEntry> historyValue, FileMetadata metadataValue)
    : current(std::move(currentValue)),
      history(std::move(historyValue)),
      metadata(std::move(metadataValue)),
      version_(version) {}

std::expected<FolFile, FolFileError> FolFile::decode(const QByteArray& from, json::Limits limits) {
    auto doc = json::Document::parse(from, limits);
    if (!doc || !doc->root().isObject()) {
        return std::unexpected(FolFileError::notV1Format());
    }
    const json::Ref root = doc->root();

    // Version pre-check: a newer file is refused before anything else is read, so that it is
    // never misread and later overwritten. "schemaVersion" wins over "version" when it is an
    // integer.
    std::optional<std::int64_t> found = root.find("schemaVersion").wholeInt64();
    if (!found) {
        found = root.find(kVersion).wholeInt64();
    }
    if (found && *found > supportedSchemaVersion) {
        return std::unexpected(FolFileError::fileFromFuture(*found, supportedSchemaVersion));
    }

    json::DecodeContext ctx;
    json::ObjectReader r(root, ctx);
    const std::int64_t version = r.integer(kVersion);

    CompleteScriptData current;
    if (json::Ref c = r.required(kCurrent); c.isValid()) {
        ctx.push(kCurrent);
        current = CompleteScriptData::fromJson(c, ctx);
        ctx.pop();
    }

    std::vector<HistoryEntry> history;
    if (json::Ref h = r.required(kHistory); h.isValid()) {
        ctx.push(kHistory);
        history = historyEntriesFromJson(h, ctx);
        ctx.pop();
    }

    FileMetadata metadata;
    if (json::Ref m = r.required(kMetadata); m.isValid()) {
        ctx.push(kMetadata);
        metadata = FileMetadata::fromJson(m, ctx);
        ctx.pop();
    }

    if (ctx.failed()) {
        // The cause names keys and JSON types only, never script text.
        qCDebug(lcProjectFile) << "unreadable project file:" << ctx.error()->message();
        return std::unexpected(FolFileError::notV1Format());
    }

    if (version > supportedSchemaVersion) {
        return std::unexpected(FolFileError::fileFromFuture(version, supportedSchemaVersion));
    }
    if (version < 1) {
        return std::unexpected(FolFileError::notV1Format());
    }

    FolFile file(version, std::move(current), std::move(history), std::move(metadata));
    file.unknownFields = r.unknownFields({kVersion, kCurrent, kHistory, kMetadata});
    return file;
}

void FolFile::toJson(json::Writer& w) const {
    w.beginObject();
    w.key(kCurrent);
    current.toJson(w);
    w.key(kHistory);
    vivevod::toJson(history, w);
    w.key(kMetadata);
    metadata.toJson(w);
    w.key(kVersion);
    w.value(version_);
    for (const auto& [key, value] : unknownFields) {
        if (key == QLatin1String(kVersion) || key == QLatin1String(kCurrent) ||
            key == QLatin1String(kHistory) || key == QLatin1String(kMetadata)) {
            continue;
        }
        w.key(key);
        value.toJson(w);
    }
    w.endObject();
}

std::expected<QByteArray, json::WriteError> FolFile::encode() const {
    json::Writer w(json::Writer::Style::Pretty);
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
