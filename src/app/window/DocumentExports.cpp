/*
 * Turns a script into Fountain, Final Draft or Markdown text, or takes finished PDF bytes, and
 * writes the result where a save panel says. exportText() reports telemetry, asks for a place,
 * reads the elements, builds the text through text() and then writes it. exportPDF() goes from the
 * panel to the write and reports no telemetry. Both return a line to show, and an empty result
 * covers success as well as cancelling, so a caller can't tell those two apart.
 */
#include "window/DocumentExports.h"

#include "TelemetryCapture.h"
#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "fdx/FinalDraftExporter.h"
#include "fountain/FountainExporter.h"
#include "markdown/MarkdownExporter.h"
#include "window/TitlePageMapping.h"
#include "window/WindowLinks.h"

namespace vivevod {

// Both pointers are stored as given and not deleted here, so what they point to must outlive this
// object.
DocumentExports::DocumentExports(DocumentPanels* panels, TelemetryCapture* telemetry)
    : m_panels(panels), m_telemetry(telemetry) {}

QString DocumentExports::fileExtension(Format format) {
    switch (format) {
        case Format::fountain:
            return QStringLiteral("fountain");
        case Format::finalDraft:
            return QStringLiteral("fdx");
        // Markdown leaves the switch for the return below it. With no default label, a compiler
        // can warn when a new Format has no case.
        case Format::markdown:
            break;
    }
    return QStringLiteral("md");
}

QString DocumentExports::fileName(const std::optional<QString>& documentFilename,
                                  const QString& fileExtension) {
    const QString stem =
        documentFilename ? FileVersionHistory::stem(*documentFilename) : QStringLiteral("untitled");
    return stem + QLatin1Char('.') + fileExtension;
}

QString DocumentExports::pdfBaseFilename(const std::optional<QString>& documentFilename) {
    return documentFilename ? FileVersionHistory::stem(*documentFilename)
                            : QStringLiteral("Untitled");
}

DocumentExports::Text DocumentExports::text(Format format,
                                            const std::vector<ScriptElement>& elements,
                                            const std::optional<ScriptMetadata>& metadata) {
    // A script without metadata still exports; the exporters then get an empty title page map.
    const std::map<QString, QString> titlePage =
        metadata ? TitlePageMapping::titlePageDictionary(*metadata) : std::map<QString, QString>{};
    switch (format) {
        case Format::fountain: {
            FountainExporter::Export exported = FountainExporter::exportScript(elements, titlePage);
            // The braces evaluate left to right, so the text is moved out before titlePageLeftOut
            // is read. That works because they are separate members.
            return {std::move(exported.text),
                    exported.titlePageLeftOut
                        ? std::optional<QString>(QStringLiteral(
                              "The Fountain file was written without the title page: as it "
                              "stands, Fountain would not read it back as a title page."))
                        : std::nullopt};
        }
        case Format::finalDraft:
            // Of the three formats, this one also gets the production data, passed beside the
            // title page; it is none when there is no metadata.
            return {FinalDraftExporter::exportDocument(
                        elements, titlePage, metadata ? metadata->production : std::nullopt),
                    std::nullopt};
        case Format::markdown:
            break;
    }
    return {MarkdownExporter::exportDocument(elements, titlePage), std::nullopt};
}

std::optional<QString> DocumentExports::exportText(Format format, const Source& source) const {
    const QString ext = fileExtension(format);
    // The first export of each kind is an activation; Markdown is not counted.
    if (format != Format::markdown) {
        // Sent before the panel opens, so it counts attempts: a cancelled Fountain export gives
        // this event and then export:fountain_export_cancel.
        const QString event = format == Format::fountain
                                  ? QStringLiteral("export:fountain_export")
                                  : QStringLiteral("export:finaldraft_export");
        capture(event, {{QStringLiteral("format"), ext}});
        if (m_telemetry) {
            m_telemetry->fireOnce(QStringLiteral("vivevod.activation.firstExport"),
                                  QStringLiteral("activation:first_export"),
                                  {{QStringLiteral("format"), ext}});
        }
    }
    // Without a panel the choice is none and takes the same path as a cancel, cancel event
    // included.
    const std::optional<QString> chosen =
        m_panels ? m_panels->chooseSaveLocation(fileName(source.documentFilename, ext), {ext})
                 : std::nullopt;
    if (!chosen) {
        if (format == Format::fountain) {
            capture(QStringLiteral("export:fountain_export_cancel"));
        } else if (format == Format::finalDraft) {
            capture(QStringLiteral("export:finaldraft_export_cancel"));
        }
        return std::nullopt;
    }
    // Calling an empty std::function would throw, so a source without one exports an empty script.
    const std::vector<ScriptElement> elements =
        source.elements ? source.elements() : std::vector<ScriptElement>{};
    const Text exported = text(format, elements, source.metadata);
    // A failed write returns its error at once, so a title page warning is shown just for a file
    // that was written.
    if (auto written = AtomicFileWriter::write(*chosen, exported.text.toUtf8()); !written) {
        const QString displayName = format == Format::fountain     ? QStringLiteral("Fountain")
                                    : format == Format::finalDraft ? QStringLiteral("FDX")
                                                                   : QStringLiteral("Markdown");
        return displayName + QStringLiteral(" export failed: ") + written.error().description;
    }
    return exported.warning;
}

std::optional<QString> DocumentExports::exportPDF(
    const QByteArray& pdfData, const std::optional<QString>& documentFilename) const {
    const std::optional<QString> chosen =
        m_panels ? m_panels->chooseSaveLocation(
                       pdfBaseFilename(documentFilename) + QStringLiteral(".pdf"),
                       {QStringLiteral("pdf")})
                 : std::nullopt;
    if (!chosen) {
        return std::nullopt;
    }
    // Tested ahead of the write, so that missing PDF data doesn't replace an existing file with an
    // empty one.
    if (pdfData.isEmpty()) {
        return QStringLiteral("Export failed: no PDF data.");
    }
    if (auto written = AtomicFileWriter::write(*chosen, pdfData); !written) {
        return QStringLiteral("Export failed: ") + written.error().description;
    }
    return std::nullopt;
}

// Holds the null check for plain events; the fireOnce() call in exportText() bypasses this method
// and so makes its own.
void DocumentExports::capture(const QString& event, const QVariantMap& properties) const {
    if (m_telemetry) {
        m_telemetry->capture(event, properties);
    }
}

}  // namespace vivevod
