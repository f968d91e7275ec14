#include "docsync/JournalFile.h"

#include "documents/AtomicFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace vivevod {

JournalFile::JournalFile(QString url, const char* what, QMessageLogger::CategoryFunction category,
                         qsizetype maxBytes)
    : m_url(std::move(url)), m_what(what), m_category(category), m_maxBytes(maxBytes) {}

QString JournalFile::setAsideURL(const QString& url) {
    const QFileInfo info(url);
    const QString stem = info.dir().filePath(
        info.completeBaseName() + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    QString candidate = stem + QStringLiteral(".json");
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
        file.close();
        m_keepUnwritten = !setAside(nullptr);
        return std::nullopt;
    }
    QByteArray bytes = file.read(m_maxBytes);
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
