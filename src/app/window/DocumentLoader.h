#pragma once

#include "model/ScriptElement.h"
#include "model/ScriptMetadata.h"
#include "project/FolFile.h"
#include "window/WindowLinks.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace vivevod {

// What a document window reads: project files, the Fountain and Final Draft imports, the PDF
// import on a worker thread, and the built-in sample scripts. Each read gives its result or a
// Failure; the session decides what the window does with it, and nothing here touches a window.
//
// Main thread, except inside importPdf(), whose importer runs on a worker thread and whose
// task resumes on the main thread.
namespace DocumentLoader {

// Why a file could not be opened: the line the writer reads, and the error's kind and
// description for the report.
struct Failure {
    QString message;
    QString kind;
    QString description;
};

// A project file as read.
struct LoadedProject {
    FolFile file;
    double readMs = 0;
    double decodeMs = 0;
    qsizetype bytes = 0;  // the file's size as read
};

// The timing line of one project-file load, as the window writes it to standard output:
// "[load] read 3 ms · FolFile.decode 12 ms · elements=214 · bytes=48213" and a line feed.
QByteArray timingLine(const LoadedProject& project);

// An imported script: what a new untitled document is made of.
struct ImportedScript {
    std::vector<ScriptElement> elements;
    ScriptMetadata metadata;
};

using PdfOutcome = std::expected<PdfScreenplayImport::Result, PdfScreenplayImport::Failure>;

// The lower-case extension of a path.
QString extensionOf(const QString& path);
// Fountain, Final Draft and PDF files are imported into new untitled documents.
bool isImportExtension(const QString& ext);

// Reads and decodes a project file. Once it is read, what an interrupted save left beside it
// (and in its versions folder) is removed; the file itself is never written here.
std::expected<LoadedProject, Failure> readProject(const QString& path);
// readProject() without the removal: it only reads. Any thread.
std::expected<LoadedProject, Failure> decodeProject(const QString& path);
// Removes what an interrupted save left beside the project file at `path` and in its versions
// folder.
void removeSaveLeftovers(const QString& path);

// Imports a Fountain (".fountain") or Final Draft (any other extension) file. Any thread.
std::expected<ImportedScript, Failure> importScript(const QString& path);

// Runs the PDF importer on a worker thread. Progress reaches onProgress on the main thread
// while `context` lives. Once `cancel` is set the importer stops inside its page and the
// outcome is a cancelled failure.
QCoro::Task<PdfOutcome> importPdf(
    PdfScreenplayImport* importer, QString path, QPointer<QObject> context,
    std::function<void(const PdfScreenplayImport::Progress&)> onProgress,
    std::shared_ptr<std::atomic<bool>> cancel);

// A new project value holding `elements`, with fresh script and project ids.
FolFile newProject(const std::vector<ScriptElement>& elements, const ScriptMetadata& metadata);
// The name of the document an import makes: "Pilot.pdf" gives "Pilot.fol".
QString importedDocumentName(const QString& importedPath);

// The built-in sample screenplay and the revision-colour demonstration.
std::vector<ScriptElement> sampleScript();
std::vector<ScriptElement> revisionDemo();

}  // namespace DocumentLoader

}  // namespace vivevod
