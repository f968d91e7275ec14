/*
 * Reads and writes a journal kept as one JSON object, without overwriting content that could not
 * be understood. Reading hands each member to a callback and puts what does not read aside under a
 * new name; writing encodes a whole object from a callback and replaces the file. The two share
 * m_keepUnwritten: it is set when the old content could be neither read nor set aside, and writes
 * are then refused. A journal is therefore to be read before it is written, since the reading
 * makes that check.
 */
#include "docsync/JournalFile.h"

#include "documents/AtomicFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace vivevod {

JournalFile::JournalFile(QString url, const char* what, QMessageLogger::CategoryFunction category,
                         qsizetype maxBytes)
    : m_url(std::move(url)), m_what(what), m_category(category), m_maxBytes(maxBytes) {}

// Creates the folder as a side effect. The result of mkpath is not checked, so a folder that could
// not be made shows up later, when the journal is written.
QString JournalFile::standardURL(const QString& fileName) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    const QString folder = base + QStringLiteral("/Vivevod");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

// True only when some entries were refused and the full original was set aside, so the caller may
// rewrite the journal with what it kept. False covers a missing file, a clean one, one that is no
// JSON object and a failed setting aside.
bool JournalFile::readMembers(const std::function<bool(const json::Ref::Member&)>& take) {
    const std::optional<QByteArray> bytes = read();
    if (!bytes) {
        return false;
    }
    const auto document = json::Document::parse(*bytes);
    if (!document || !document->root().isObject()) {
        qCWarning(m_category, "the %s does not read; set aside, starting without entries", m_what);
        keepAside(*bytes);
        return false;
    }
    int unreadable = 0;
    for (const json::Ref::Member& member : document->root().members()) {
        // A refused entry does not end the loop: with five members and two refused, the other
        // three are still taken.
        if (!take(member)) {
            ++unreadable;
        }
    }
    if (unreadable == 0) {
        return false;
    }
    qCWarning(m_category, "%d %s entries do not read; set aside, the others kept", unreadable,
              m_what);
    return keepAside(*bytes);
}

bool JournalFile::writeMembers(const std::function<void(json::Writer&)>& put) {
    json::Writer writer(json::Writer::Style::Canonical);
    writer.beginObject();
    put(writer);
    writer.endObject();
    const auto bytes = writer.finish();
    // Encoding finishes in memory first, so a failure here leaves the journal on disk untouched.
    if (!bytes) {
        qCCritical(m_category, "the %s could not be encoded: %s", m_what,
                   qUtf8Printable(bytes.error().message()));
        return false;
    }
    return write(*bytes);
}

QString JournalFile::setAsideURL(const QString& url) {
    const QFileInfo info(url);
    const QString stem = info.dir().filePath(
        info.completeBaseName() + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    QString candidate = stem + QStringLiteral(".json");
    // exists() follows links and is false for a dangling one, hence the second test. A taken name
    // gets -2, then -3, and so on.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = stem + QStringLiteral("-%1.json").arg(n);
    }
    return candidate;
}

std::optional<QByteArray> JournalFile::read() {
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly)) {
        // Missing is empty; present but unreadable must not be written over.
        m_keepUnwritten = file.exists();
        if (m_keepUnwritten) {
            qCCritical(m_category, "the %s cannot be opened; it is left as it is", m_what);
        }
        return std::nullopt;
    }
    if (file.size() > m_maxBytes) {
        qCWarning(m_category, "the %s is too large to be one; set aside, starting without entries",
                  m_what);
        // Closed before the rename, which Windows can refuse for an open file.
        file.close();
        // Moved without being loaded, so its size costs no memory.
        m_keepUnwritten = !setAside(nullptr);
        return std::nullopt;
    }
    QByteArray bytes = file.read(m_maxBytes);
    // A short read must not pass for the whole journal, or the next write would drop the rest.
    if (bytes.size() != file.size()) {
        m_keepUnwritten = true;
        qCCritical(m_category, "the %s could not be read whole; it is left as it is", m_what);
        return std::nullopt;
    }
    return bytes;
}

bool JournalFile::keepAside(const QByteArray& bytes) {
    m_keepUnwritten = !setAside(&bytes);
    return !m_keepUnwritten;
}

// With bytes, a copy is written and the journal stays in place until the next write; with null,
// the file itself is renamed.
bool JournalFile::setAside(const QByteArray* bytes) {
    const QString aside = setAsideURL(m_url);
    if (bytes) {
        if (const auto written = AtomicFileWriter::write(aside, *bytes); !written) {
            qCCritical(m_category,
                       "what of the %s does not read could not be set aside (%s); the journal is "
                       "left as it is",
                       m_what, qUtf8Printable(written.error().description));
            return false;
        }
    } else if (!QFile::rename(m_url, aside)) {
        qCCritical(m_category, "the %s could not be set aside; it is left as it is", m_what);
        return false;
    }
    qCWarning(m_category, "kept aside as %s", qUtf8Printable(QFileInfo(aside).fileName()));
    return true;
}

bool JournalFile::write(const QByteArray& bytes) {
    if (m_keepUnwritten) {
        qCCritical(m_category, "the %s holds what could not be read nor set aside; not written",
                   m_what);
        return false;
    }
    if (const auto written = AtomicFileWriter::write(m_url, bytes); !written) {
        qCCritical(m_category, "the %s could not be written: %s", m_what,
                   qUtf8Printable(written.error().description));
        return false;
    }
    return true;
}

}  // namespace vivevod
