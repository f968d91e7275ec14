/*
 * Loads project files, imports scripts from other formats and builds new projects. A project goes
 * from readWholeFile() to FolFile::decode() inside decodeProject(), and readProject() adds a
 * clean-up once that has succeeded. importScript() handles Fountain and Final Draft within the
 * call, while importPdf() works on the global thread pool and hands progress and outcome back
 * through the main event loop. Failures carry a sentence for the writer together with short
 * strings that classify the error. Imported elements and metadata can then go to newProject() to
 * become a project.
 */
#include "window/DocumentLoader.h"

#include "TelemetryLogging.h"

#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "documents/RegularFileReader.h"
#include "fdx/FinalDraftImporter.h"
#include "fountain/FountainImporter.h"
#include "fountain/FountainParser.h"
#include "window/TitlePageMapping.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLocale>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>
#include <QUuid>

#include <chrono>

namespace vivevod::DocumentLoader {

namespace {

// The threshold is warning, so debug and info messages in this category stay off unless logging
// rules turn them on.
Q_LOGGING_CATEGORY(lcLoader, "ziri.roredodaz.vivevod.window.loader", QtWarningMsg)

QString newUuid() {
    // Script and project ids made in newProject() are upper case, unlike those from lowerUuid().
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Handed to the Fountain parser by sampleScript() and revisionDemo().
QString lowerUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Milliseconds since 1970 with the fraction.
double nowMilliseconds() {
    using namespace std::chrono;
    // Counting in microseconds before the division keeps the fraction: 1,500,250 microseconds
    // become 1500.25 ms.
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

// The built-in sample screenplay and the revision-colour demonstration (Fountain text).
const char* const kSampleScript =
    "INT. COFFEE SHOP - DAY\n\n"
    "JANE sits at a corner table, sipping coffee.\n\n"
    "JANE\nThis is the strangest morning.\n\n"
    "(beat)\n\n"
    "She closes the book.\n\n"
    "EXT. ROOFTOP - NIGHT\n\n"
    "The city sprawls below. ALEX steps to the edge.\n\n"
    "CUT TO:\n\n"
    "INT. WAREHOUSE - CONTINUOUS\n\n"
    "ALEX\nI told you we'd find it here.";

const char* const kRevisionDemo =
    "INT. COLOR LAB - DAY\n\n"
    "Generation 1 (Blue) \u2014 added in the first revision pass.\n\n"
    "Generation 2 (Pink) \u2014 second pass, slightly later.\n\n"
    "Generation 3 (Yellow) \u2014 typical mid-draft addition.\n\n"
    "Generation 4 (Green) \u2014 production-script style.\n\n"
    "Generation 5 (Goldenrod) \u2014 late-stage tweak.\n\n"
    "Generation 6 (Buff) \u2014 pre-production polish.\n\n"
    "Generation 7 (Salmon) \u2014 note from a producer.\n\n"
    "Generation 8 (Cherry) \u2014 late lock change.\n\n"
    "Generation 9 (Tan) \u2014 locked-page revision.";

// The kind is passed on in the Failure and logged; the description is a full sentence that
// decodeProject() puts after "Load failed: ".
struct ReadFailure {
    QString kind;  // fileNotFound, permissionDenied, readFailed
    QString description;
};

// The largest project file read.
constexpr qint64 kMaxProjectBytes = qint64(2) * 1024 * 1024 * 1024 - 1;

// The size limit comes to 2,147,483,647 bytes, the largest signed 32-bit value. The quoted name in
// the messages is the file name without its folders.
std::expected<QByteArray, ReadFailure> readWholeFile(const QString& path) {
    const QString name = QStringLiteral("\u201c%1\u201d").arg(QFileInfo(path).fileName());
    // Only a regular file is read: a FIFO or a device named as a document would otherwise hold
    // the interface in its read.
    auto bytes = RegularFileReader::read(path, kMaxProjectBytes);
    if (bytes) {
        return std::move(*bytes);
    }
    using Kind = RegularFileReader::Error::Kind;
    // The reader's kinds shrink to three here: a folder, a non-regular file, an oversized file and
    // a failed read all become readFailed, and the description tells them apart.
    switch (bytes.error().kind) {
        case Kind::notFound:
            return std::unexpected(ReadFailure{QStringLiteral("fileNotFound"),
                                               name + QStringLiteral(" no longer exists.")});
        case Kind::permissionDenied:
            return std::unexpected(ReadFailure{
                QStringLiteral("permissionDenied"),
                QStringLiteral("You don't have permission to read ") + name + QLatin1Char('.')});
        case Kind::folder:
            return std::unexpected(
                ReadFailure{QStringLiteral("readFailed"),
                            name + QStringLiteral(" is a folder, not a document.")});
        case Kind::notRegular:
            return std::unexpected(ReadFailure{QStringLiteral("readFailed"),
                                               name + QStringLiteral(" is not a document.")});
        // These two share the return below the switch, which adds the reader's own description to
        // the message.
        case Kind::tooLarge:
        case Kind::readFailed:
            break;
    }
    return std::unexpected(
        ReadFailure{QStringLiteral("readFailed"),
                    name + QStringLiteral(" could not be read: ") + bytes.error().description});
}

QString megabytes(qint64 bytes) {
    // Whole-number division rounds down: 1,572,864 bytes, which is 1.5 MB, reads "1 MB".
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

// What the writer reads after "Fountain import failed: ".
QString fountainErrorText(FountainImporter::ImportError error) {
    switch (error) {
        case FountainImporter::ImportError::tooLarge:
            // The line limit is grouped in the US English way whatever the system locale, so 50000
            // would read "50,000". Giving both values to one arg() call fills %1 and %2 in a
            // single pass.
            return QStringLiteral(
                       "the file is too large. A Fountain file can hold up to %1 and %2 lines.")
                .arg(megabytes(FountainImporter::maximumFileBytes),
                     QLocale(QLocale::English, QLocale::UnitedStates)
                         .toString(FountainImporter::maximumLineFeeds));
        case FountainImporter::ImportError::notText:
            return QStringLiteral("the file is not UTF-8 text.");
        case FountainImporter::ImportError::unreadable:
            break;
    }
    return QStringLiteral("the file could not be read.");
}

// What the writer reads after "Final Draft import failed: ".
QString finalDraftErrorText(const FinalDraftImporter::ImportError& error) {
    switch (error.kind) {
        case FinalDraftImporter::ImportError::Kind::parseFailure: {
            QString reason = error.description.trimmed();
            // The sentence supplies its own full stop after the bracket, so "Unexpected end."
            // becomes "(Unexpected end)." Trimming comes first, as a trailing line break would
            // hide the stop from this test.
            if (reason.endsWith(QLatin1Char('.'))) {
                reason.chop(1);
            }
            return QStringLiteral("the file could not be read as XML (%1).").arg(reason);
        }
        case FinalDraftImporter::ImportError::Kind::unreadable:
            // This kind doesn't say which of the two causes applied, so the text names both.
            return QStringLiteral("the file could not be read, or is larger than %1.")
                .arg(megabytes(FinalDraftImporter::maximumDocumentBytes));
        case FinalDraftImporter::ImportError::Kind::notFinalDraft:
            return QStringLiteral("the file is not a Final Draft document.");
        case FinalDraftImporter::ImportError::Kind::noContent:
            return QStringLiteral("the document holds no script.");
    }
    return QStringLiteral("the file could not be read.");
}

// Gives the fixed word that goes into the log and the Failure, apart from the wording shown to the
// writer. A value outside the listed kinds falls through to "unreadable".
QString finalDraftErrorKind(const FinalDraftImporter::ImportError& error) {
    switch (error.kind) {
        case FinalDraftImporter::ImportError::Kind::parseFailure:
            return QStringLiteral("parseFailure");
        case FinalDraftImporter::ImportError::Kind::unreadable:
            return QStringLiteral("unreadable");
        case FinalDraftImporter::ImportError::Kind::notFinalDraft:
            return QStringLiteral("notFinalDraft");
        case FinalDraftImporter::ImportError::Kind::noContent:
            return QStringLiteral("noContent");
    }
    return QStringLiteral("unreadable");
}

}  // namespace

QString extensionOf(const QString& path) {
    // Takes what follows the last dot, in lower case: "Pilot.v2.FDX" gives "fdx", and a name
    // without a dot gives an empty string.
    return QFileInfo(path).suffix().toLower();
}

// Expects lower case, as extensionOf() returns it; "FDX" would not match. A PDF counts as an
// import too but must go to importPdf(), since importScript() has no branch for it.
bool isImportExtension(const QString& ext) {
    return ext == QLatin1String("fountain") || ext == QLatin1String("fdx") ||
           ext == QLatin1String("pdf");
}

std::expected<LoadedProject, Failure> readProject(const QString& path) {
    auto project = decodeProject(path);
    // Leftovers are removed just after a successful decode, so a project that fails to load keeps
    // whatever lies beside it.
    if (project) {
        removeSaveLeftovers(path);
    }
    return project;
}

// Split from readProject() so that a caller of decodeProject() can run the clean-up as its own
// step.
void removeSaveLeftovers(const QString& path) {
    AtomicFileWriter::removeLeftovers(path);
    FileVersionHistory::removeLeftovers(path);
}

// Reads and decodes without removing leftovers. The two stages are timed apart, and the first one
// to fail ends the load.
std::expected<LoadedProject, Failure> decodeProject(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    auto bytes = readWholeFile(path);
    if (!bytes) {
        qCWarning(lcLoader, "FOL_LOAD ERROR FileReadError: %s (%s)", qPrintable(bytes.error().kind),
                  qPrintable(path));
        return std::unexpected(Failure{QStringLiteral("Load failed: ") + bytes.error().description,
                                       QStringLiteral("FileReadError"), bytes.error().kind});
    }
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    // Restarted so that the decode time leaves out the read.
    timer.restart();
    auto decoded = FolFile::decode(*bytes);
    if (!decoded) {
        const QString text = decoded.error().errorDescription();
        // The log knows two names: a kind other than fileFromFuture is written as notV1Format.
        qCWarning(lcLoader, "FOL_LOAD ERROR FolFileError: %s",
                  decoded.error().kind == FolFileError::Kind::fileFromFuture ? "fileFromFuture"
                                                                             : "notV1Format");
        // A decode error is shown in its own words, without the "Load failed: " prefix that read
        // errors get.
        return std::unexpected(Failure{text, QStringLiteral("FolFileError"), text});
    }
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6;
    // The decoder was given the buffer without a move, so its size is still that of the file as
    // read.
    return LoadedProject{std::move(*decoded), readMs, decodeMs, bytes->size()};
}

QByteArray timingLine(const LoadedProject& project) {
    // asprintf() takes plain variadic arguments, so the casts must match %d and %lld exactly.
    // Times are rounded to whole milliseconds: 12.6 prints as 13.
    return QString::asprintf(
               "[load] read %.0f ms \u00b7 FolFile.decode %.0f ms \u00b7 elements=%d \u00b7 "
               "bytes=%lld\n",
               project.readMs, project.decodeMs, int(project.file.current.script.elements.size()),
               static_cast<long long>(project.bytes))
        .toUtf8();
}

std::expected<ImportedScript, Failure> importScript(const QString& path) {
    // An extension other than "fountain" falls through to the Final Draft importer, so callers
    // must sort out other types first.
    if (extensionOf(path) == QLatin1String("fountain")) {
        auto result = FountainImporter::importFile(path);
        if (!result) {
            // Indexed by the numeric value of the error, so the order must follow the enum's, and
            // a new enumerator needs an entry here or the index runs past the end.
            static const char* const kinds[] = {"unreadable", "tooLarge", "notText"};
            qCWarning(lcLoader, "Fountain import of %s failed: %s", qPrintable(path),
                      kinds[int(result.error())]);
            return std::unexpected(Failure{
                QStringLiteral("Fountain import failed: ") + fountainErrorText(result.error()),
                QStringLiteral("FountainImporter.ImportError"),
                QString::fromLatin1(kinds[int(result.error())])});
        }
        return ImportedScript{std::move(result->elements),
                              TitlePageMapping::scriptMetadata(result->metadata)};
    }
    auto result = FinalDraftImporter::importFileFull(path);
    if (!result) {
        qCWarning(lcLoader, "Final Draft import of %s failed: %s %s", qPrintable(path),
                  qPrintable(finalDraftErrorKind(result.error())),
                  qPrintable(result.error().description));
        return std::unexpected(Failure{
            QStringLiteral("Final Draft import failed: ") + finalDraftErrorText(result.error()),
            QStringLiteral("FinalDraftImporter.ImportError"), finalDraftErrorKind(result.error())});
    }
    ScriptMetadata metadata = TitlePageMapping::scriptMetadata(result->metadata);
    // Production data arrives beside the title page metadata, not within it; without this line the
    // imported project would lose it.
    metadata.production = result->production;
    return ImportedScript{std::move(result->elements), std::move(metadata)};
}

// Path, context, callback and flag are taken by value, so the coroutine keeps its own copies while
// suspended. The importer is a bare pointer and must stay alive until the pool job ends. Neither
// cancel nor onProgress is checked before use, so the flag must exist and the callback must be
// callable.
QCoro::Task<PdfOutcome> importPdf(
    PdfScreenplayImport* importer, QString path, QPointer<QObject> context,
    std::function<void(const PdfScreenplayImport::Progress&)> onProgress,
    std::shared_ptr<std::atomic<bool>> cancel) {
    // The outcome is handed over on the main thread, after the progress posted before it, so
    // the task always resumes on a later turn of the event loop, never inside this call.
    struct Handover {
        // A QPromise can't be copied, whereas the closures that carry it may be, hence one
        // Handover shared through a shared_ptr.
        QPromise<void> done;
        std::optional<PdfOutcome> outcome;
    };
    auto handover = std::make_shared<Handover>();
    // The future is taken and the promise started before the job is queued, so finish() can't come
    // ahead of them.
    QFuture<void> done = handover->done.future();
    handover->done.start();
    QThreadPool::globalInstance()->start([handover, importer, path, context, onProgress, cancel] {
        auto forward = [context, onProgress](const PdfScreenplayImport::Progress& progress) {
            QMetaObject::invokeMethod(
                qApp,
                [context, onProgress, progress] {
                    // Tested when the queued call runs, not when it is posted, so progress still
                    // waiting when the context is destroyed is dropped.
                    if (context) {
                        onProgress(progress);
                    }
                },
                Qt::QueuedConnection);
        };
        // Cancelling is cooperative: the importer gets a function that reads the flag, and the
        // thread is not stopped from outside.
        PdfOutcome outcome = importer->run(path, forward, [cancel] { return cancel->load(); });
        // The flag may be set after the importer last looked at it. A finished import is then
        // turned into a cancelled one, while a failure keeps its own reason.
        if (cancel->load() && outcome) {
            outcome = std::unexpected(
                PdfScreenplayImport::Failure{true, QStringLiteral("cancelled"), {}});
        }
        // Goes to the same receiver by the same queued route as the progress calls; Qt delivers
        // such calls from one thread in posting order.
        QMetaObject::invokeMethod(
            qApp,
            [handover, outcome] {
                // Stored before finish(), which is what the coroutine waits for, so the outcome is
                // in place when it resumes.
                handover->outcome = outcome;
                handover->done.finish();
            },
            Qt::QueuedConnection);
    });
    co_await done;
    // An unset outcome counts as cancelled, since dereferencing an empty optional is undefined.
    if (!handover->outcome) {
        co_return std::unexpected(
            PdfScreenplayImport::Failure{true, QStringLiteral("cancelled"), {}});
    }
    co_return std::move(*handover->outcome);
}

FolFile newProject(const std::vector<ScriptElement>& elements, const ScriptMetadata& metadata) {
    // One clock reading serves both times, so a new project has equal createdAt and lastModified
    // values.
    const double now = nowMilliseconds();
    CompleteScriptData current;
    current.script.id = newUuid();
    current.script.metadata = metadata;
    current.script.elements = elements;
    FileMetadata fileMetadata;
    fileMetadata.projectId = newUuid();
    fileMetadata.createdAt = now;
    fileMetadata.lastModified = now;
    return FolFile(1, std::move(current), {}, std::move(fileMetadata));
}

QString importedDocumentName(const QString& importedPath) {
    QString name = QFileInfo(importedPath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Testing for more than zero keeps names that start with their sole dot: ".fountain" becomes
    // ".fountain.fol", "Pilot.v2.fdx" becomes "Pilot.v2.fol", and "Pilot", where the search gives
    // -1, becomes "Pilot.fol".
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".fol");
}

// In the sample text a single line break ties a speech to its speaker, and blank lines part the
// other blocks.
std::vector<ScriptElement> sampleScript() {
    return FountainParser::parse(QString::fromUtf8(kSampleScript), lowerUuid);
}

// Parsed anew on each call, so a caller can change the returned elements without affecting later
// ones.
std::vector<ScriptElement> revisionDemo() {
    return FountainParser::parse(QString::fromUtf8(kRevisionDemo), lowerUuid);
}

}  // namespace vivevod::DocumentLoader
