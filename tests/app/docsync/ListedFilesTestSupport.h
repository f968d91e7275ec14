#pragma once

#include "DocSyncTestSupport.h"

#include "docsync/SyncDocumentFiles.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace vivevod::docsynctest {

// What a tampered list of sync's own may name in place of a file this computer put on it.
enum class HostileEntry {
    device,        // /dev/zero: reading it never ends
    fifo,          // opening it waits for a writer that never comes
    tooLarge,      // larger than any project file (sparse: it takes no room)
    relativePath,  // "../../Private.fol", naming a real script from where the application runs
    neverKept,     // an absolute path to a real script this computer never saved
    optedOut,      // a script of this computer's that the writer keeps off sync
    // A script this computer saved, replaced since by a link to one it never saved (outside the
    // folders it keeps scripts in), or with a folder on its way replaced by a link to such a
    // folder: the list names what this computer put on it, but the path leads elsewhere now.
    scriptNowALink,
    folderNowALink,
};

// The rows of a table over every hostile entry (column "entry").
inline void addHostileEntryRows() {
    QTest::addColumn<HostileEntry>("entry");
    QTest::newRow("a device") << HostileEntry::device;
    QTest::newRow("a FIFO") << HostileEntry::fifo;
    QTest::newRow("a file too large") << HostileEntry::tooLarge;
    QTest::newRow("a relative path") << HostileEntry::relativePath;
    QTest::newRow("a script never kept here") << HostileEntry::neverKept;
    QTest::newRow("a script kept off sync") << HostileEntry::optedOut;
    QTest::newRow("a kept script now a link") << HostileEntry::scriptNowALink;
    QTest::newRow("a kept script's folder now a link") << HostileEntry::folderNowALink;
}

// Whether the entry names a script that must come out of it unbound (`target`).
inline bool namesAScriptLeftAlone(HostileEntry entry) {
    return entry == HostileEntry::relativePath || entry == HostileEntry::neverKept ||
           entry == HostileEntry::optedOut || entry == HostileEntry::scriptNowALink ||
           entry == HostileEntry::folderNowALink;
}

// Makes what the entry names inside `folder` and gives the entry's text; a script it names
// holds `text`. While it lives, the application runs from a folder two levels below `folder`
// (so that the relative entry names `folder`/Private.fol). `keep` records a script as this
// computer's (the identity registry); it is called for the kept-off script, and for the script
// that a link later replaces (or whose folder it replaces).
class HostileEntryFixture {
  public:
    HostileEntryFixture(HostileEntry kind, const QString& folder,
                        const std::function<void(const QString& path)>& keep)
        : m_previous(QDir::currentPath()) {
        const QDir base(folder);
        const QString runFrom = base.filePath(QStringLiteral("run/from"));
        QDir().mkpath(runFrom);
        QDir::setCurrent(runFrom);
        const auto script = [](const QString& path) {
            return writeAll(path, encoded(testProject(QStringLiteral("P-private"),
                                                      QStringLiteral("private text"),
                                                      QStringLiteral("Private"))));
        };
        switch (kind) {
            case HostileEntry::device:
                entry = QStringLiteral("/dev/zero");
                break;
            case HostileEntry::fifo:
                target = base.filePath(QStringLiteral("Pipe.fol"));
                ok = ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0;
                entry = target;
                break;
            case HostileEntry::tooLarge: {
                target = base.filePath(QStringLiteral("Huge.fol"));
                QFile huge(target);
                ok = huge.open(QIODevice::WriteOnly) &&
                     huge.resize(SyncDocumentFiles::maxProjectFileBytes + 1);
                entry = target;
                break;
            }
            case HostileEntry::relativePath:
                target = base.filePath(QStringLiteral("Private.fol"));
                ok = script(target);
                entry = QStringLiteral("../../Private.fol");
                break;
            case HostileEntry::neverKept:
                target = base.filePath(QStringLiteral("Elsewhere/Private.fol"));
                ok = script(target);
                entry = target;
                break;
            case HostileEntry::optedOut:
                target = base.filePath(QStringLiteral("Kept.fol"));
                ok = script(target);
                keep(target);
                entry = target;
                break;
            case HostileEntry::scriptNowALink:
            case HostileEntry::folderNowALink: {
                const QString library = base.filePath(QStringLiteral("Library"));
                const QString outside = base.filePath(QStringLiteral("Outside"));
                entry = library + QStringLiteral("/Kept.fol");
                ok = script(entry);
                keep(entry);
                if (kind == HostileEntry::scriptNowALink) {
                    target = outside + QStringLiteral("/Private.fol");
                    ok = ok && script(target) && QFile::remove(entry) && QFile::link(target, entry);
                } else {
                    target = outside + QStringLiteral("/Kept.fol");
                    ok = ok && script(target) && QDir(library).removeRecursively() &&
                         QFile::link(outside, library);
                }
                break;
            }
        }
    }
    ~HostileEntryFixture() { QDir::setCurrent(m_previous); }
    HostileEntryFixture(const HostileEntryFixture&) = delete;
    HostileEntryFixture& operator=(const HostileEntryFixture&) = delete;

    QString entry;   // the text the tampered list holds
    QString target;  // the file it names (or leads to, through a link), when there is one
    bool ok = true;  // everything was made

  private:
    QString m_previous;
};

}  // namespace vivevod::docsynctest

Q_DECLARE_METATYPE(vivevod::docsynctest::HostileEntry)
