#pragma once

#include "model/CharacterInfo.h"
#include "model/CompleteScriptData.h"
#include "model/ScriptElement.h"
#include "project/FileMetadata.h"
#include "project/FolFile.h"
#include "project/SyncBinding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

class EditorController;

// The document window's links to subsystems that sit beside or above it. Each is a small
// interface that the owning subsystem implements; a document session given none of them (a null
// pointer) runs with the behaviour each one documents as "unconnected". None of them is faked
// here: where a subsystem is not built yet, its link stays unconnected.

// File choosers of the window (open, import, save, export). The window offers them as modal
// dialogs; tests answer them directly. Unconnected: every chooser answers "cancelled".
class DocumentPanels {
  public:
    virtual ~DocumentPanels() = default;
    // A file to open; `extensions` lists the allowed file name extensions (empty: any file).
    virtual std::optional<QString> chooseFileToOpen(const QStringList& extensions) = 0;
    // Where to save; the name field starts with `suggestedName`.
    virtual std::optional<QString> chooseSaveLocation(const QString& suggestedName,
                                                      const QStringList& extensions) = 0;
};

// Confirmations the session asks for itself. Unconnected: every question answers "no" (the
// document stays as it is).
class DocumentPrompts {
  public:
    virtual ~DocumentPrompts() = default;
    // "Revert to last saved version?" - true for "Revert".
    virtual bool confirmRevert() = 0;
};

// Document sync coordination as the save and load paths use it. Unconnected: saves are not
// handed to sync, legacy bindings are not stamped, the pre-save opt-out is not recorded and no
// environment is in use (so no binding counts as belonging to another environment).
class DocumentSyncLink {
  public:
    virtual ~DocumentSyncLink() = default;
    // After a successful write; never fails towards the caller.
    virtual void handleSave(const QString& url, const FileMetadata& metadata,
                            const QByteArray& data, bool isManualSave,
                            const CompleteScriptData& current) = 0;
    // After a load: the value to keep (a development binding without environment stamped).
    virtual FolFile stampLegacyDevBinding(const QString& url, FolFile file) = 0;
    // The writer chose, before the first save, to keep this new file out of sync.
    virtual void addToOptOut(const QString& url) = 0;
    // The environment the application talks to now.
    virtual std::optional<SyncEnvironment> environmentInUse() const = 0;
};

// The assistant's per-window hooks. Unconnected: no conversation is re-selected and no tool
// context is bound.
class AssistantLink {
  public:
    virtual ~AssistantLink() = default;
    // Re-selects the conversation of the focused document (ActiveDocument).
    virtual void restoreLatestThread() = 0;
    // Points the assistant's tools at this window's editing model.
    virtual void bindToolContext(EditorController* controller) = 0;
};

// Scene and dialogue embeddings and the voice-drift analysis. Every call only schedules work
// (replacing what is pending for the project) and returns at once. Unconnected: nothing is
// indexed or analysed.
class DocumentIndexingLink {
  public:
    virtual ~DocumentIndexingLink() = default;
    virtual void scheduleSceneIndexing(const QString& projectId,
                                       const std::vector<ScriptElement>& elements,
                                       double delaySeconds) = 0;
    virtual void scheduleDialogueIndexing(const QString& projectId,
                                          const std::vector<ScriptElement>& elements,
                                          const std::map<QString, CharacterInfo>& characterData,
                                          double delaySeconds) = 0;
    virtual void scheduleVoiceDrift(const QString& projectId,
                                    const std::vector<ScriptElement>& elements,
                                    const std::map<QString, CharacterInfo>& characterData,
                                    double delaySeconds) = 0;
};

// The process-wide revision mode, which follows one window's editing model. Unconnected: no
// model is followed, loads apply no revision state, imports leave the revision flag alone, and
// saves keep the document's stored active revision generation as it was loaded (nothing can
// have changed it).
class RevisionModeLink {
  public:
    virtual ~RevisionModeLink() = default;
    virtual EditorController* currentController() const = 0;
    virtual void bind(EditorController* controller) = 0;
    virtual void applyDocumentState(std::optional<std::int64_t> activeGenerationLevel) = 0;
};

// Recovery of a screenplay from a PDF. run() is called on a worker thread; `onProgress` and
// `isCancelled` are called there too. Unconnected: a PDF import fails with kind "unavailable".
class PdfScreenplayImport {
  public:
    struct Progress {
        QString phase;  // "extractingText", "analyzing", "classifying", "finalizing"
        double fractionCompleted = 0;
        std::optional<int> currentPage;
        int pageCount = 0;
        QString description;  // the line shown under the progress bar
    };
    struct Result {
        std::vector<ScriptElement> elements;
        std::map<QString, QString> titlePage;
        // The pages that could not be read and were left out, as ranges of 1-based page
        // numbers (first, last) in page order.
        std::vector<std::pair<int, int>> pagesLeftOut;
    };
    struct Failure {
        bool cancelled = false;
        QString kind;         // the error's kind, e.g. "unreadable", "empty"
        QString description;  // what went wrong, in the writer's words
    };
    virtual ~PdfScreenplayImport() = default;
    virtual std::expected<Result, Failure> run(
        const QString& path, const std::function<void(const Progress&)>& onProgress,
        const std::function<bool()>& isCancelled) = 0;
};

// Opens further document windows. The window layer implements it; a new window claims the first
// path of the pending-open list when it is first shown. Unconnected: nothing opens (and a
// command that needed a new window does nothing).
class DocumentWindowOpener {
  public:
    // standard: an untitled window that claims the first pending file, if any.
    enum class Content { standard, sample, revisionDemo, benchmark };
    virtual ~DocumentWindowOpener() = default;
    virtual void openWindow(Content content) = 0;
};

// The writing-session tracker's record of the script being written. A window reports its
// document's opaque project id and display name (the file's name without extension) each time
// its file changes (opened, first saved, saved under another name); an untitled window reports
// nothing until it has a file. Paths never leave the window. Unconnected: nothing is reported.
class WritingSessionScript {
  public:
    virtual ~WritingSessionScript() = default;
    virtual void setCurrentScript(const std::optional<QString>& scriptId,
                                  const std::optional<QString>& title) = 0;
};

}  // namespace vivevod
