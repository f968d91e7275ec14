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
}

// Makes what the entry names inside `folder` and gives the entry's text; a script it names
// holds `text`. While it lives, the application runs from a folder two levels below `folder`
// (so that the relative entry names `folder`/Private.fol). `keep` records a script as this
// computer's (the identity registry); it is called for the kept-off script only.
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
        }
    }
    ~HostileEntryFixture() { QDir::setCurrent(m_previous); }
    HostileEntryFixture(const HostileEntryFixture&) = delete;
    HostileEntryFixture& operator=(const HostileEntryFixture&) = delete;

    QString entry;   // the text the tampered list holds
    QString target;  // the file it names, when there is one in the folder
    bool ok = true;  // everything was made

  private:
    QString m_previous;
};

}  // namespace vivevod::docsynctest

Q_DECLARE_METATYPE(vivevod::docsynctest::HostileEntry)
