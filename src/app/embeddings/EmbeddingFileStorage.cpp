/*
 * Keeps a project's vectors on disk as one JSON file, whose path fileURL() derives from the
 * project id for reading and saving alike. read() works on the calling thread and hands the bytes
 * to decode(), which accepts a file whole or not at all. save() resolves the path on the calling
 * thread, then queues a task that encodes and writes its own copy of the data. Those tasks share a
 * pool of one thread, which the destructor drains.
 */
#include "embeddings/EmbeddingFileStorage.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace vivevod {
namespace {

// Counted in UTF-16 units, which equal characters here because only ASCII ids pass. The longest
// plain file name is therefore 105 characters with ".json".
constexpr qsizetype kMaxPlainNameLength = 100;

// Ids with a dot, a slash or a non-ASCII letter fail here and are hashed, so "../x" cannot leave
// the folder. Refusing the "sha256-" prefix keeps the two naming schemes apart: an id spelled like
// a hashed name would otherwise share a file with the id that hashes to it.
bool isPlainName(const QString& projectId) {
    if (projectId.isEmpty() || projectId.size() > kMaxPlainNameLength ||
        projectId.startsWith(QLatin1String("sha256-"))) {
        return false;
    }
    for (const QChar c : projectId) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace

EmbeddingFileStorage::EmbeddingFileStorage(std::optional<QString> folder,
                                           const QLoggingCategory& (*category)())
    : m_folder(std::move(folder)), m_category(category) {
    // One thread runs the saves in the order they were queued, so for two saves of a project the
    // later one ends up on disk and they never write the same file at once.
    m_writer.setMaxThreadCount(1);
}

// Saves still queued are carried out before the object goes, not dropped.
EmbeddingFileStorage::~EmbeddingFileStorage() {
    m_writer.waitForDone();
}

std::optional<QString> EmbeddingFileStorage::defaultFolder(const QString& name) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return std::nullopt;
    }
    return QDir(base).filePath(QStringLiteral("Vivevod Editor/") + name);
}

// For example "proj_1" becomes "proj_1.json", while "a/b" becomes "sha256-", 64 hexadecimal digits
// and ".json", 76 characters in all. Changing this mapping would leave existing files unfound.
QString EmbeddingFileStorage::fileName(const QString& projectId) {
    if (isPlainName(projectId)) {
        return projectId + QStringLiteral(".json");
    }
    const QByteArray digest =
        QCryptographicHash::hash(projectId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("sha256-") + QString::fromLatin1(digest) + QStringLiteral(".json");
}

std::optional<QString> EmbeddingFileStorage::fileURL(const QString& projectId) const {
    if (!m_folder) {
        return std::nullopt;
    }
    // The result is not looked at: a folder that could not be made shows up as a failed open in
    // read() or save().
    QDir().mkpath(*m_folder);
    return QDir(*m_folder).filePath(fileName(projectId));
}

// No file, an unreadable one and one that does not decode all give none, and the indexer then
// starts the project from an empty file. Queued writes are not waited for.
std::optional<EmbeddingFile> EmbeddingFileStorage::read(const QString& projectId) const {
    const std::optional<QString> path = fileURL(projectId);
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return decode(file.readAll());
}

void EmbeddingFileStorage::save(const QString& projectId, const EmbeddingFile& file) {
    const std::optional<QString> path = fileURL(projectId);
    if (!path) {
        return;
    }
    // Copied to a local so that the task captures no pointer to this object, only its own copies
    // of the file, the path and the category function.
    const auto category = m_category;
    m_writer.start([file, target = *path, category] {
        const std::optional<QByteArray> bytes = encode(file);
        QString failure;
        if (!bytes) {
            failure = QStringLiteral("the vectors could not be encoded");
        } else {
            // The target keeps its old content until commit() renames the temporary file over it.
            // A failed open or a short write skips commit(), so a reader never meets half a file.
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() ||
                !out.commit()) {
                failure = out.errorString();
            }
        }
        if (!failure.isEmpty()) {
            qCWarning(category, "save failed: %s", qUtf8Printable(failure));
        }
    });
}

void EmbeddingFileStorage::waitForWrites() {
    m_writer.waitForDone();
}

std::optional<QByteArray> EmbeddingFileStorage::encode(const EmbeddingFile& file) {
    json::Writer writer;
    writer.beginObject();
    // The id is stored inside as well, since a hashed file name cannot be turned back into it.
    writer.key("projectId");
    writer.value(file.projectId);
    writer.key("model");
    writer.value(file.model);
    writer.key("dim");
    writer.value(std::int64_t(file.dim));
    writer.key("vectors");
    writer.beginObject();
    for (const auto& [key, vector] : file.vectors) {
        writer.key(QStringView(key));
        writer.beginArray();
        for (const double v : vector) {
            writer.value(v);
        }
        writer.endArray();
    }
    writer.endObject();
    writer.endObject();
    auto bytes = writer.finish();
    if (!bytes) {
        return std::nullopt;
    }
    return *bytes;
}

// One wrong key, type or number refuses the whole file, so a caller never gets part of the
// vectors.
std::optional<EmbeddingFile> EmbeddingFileStorage::decode(const QByteArray& bytes) {
    const auto document = json::Document::parse(bytes);
    if (!document) {
        return std::nullopt;
    }
    const json::Ref root = document->root();
    if (!root.isObject()) {
        return std::nullopt;
    }
    const json::Ref projectId = root.find("projectId");
    const json::Ref model = root.find("model");
    const json::Ref dim = root.find("dim");
    const json::Ref vectors = root.find("vectors");
    if (!projectId.isValid() || !projectId.isString() || !model.isValid() || !model.isString() ||
        !dim.isValid() || !dim.isNumber() || !dim.readsAsInteger() || !vectors.isValid() ||
        !vectors.isObject()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> dimValue = dim.wholeInt64();
    // Checked before narrowing to int: 2147483648 is refused instead of wrapping to a negative
    // dimension.
    if (!dimValue || *dimValue < std::numeric_limits<int>::min() ||
        *dimValue > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    EmbeddingFile file;
    file.projectId = projectId.toQString();
    file.model = model.toQString();
    file.dim = int(*dimValue);
    for (const auto& member : vectors.members()) {
        if (!member.value.isArray()) {
            return std::nullopt;
        }
        std::vector<double> vector;
        vector.reserve(member.value.size());
        for (const json::Ref element : member.value.elements()) {
            const std::optional<double> number =
                element.isNumber() ? element.number() : std::nullopt;
            if (!number || !std::isfinite(*number)) {
                return std::nullopt;
            }
            vector.push_back(*number);
        }
        file.vectors.emplace(member.keyString(), std::move(vector));
    }
    return file;
}

}  // namespace vivevod
