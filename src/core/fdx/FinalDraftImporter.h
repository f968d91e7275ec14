#pragma once

#include "model/ProductionSettings.h"
#include "model/ScriptElement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// Reads a Final Draft XML document (FDX) into paragraphs, the title-page map and the production
// settings it carries.
//
// One streaming pass over the bytes (QXmlStreamReader: no validation, no namespace processing,
// no external entities). The reader is lenient: it looks only for the elements and attributes it
// knows and ignores everything else. It fails on malformed XML, on a document that is not an FDX
// document and on a document without a body. Untrusted input is bounded: documents larger than
// maximumDocumentBytes, nesting deeper than maximumElementDepth, elements with more than
// maximumAttributesPerElement attributes and any document type declaration that declares
// entities are refused as parse failures.
//
// Emphasis, script notes and revision marks stay in the content as inline notation (asterisks
// and underscores, backslash escapes, "[[note]]", "{{r id:N,type:add}}...{{/r}}"). Literal
// asterisks, underscores and backslashes of the document's text are escaped with a backslash.
// Every run of white space inside a paragraph's text, line breaks included, becomes one space,
// in every kind of paragraph: a writer may wrap a long text over several lines.
//
// No shared state: each call builds its own reader, so calls may run on any thread.
struct FinalDraftImporter {
    FinalDraftImporter() = delete;

    static constexpr qint64 maximumDocumentBytes = 64 * 1024 * 1024;
    static constexpr int maximumElementDepth = 256;
    static constexpr int maximumAttributesPerElement = 1024;

    struct Result {
        std::vector<ScriptElement> elements;
        // Title-page values under "title", "credit", "author", "draft date", "contact" and
        // "notes" (the lines no field takes); "story by" and "source" too when the title page is
        // the one FinalDraftExporter writes.
        std::map<QString, QString> metadata;
        // Absent when the document carries no production setting.
        std::optional<ProductionSettings> production;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // The reader's error. It carries no user-facing text; the caller composes the message.
    struct ImportError {
        enum class Kind {
            parseFailure,   // the bytes are not well-formed XML (or exceed the reader's limits)
            unreadable,     // the file cannot be read
            notFinalDraft,  // no "FinalDraft" element
            noContent,      // no "Content" element outside the title page
        };
        Kind kind = Kind::parseFailure;
        // For parseFailure: the XML reader's description of the error, or "unknown XML error".
        QString description;

        static ImportError parseFailure(QString description) {
            return {Kind::parseFailure, std::move(description)};
        }
        static ImportError unreadable() { return {Kind::unreadable, {}}; }
        static ImportError notFinalDraft() { return {Kind::notFinalDraft, {}}; }
        static ImportError noContent() { return {Kind::noContent, {}}; }

        friend bool operator==(const ImportError&, const ImportError&) = default;
    };

    // One paragraph of the title page: its "Alignment" as written ("Left" when missing) and its
    // characters trimmed of white space and newlines.
    struct TitlePageLine {
        QString alignment;
        QString text;

        friend bool operator==(const TitlePageLine&, const TitlePageLine&) = default;
    };

    // Reads the whole file (a local path); any read failure is `unreadable`.
    static std::expected<Result, ImportError> importFileFull(const QString& at);
    static std::expected<std::vector<ScriptElement>, ImportError> importFile(const QString& at);

    static std::expected<Result, ImportError> parseFull(const QByteArray& data);
    static std::expected<std::vector<ScriptElement>, ImportError> parse(const QByteArray& data);

    // Drops the blank action line between two paragraphs of one speech: a blank action whose
    // predecessor (as kept) is a dialogue and whose successor is a dialogue or parenthetical.
    static std::vector<ScriptElement> removingBlankActionsInDialogue(
        std::vector<ScriptElement> elements);

    // The title-page map from the title-page lines in document order: the centred title, the
    // credit and the authors after it, the right-aligned draft date and contact; every other line
    // goes to the notes, which are not printed. A title page in the shape FinalDraftExporter
    // writes is read field by field, story credit and source included.
    static std::map<QString, QString> metadataFromTitlePage(
        const std::vector<TitlePageLine>& lines);

    // True when the text (trimmed of blanks) reads as a date: a numeric date, a word beginning
    // with a month abbreviation, or a year 19xx / 20xx.
    static bool looksLikeDate(const QString& text);

    // The lower-case credit phrases ("written by", "by", ...).
    static const std::vector<QString>& creditPhrases();
};

}  // namespace vivevod
