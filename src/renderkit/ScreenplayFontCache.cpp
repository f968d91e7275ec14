/*
 * Keeps patched copies of font files on disk, one folder per set, so that a later call can use
 * them instead of patching again. ensure names the folder by hashing the sources' details, returns
 * it if its copies match the manifest, and otherwise builds the set in a temporary folder and
 * renames it into place. A failure on the way yields nothing rather than a partial set. The
 * manifest written by ensure and the check in verified must agree on format and source order.
 */
#include "renderkit/ScreenplayFontCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcFontCache, "ziri.roredodaz.vivevod.renderkit.fontcache", QtWarningMsg)

// Font files are small; anything larger is not one.
constexpr qint64 maxFontBytes = 16 * 1024 * 1024;
const QString manifestName = QStringLiteral("manifest");

QByteArray sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFontBytes) {
        return std::nullopt;
    }
    // Read to the end in pieces (read(max) would set aside the whole limit first); a file that
    // grew past the limit since it was measured is refused.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() > maxFontBytes) {
        return std::nullopt;
    }
    return bytes;
}

// The folder name of a set: its kind and a hash of what it is made from.
std::optional<QString> setName(const QString& kind, int patchVersion,
                               const std::vector<ScreenplayFontCache::Source>& sources) {
    // Only file details are hashed, not contents: a source with a new path, size or modification
    // time, or a changed patch version, leads to a new folder, and the old one is left where it
    // is.
    QCryptographicHash identity(QCryptographicHash::Sha1);
    identity.addData(kind.toUtf8());
    identity.addData(QByteArray::number(patchVersion));
    for (const ScreenplayFontCache::Source& source : sources) {
        const QFileInfo info(source.path);
        if (!info.isFile()) {
            return std::nullopt;
        }
        // The zero bytes keep neighbouring fields apart: without them, path "ab" with copy "c"
        // would hash like "a" with "bc".
        identity.addData(QByteArray(1, '\0'));
        identity.addData(info.absoluteFilePath().toUtf8());
        identity.addData(QByteArray(1, '\0'));
        identity.addData(source.copyName.toUtf8());
        identity.addData(QByteArray(1, '\0'));
        identity.addData(QByteArray::number(info.size()));
        identity.addData(QByteArray(1, ' '));
        identity.addData(QByteArray::number(
            info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()));
    }
    // Twenty hex digits keep 80 of the hash's 160 bits.
    return kind + u'-' + QString::fromLatin1(identity.result().toHex().left(20));
}

// The set in `folder` when every copy matches the manifest.
std::optional<ScreenplayFontCache::Set> verified(
    const QString& folder, const std::vector<ScreenplayFontCache::Source>& sources) {
    const auto manifest = readSmallFile(folder + u'/' + manifestName);
    if (!manifest) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = manifest->split('\n');
    // Each manifest line ends in a newline, so two sources split into three parts, the last empty;
    // a missing, extra or cut-off line fails here.
    if (lines.size() != qsizetype(sources.size()) + 1 || !lines.last().isEmpty()) {
        return std::nullopt;
    }
    ScreenplayFontCache::Set set{folder, {}};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const QString path = folder + u'/' + sources[i].copyName;
        const auto copy = readSmallFile(path);
        if (!copy || lines[qsizetype(i)] != sources[i].copyName.toUtf8() + ' ' +
                                                QByteArray::number(copy->size()) + ' ' +
                                                sha1(*copy)) {
            return std::nullopt;
        }
        set.files.append(path);
    }
    return set;
}

}  // namespace

QString ScreenplayFontCache::defaultRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/vivevod/fonts");
}

std::optional<ScreenplayFontCache::Set> ScreenplayFontCache::ensure(
    const QString& root, const QString& kind, int patchVersion,
    const std::vector<Source>& sources) {
    if (root.isEmpty() || sources.empty()) {
        return std::nullopt;
    }
    const auto name = setName(kind, patchVersion, sources);
    if (!name) {
        return std::nullopt;
    }
    const QString folder = root + u'/' + *name;
    if (QFileInfo(folder).isDir()) {
        if (auto set = verified(folder, sources)) {
            return set;
        }
        // A damaged set: patch in memory this time, make it again next time.
        qCWarning(lcFontCache) << "removing a damaged font set" << *name;
        QDir(folder).removeRecursively();
        return std::nullopt;
    }

    if (!QDir().mkpath(root)) {
        return std::nullopt;
    }
    // Made inside root so that the final rename stays within one file system; on each early return
    // below, the folder is deleted with its object.
    QTemporaryDir temporary(root + QStringLiteral("/.") + *name + QStringLiteral("-XXXXXX"));
    if (!temporary.isValid()) {
        return std::nullopt;
    }
    QByteArray manifest;
    QStringList files;
    for (const Source& source : sources) {
        const auto original = readSmallFile(source.path);
        const auto patched = original ? source.patch(*original) : std::nullopt;
        if (!patched) {
            return std::nullopt;
        }
        QFile copy(temporary.filePath(source.copyName));
        // Writes are buffered, so flush brings out a full disk or similar error here, before the
        // set is put in place.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(*patched) != patched->size() ||
            !copy.flush()) {
            return std::nullopt;
        }
        manifest += source.copyName.toUtf8() + ' ' + QByteArray::number(patched->size()) + ' ' +
                    sha1(*patched) + '\n';
        // The paths given back are those the files will have after the rename, not their temporary
        // ones.
        files.append(folder + u'/' + source.copyName);
    }
    QFile manifestFile(temporary.filePath(manifestName));
    if (!manifestFile.open(QIODevice::WriteOnly) ||
        manifestFile.write(manifest) != manifest.size() || !manifestFile.flush()) {
        return std::nullopt;
    }
    manifestFile.close();
    // The whole set appears at once. When another process put its set in place first, that one
    // is used and this one goes with the temporary folder.
    if (std::rename(QFile::encodeName(temporary.path()).constData(),
                    QFile::encodeName(folder).constData()) != 0) {
        // rename does not replace a folder that has files in it; the set found there is checked
        // against its manifest before use, and a mismatch gives nothing.
        return QFileInfo(folder).isDir() ? verified(folder, sources) : std::nullopt;
    }
    // After the rename the temporary path no longer exists, so there is nothing left to remove.
    temporary.setAutoRemove(false);
    qCInfo(lcFontCache) << "made font set" << *name;
    return Set{folder, files};
}

}  // namespace vivevod
