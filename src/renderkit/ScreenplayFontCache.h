#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// Patched copies of font files, made once and kept in a folder of the user's cache, so that a
// process registers ready files (and fontconfig's own cache of that folder) instead of reading,
// patching and querying the originals on every start.
//
// A set of copies lives in a folder named after the set's kind and a hash of its identity: the
// version of the patch and, for each source, its path, size and modification time. A changed,
// replaced or moved source file gives another folder, so a stale set is never read. A set is
// written into a temporary folder beside its final place and renamed into place, so that a reader
// sees all of it or nothing, even with several processes making it at once. Its manifest holds
// each copy's size and SHA-1; a copy that does not match (a damaged cache) makes the set unusable:
// it is removed, and the caller patches in memory for this run.
//
// Reentrant: calls share nothing in memory; the folders are shared between processes as above.
class ScreenplayFontCache {
  public:
    struct Source {
        QString path;      // the original font file
        QString copyName;  // the file name of its patched copy in the set
        // The patched bytes of the original; nothing when it cannot be patched.
        std::function<std::optional<QByteArray>(const QByteArray& original)> patch;
    };

    // Where the sets live: "vivevod/fonts" in the user's cache location.
    static QString defaultRoot();

    // The folder holding the patched copies of `sources` under `root`, made now when it is
    // missing, and the paths of its copies in the order of `sources`. Nothing when a source
    // cannot be read or patched, the folder cannot be made, or its copies do not match their
    // manifest.
    struct Set {
        QString folder;
        QStringList files;
    };
    static std::optional<Set> ensure(const QString& root, const QString& kind, int patchVersion,
                                     const std::vector<Source>& sources);
};

}  // namespace vivevod
