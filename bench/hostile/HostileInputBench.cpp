// Inputs built to make a reader or writer do work out of proportion to their size. Each runs once
// in a child process of its own, so that its processor time and its peak memory (maximum resident
// set, the child's own start-up and the building of the input included) are its alone; both are
// printed beside the input's size. The file-manager executables run as they do for a file
// manager.
#include "fdx/FinalDraftExporter.h"
#include "fdx/FinalDraftImporter.h"
#include "fountain/FountainImporter.h"
#include "json/JsonDocument.h"
#include "project/FolFile.h"
#ifdef VIVEVOD_HOSTILE_HISTORY
#include "documents/FileVersionHistory.h"
#endif

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vivevod;

namespace {

// A case is a recipe, not a result. main() walks the list, forks once per case and calls prepare()
// in the child, which builds the input and hands back its size with a function to time. That
// function returns true only when the reader or writer gave the expected answer, so a wrong answer
// is printed as a failure and not as a fast time. Whatever the function needs later, such as a
// temporary directory, it must capture itself, because prepare() has returned by then.
struct Case {
    const char* name;
    // Builds the input (its size in bytes) and the work to time on it.
    std::function<std::pair<qsizetype, std::function<bool()>>()> prepare;
};

// Sets only the type and the text; the other fields keep their defaults. The revision-range cases
// fill in `revisions` on the returned element afterwards.
ScriptElement paragraph(ElementType type, QString content) {
    ScriptElement e;
    e.type = type;
    e.content = std::move(content);
    return e;
}

// Wraps the elements in a project with fixed ids, ready for encode(). Without a title argument the
// metadata title stays unset; only the cases of a 10M-line title pass one.
FolFile projectWith(std::vector<ScriptElement> elements, std::optional<QString> title = {}) {
    CompleteScriptData data;
    data.script.id = QStringLiteral("HOSTILE");
    data.script.metadata.title = std::move(title);
    data.script.elements = std::move(elements);
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("P");
    return FolFile(1, std::move(data), {}, std::move(metadata));
}

// The file object closes on return, which flushes it, so a reader that opens the path afterwards
// finds the bytes on disk. A failed or short write is only reported on stderr and the path is
// returned all the same.
QString writeTemp(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    return path;
}

// An importer's case: the bytes written to a file of their own, read back by `import`.
std::function<std::pair<qsizetype, std::function<bool()>>()> importCase(
    QByteArray bytes, std::function<bool(const QString&)> import) {
    // The outer function owns the bytes and the importer. It writes the file when prepare() is
    // called, before the clock starts, so the timed work is the import alone, reading from disk
    // included.
    return [bytes = std::move(bytes), import = std::move(import)] {
        // The directory is shared because the work needs it after prepare() has returned: a
        // QTemporaryDir deletes its folder when destroyed. It cannot be copied, while
        // std::function needs a target that can, hence the shared pointer.
        auto dir = std::make_shared<QTemporaryDir>();
        const QString path = writeTemp(*dir, "hostile", bytes);
        return std::pair{bytes.size(),
                         std::function<bool()>([dir, path, import] { return import(path); })};
    };
}

// True only for a program that started, ended by itself within ten minutes (600,000 ms) and
// returned 0. Waiting for the end also matters to the figures, since RUSAGE_CHILDREN counts only
// children that have been waited for.
bool runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The order here is the order of the printed rows. The save-history cases and the file-manager
// cases are compiled in only when the build defines their macros.
std::vector<Case> cases() {
    std::vector<Case> list;
    // The input is 13 + 100,000 * 4 + 7 = 400,020 characters, all ASCII, so text.size() is also
    // its size in bytes. The indented lines continue the value of Title, so a correct parse gives
    // exactly one metadata entry.
    list.push_back({"Fountain title value over 100k indented lines", [] {
                        QString text = QStringLiteral("Title: start\n");
                        for (int i = 0; i < 100000; ++i) {
                            text += QStringLiteral("  x\n");
                        }
                        text += QStringLiteral("\nBody.\n");
                        return std::pair{qsizetype(text.size()), std::function<bool()>([text] {
                                             return FountainImporter::parse(text).metadata.size() ==
                                                    1;
                                         })};
                    }});
    list.push_back({"Final Draft export, 200k revision ranges on a 200k paragraph", [] {
                        ScriptElement e = paragraph(ElementType::action, QString(200000, u'a'));
                        MarkRangeList ranges;
                        // The pairs run from {0, 200000} to {199999, 1}, so no two are equal and
                        // none can be dropped as a duplicate.
                        for (std::int64_t i = 0; i < 200000; ++i) {
                            ranges.push_back({i, 200000 - i});
                        }
                        e.revisions = RevisionRanges{{{QStringLiteral("2"), ranges}}};
                        const FolFile file = projectWith({e});
                        // The size reported is that of the encoded project, not of the exported
                        // text. The encoding happens here, outside the timed work.
                        const qsizetype size = file.encode()->size();
                        return std::pair{size, std::function<bool()>([file] {
                                             return !FinalDraftExporter::exportDocument(
                                                         file.current.script.elements, {},
                                                         std::nullopt)
                                                         .isEmpty();
                                         })};
                    }});
    list.push_back(
        {"Final Draft export of one 10 MB paragraph", [] {
             QString text;
             text.reserve(10'000'000);
             // Each round adds 12 UTF-16 units, so the loop stops after 833,334 rounds at
             // 10,000,008 units. The accented letter takes two bytes in UTF-8, which makes the
             // reported size 10,833,342 bytes.
             while (text.size() < 10'000'000) {
                 text += QStringLiteral("word *it* \u00e9 ");
             }
             const std::vector<ScriptElement> elements{paragraph(ElementType::action, text)};
             return std::pair{qsizetype(text.toUtf8().size()), std::function<bool()>([elements] {
                                  return !FinalDraftExporter::exportDocument(elements, {},
                                                                             std::nullopt)
                                              .isEmpty();
                              })};
         }});
    list.push_back({"JSON array of 60 MB of zeros", [] {
                        QByteArray bytes = "[";
                        bytes.reserve(60'000'002);
                        // Starting from the one-byte bracket, 3,000,000 rounds of 20 bytes bring
                        // the length to 60,000,001 and end the loop.
                        while (bytes.size() < 60'000'000) {
                            bytes += "0,0,0,0,0,0,0,0,0,0,";
                        }
                        // Each round ends in a comma, so one more zero must follow before the
                        // bracket for the array to be valid JSON. It then holds 30,000,001
                        // numbers.
                        bytes += "0]";
                        return std::pair{bytes.size(), std::function<bool()>([bytes] {
                                             return json::Document::parse(bytes).has_value();
                                         })};
                    }});
    list.push_back({"Final Draft import, then export and import, of 500k paragraphs", [] {
                        std::vector<ScriptElement> elements;
                        for (int i = 0; i < 500000; ++i) {
                            elements.push_back(paragraph(ElementType::action, QStringLiteral("x")));
                        }
                        // This first export only makes the input and is not timed. The work below
                        // times two imports with one export between them.
                        const QByteArray bytes =
                            FinalDraftExporter::exportDocument(elements, {}, std::nullopt).toUtf8();
                        return std::pair{
                            bytes.size(), std::function<bool()>([bytes] {
                                // The second export is fed from what this import returned, so a
                                // failure here ends the work at once and the case is reported as
                                // failed.
                                const auto first = FinalDraftImporter::parseFull(bytes);
                                if (!first) {
                                    return false;
                                }
                                const QByteArray again =
                                    FinalDraftExporter::exportDocument(
                                        first->elements, first->metadata, first->production)
                                        .toUtf8();
                                return FinalDraftImporter::parseFull(again).has_value();
                            })};
                    }});
    // The importers read the hostile shapes from disk, as a window's Import does; a file beyond
    // what they read is refused, which is the answer measured.
    const auto fountainImport = [](const QString& path) {
        // Both a parsed script and a refusal for size pass; another error fails the case. error()
        // may be asked only when there is no value, which the order of the || ensures.
        const auto result = FountainImporter::importFile(path);
        return result.has_value() || result.error() == FountainImporter::ImportError::tooLarge;
    };
    // Only a parsed document passes here; any error, a refusal included, prints the case as
    // failed.
    const auto finalDraftImport = [](const QString& path) {
        return FinalDraftImporter::importFileFull(path).has_value();
    };
    list.push_back({"Fountain import, one action of 20M line feeds",
                    importCase(QByteArray("x") + QByteArray(20'000'000, '\n'), fountainImport)});
    // 5,000,000 lines of 4 bytes, with the 20 bytes around them, make a file of 20,000,020 bytes.
    list.push_back({"Fountain import, a title page of 5M lines",
                    importCase(QByteArray("Title: start\n") +
                                   QByteArray("  x\n").repeated(5'000'000) + "\nBody.\n",
                               fountainImport)});
    // The same shape as the case above at 1,600,020 bytes, so the two rows show how the importer
    // answers the same input at two sizes.
    list.push_back({"Fountain import, 400k lines of a title page",
                    importCase(QByteArray("Title: start\n") +
                                   QByteArray("  x\n").repeated(400'000) + "\nBody.\n",
                               fountainImport)});
    // All the line feeds lie inside one Text element between two letters, so they are content of
    // the paragraph and not white space between tags.
    list.push_back({"Final Draft import, one paragraph of 20M line feeds",
                    importCase(QByteArray("<?xml version=\"1.0\"?>\n<FinalDraft "
                                          "DocumentType=\"Script\" Version=\"5\"><Content>"
                                          "<Paragraph Type=\"Action\"><Text>x") +
                                   QByteArray(20'000'000, '\n') +
                                   "x</Text></Paragraph></Content></FinalDraft>\n",
                               finalDraftImport)});
    // The script body is a single letter; the weight is in one title-page paragraph, whose text is
    // a T followed by 5,000,000 further lines of one x each.
    list.push_back({"Final Draft import, a title page of 5M lines",
                    importCase(QByteArray("<?xml version=\"1.0\"?>\n<FinalDraft "
                                          "DocumentType=\"Script\" Version=\"5\"><Content>"
                                          "<Paragraph Type=\"Action\"><Text>x</Text>"
                                          "</Paragraph></Content><TitlePage><Content>"
                                          "<Paragraph Alignment=\"Center\"><Text>T") +
                                   QByteArray("\nx").repeated(5'000'000) +
                                   "</Text></Paragraph></Content></TitlePage></FinalDraft>\n",
                               finalDraftImport)});
    list.push_back({"Final Draft import, 300k revised runs in one paragraph", [] {
                        QByteArray bytes(
                            "<?xml version=\"1.0\"?>\n<FinalDraft DocumentType=\"Script\" "
                            "Version=\"5\"><Content><Paragraph Type=\"Action\">");
                        for (int i = 0; i < 300000; ++i) {
                            // The ids go 1, 2, 3, 4, 5, 1 and so on, so two neighbouring runs
                            // never carry the same revision and cannot be joined as one.
                            bytes += "<Text RevisionID=\"" + QByteArray::number(1 + i % 5) +
                                     "\">w </Text>";
                        }
                        bytes += "</Paragraph></Content></FinalDraft>\n";
                        // importCase() returns a prepare function, and the trailing () calls it at
                        // once, because this code already runs inside prepare(). Written this way,
                        // the 300,000 runs are built in the child and not while the list is made.
                        return importCase(bytes, [](const QString& path) {
                            return FinalDraftImporter::importFileFull(path).has_value();
                        })();
                    }});
#ifdef VIVEVOD_HOSTILE_HISTORY
    // What the save history reads when it opens: the listing, then which version the script
    // holds, beside 200 versions of the largest size the history reads (sparse files).
    list.push_back(
        {"save history, 200 versions of 64 MiB beside a script", [] {
             auto dir = std::make_shared<QTemporaryDir>();
             const QByteArray script =
                 *projectWith({paragraph(ElementType::action, QStringLiteral("x"))}).encode();
             // The script must exist at this path first: the versions folder, the version names
             // and the listing are all derived from it.
             const QString path = writeTemp(*dir, "Pilot.fol", script);
             const QString folder = *FileVersionHistory::ensureVersionsDir(path);
             qsizetype size = script.size();
             for (int i = 0; i < 200; ++i) {
                 // The times lie one millisecond apart, from 1000 to 1199. Each version needs a
                 // file name of its own, since the work passes only if the listing finds 200
                 // entries.
                 QFile version(folder + QLatin1Char('/') +
                               FileVersionHistory::versionFileName(
                                   path, QDateTime::fromMSecsSinceEpoch(1000 + i),
                                   VersionEntry::Kind::autosave));
                 // resize() sets the length without writing data, which is what keeps these files
                 // sparse.
                 if (!version.open(QIODevice::WriteOnly) ||
                     !version.resize(FileVersionHistory::maximumReadBytes)) {
                     std::fprintf(stderr, "cannot write %s\n", qPrintable(version.fileName()));
                 }
                 // Adds the apparent length, not the disk space used. With versions of 64 MiB the
                 // 200 files count as 13,421,772,800 bytes, so the seconds per MB of this row come
                 // out very small.
                 size += qsizetype(FileVersionHistory::maximumReadBytes);
             }
             return std::pair{size, std::function<bool()>([dir, path] {
                                  // Both steps are timed, but only the number of entries decides
                                  // success; the answer of currentVersion() is not looked at.
                                  const auto entries = FileVersionHistory::entries(path);
                                  FileVersionHistory::currentVersion(path, entries);
                                  return entries.size() == 200;
                              })};
         }});
    // What an autosave does beside the script (a version written, the autosaves thinned), its
    // versions folder holding 200,000 planted names; the input's size is that of the names.
    list.push_back(
        {"autosave's versions beside 200,000 planted names", [] {
             auto dir = std::make_shared<QTemporaryDir>();
             const QByteArray script =
                 *projectWith({paragraph(ElementType::action, QStringLiteral("x"))}).encode();
             const QString path = writeTemp(*dir, "Pilot.fol", script);
             const QString folder = *FileVersionHistory::ensureVersionsDir(path);
             // An open descriptor of the folder lets openat() create each file by its bare name,
             // without resolving the whole path 200,000 times.
             const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
             qsizetype size = 0;
             for (int i = 0; i < 200'000; ++i) {
                 const QByteArray name = "planted-" + QByteArray::number(i);
                 // The files are created empty: only their names matter to code that lists the
                 // folder.
                 const int file = ::openat(fd, name.constData(), O_WRONLY | O_CREAT, 0600);
                 if (file < 0) {
                     std::fprintf(stderr, "cannot write %s\n", name.constData());
                 }
                 ::close(file);
                 // The names are 9 to 14 bytes long, from planted-0 to planted-199999, and add up
                 // to 2,688,890 bytes, or 2.69 MB in the table.
                 size += name.size();
             }
             ::close(fd);
             return std::pair{size, std::function<bool()>([dir, path, script] {
                                  // One moment serves both calls, so the new version is dated
                                  // exactly at the time the thinning reckons from. Success depends
                                  // on the snapshot alone.
                                  const QDateTime now = QDateTime::currentDateTimeUtc();
                                  const bool written =
                                      FileVersionHistory::snapshot(
                                          path, script, VersionEntry::Kind::autosave, now)
                                          .has_value();
                                  FileVersionHistory::pruneAutosaves(path, now);
                                  return written;
                              })};
         }});
#endif
#ifdef VIVEVOD_THUMBNAILER_EXECUTABLE
    // Takes the project by value, so `feeds` and `title` can each serve two cases. Encoding and
    // writing the file belong to prepare(); the timed work is one run of the chosen executable,
    // its start-up included.
    const auto fileManagerCase = [](FolFile file, bool thumbnail) {
        return [file, thumbnail] {
            auto dir = std::make_shared<QTemporaryDir>();
            const QByteArray bytes = *file.encode();
            const QString path = writeTemp(*dir, "hostile.fol", bytes);
            return std::pair{
                bytes.size(), std::function<bool()>([dir, path, thumbnail] {
                    // The thumbnailer takes its input before its output, the preview names its
                    // output first through --output. Both write into the case's own temporary
                    // directory, beside the input.
                    return thumbnail ? runProgram(QStringLiteral(VIVEVOD_THUMBNAILER_EXECUTABLE),
                                                  {QStringLiteral("-s"), QStringLiteral("256"),
                                                   path, dir->filePath(QStringLiteral("t.png"))})
                                     : runProgram(QStringLiteral(VIVEVOD_PREVIEW_EXECUTABLE),
                                                  {QStringLiteral("--output"),
                                                   dir->filePath(QStringLiteral("p.pdf")), path});
                })};
        };
    };
    const FolFile feeds = projectWith({paragraph(ElementType::action, QString(20'000'000, u'\n'))});
    // The title's only letter comes after 10,000,000 line feeds, while the script itself is one
    // short paragraph.
    const FolFile title = projectWith({paragraph(ElementType::action, QStringLiteral("x"))},
                                      QString(10'000'000, u'\n') + u'T');
    list.push_back({"thumbnailer, one paragraph of 20M line feeds", fileManagerCase(feeds, true)});
    list.push_back({"preview, one paragraph of 20M line feeds", fileManagerCase(feeds, false)});
    list.push_back({"thumbnailer, a title of 10M lines", fileManagerCase(title, true)});
    list.push_back({"preview, a title of 10M lines", fileManagerCase(title, false)});
    // One paragraph of 300k revision ranges over its 1M characters.
    ScriptElement revised =
        paragraph(ElementType::action, QStringLiteral("word ").repeated(200'000));
    MarkRangeList ranges;
    // The last pair is {299999, 700001}, so the second number stays well above zero. The 1,000,000
    // matches the paragraph's length, 200,000 times the 5 characters of "word ".
    for (std::int64_t i = 0; i < 300000; ++i) {
        ranges.push_back({i, 1'000'000 - i});
    }
    revised.revisions = RevisionRanges{{{QStringLiteral("2"), ranges}}};
    list.push_back({"preview, 300k revision ranges over one paragraph",
                    fileManagerCase(projectWith({revised}), false)});
    // 4,000,000 times 5 characters without a single line feed. It has spaces to break at, unlike
    // the long word below.
    const FolFile longLine = projectWith(
        {paragraph(ElementType::dialogue, QStringLiteral("word ").repeated(4'000'000))});
    list.push_back({"thumbnailer, one line of 20M characters", fileManagerCase(longLine, true)});
    list.push_back({"preview, one line of 20M characters", fileManagerCase(longLine, false)});
    // Every line of a word that no line holds is found by reading on to the word's end.
    const FolFile longWord =
        projectWith({paragraph(ElementType::action, QString(1'000'000, u'a'))});
    list.push_back({"preview, one word of 1M characters", fileManagerCase(longWord, false)});
    std::vector<ScriptElement> tiny;
    // Even numbers give a character cue and odd ones a dialogue, so the 400,000 paragraphs form
    // 200,000 pairs of cue and speech.
    for (int i = 0; i < 400'000; ++i) {
        tiny.push_back(
            paragraph(i % 2 ? ElementType::dialogue : ElementType::character, QStringLiteral("X")));
    }
    list.push_back({"preview, 400k short paragraphs", fileManagerCase(projectWith(tiny), false)});
#endif
    return list;
}

}  // namespace

// The parent only forks, waits and prints. Each child sends its size, seconds, success flag and
// program peak back through a pipe, and the parent adds the child's own peak memory from wait4().
int main() {
    std::printf("%-66s %9s %9s %9s %9s\n", "input", "MB", "cpu s", "s per MB", "peak MB");
    for (const Case& c : cases()) {
        // Shows the rows so far before a case that may take long, and leaves no buffered text for
        // the child to inherit.
        std::fflush(stdout);
        int pipeFd[2];
        if (pipe(pipeFd) != 0) {
            return 1;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFd[0]);
            // Runs before the first reading of the clock, so building the input costs no measured
            // time.
            const auto [size, work] = c.prepare();
            // Processor time (this process and any program it ran), which a busy machine
            // disturbs less than the time on the clock.
            const auto cpu = [] {
                rusage self{};
                rusage programs{};
                getrusage(RUSAGE_SELF, &self);
                getrusage(RUSAGE_CHILDREN, &programs);
                const auto seconds = [](const timeval& t) {
                    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
                };
                // User and system time are added for this process and for the programs it waited
                // for. For a file-manager case nearly all of the time is in the second pair.
                return seconds(self.ru_utime) + seconds(self.ru_stime) +
                       seconds(programs.ru_utime) + seconds(programs.ru_stime);
            };
            const double before = cpu();
            const bool ok = work();
            const double seconds = cpu() - before;
            // A program the work ran has its own peak.
            rusage programs{};
            // For children ru_maxrss is the peak of the largest one, not a sum.
            getrusage(RUSAGE_CHILDREN, &programs);
            // Plain doubles can go through the pipe as raw memory because both ends are the same
            // program. At 32 bytes the block is below the size that a pipe writes in one piece, so
            // the parent's single read() gets it whole.
            const double out[4] = {double(size), seconds, ok ? 1.0 : 0.0,
                                   double(programs.ru_maxrss)};
            const ssize_t written = write(pipeFd[1], out, sizeof out);
            // _exit() leaves without running the exit handlers or flushing the stdio buffers
            // copied from the parent.
            _exit(written == ssize_t(sizeof out) ? 0 : 1);
        }
        // The parent must close its copy of the write end before reading. Otherwise a child that
        // died without writing would leave the pipe open, and read() would wait forever instead of
        // returning 0.
        close(pipeFd[1]);
        double in[4] = {0, 0, 0, 0};
        const ssize_t got = read(pipeFd[0], in, sizeof in);
        close(pipeFd[0]);
        int status = 0;
        rusage usage{};
        // Reaps this child and gets its usage alone; RUSAGE_CHILDREN in the parent would mix in
        // the cases already run.
        wait4(child, &status, 0, &usage);
        // A short read means that the child ended before it could report, for example by a crash
        // or for want of memory. A flag of 0 means that the work ran and gave the wrong answer.
        // The run goes on with the next case either way.
        if (got != ssize_t(sizeof in) || in[2] == 0.0) {
            std::printf("%-66s failed\n", c.name);
            continue;
        }
        const double mb = in[0] / 1e6;
        // The larger of the two peaks is taken, not their sum. Linux gives ru_maxrss in KiB, so a
        // value of 204,800 prints as 200, while the input's size is in units of 1,000,000 bytes.
        const double peak = std::max(double(usage.ru_maxrss), in[3]) / 1024.0;
        std::printf("%-66s %9.2f %9.3f %9.3f %9.0f\n", c.name, mb, in[1], in[1] / mb, peak);
    }
    return 0;
}
