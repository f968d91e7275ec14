#pragma once

#include "model/ScriptElement.h"
#include "model/ScriptMetadata.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

class DocumentPanels;
class TelemetryCapture;

// The exports of a document window: Fountain, Final Draft, Markdown and the rendered PDF, each
// to a place the writer chooses, written atomically. The PDF's bytes come from the print and
// export sheet; the rest are made here from the script.
//
// Main thread (the save panel).
class DocumentExports {
  public:
    enum class Format { fountain, finalDraft, markdown };

    // What an export reads of the document.
    struct Source {
        // The document's file name ("Pilot.fol"); none for an untitled document.
        std::optional<QString> documentFilename;
        std::optional<ScriptMetadata> metadata;
        // The script's elements now, read once the writer has chosen a place.
        std::function<std::vector<ScriptElement>()> elements;
    };

    // Either link may be absent: no panel exports nothing, no telemetry reports nothing.
    DocumentExports(DocumentPanels* panels, TelemetryCapture* telemetry);

    // Asks where to export and writes the file. Gives the line the window shows: the error when
    // the write fails, or what the written file had to leave out; none when written whole or
    // cancelled.
    std::optional<QString> exportText(Format format, const Source& source) const;
    // Saves rendered PDF bytes through a save panel; the error line as exportText().
    std::optional<QString> exportPDF(const QByteArray& pdfData,
                                     const std::optional<QString>& documentFilename) const;

    // "Pilot.fountain" for "Pilot.fol"; "untitled.<ext>" for an untitled document.
    static QString fileName(const std::optional<QString>& documentFilename,
                            const QString& fileExtension);
    // The PDF's name without ".pdf": "Pilot", or "Untitled".
    static QString pdfBaseFilename(const std::optional<QString>& documentFilename);
    // The exported text of a script, with the line that tells the writer what the format could
    // not hold of it (none when it holds the whole script).
    struct Text {
        QString text;
        std::optional<QString> warning;
    };
    static Text text(Format format, const std::vector<ScriptElement>& elements,
                     const std::optional<ScriptMetadata>& metadata);
    static QString fileExtension(Format format);

  private:
    void capture(const QString& event, const QVariantMap& properties = {}) const;

    DocumentPanels* m_panels;
    TelemetryCapture* m_telemetry;
};

}  // namespace vivevod
