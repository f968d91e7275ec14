#pragma once

#include "model/ProductionSettings.h"
#include "model/ScriptElement.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vivevod {

// Writes a screenplay as a Final Draft XML document (FDX).
//
// The document is built by hand as text in a fixed layout: every line ends with one line feed,
// indentation is two spaces per level.
//
// One paragraph per element, except for blank lines: a blank line (an action or a paragraph of no
// kind without text) is not written, since the reader puts one after each paragraph that stands
// apart. Every other element is a paragraph of its own, action lines with no blank line between
// them included: a reader takes a line break inside a paragraph's text for a space. Pure
// computation: no file is written, nothing is kept between calls, and nothing can fail, so it may
// run on any thread.
//
// Everything taken from the script passes through escapeText or escapeAttribute, which also
// leave out the characters that XML 1.0 cannot carry (C0 controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, unpaired surrogates), so the document always reads back.
struct FinalDraftExporter {
    FinalDraftExporter() = delete;

    // The whole document, from the XML declaration to the closing line of the root element.
    // `metadata` is the title-page map (keys "title", "credit", "author", ...); the production
    // settings, when present, are written after the body.
    static QString exportDocument(const std::vector<ScriptElement>& elements,
                                  const std::map<QString, QString>& metadata,
                                  const std::optional<ProductionSettings>& production);

    // --- Body ---------------------------------------------------------------------------------

    // Sets nextElementIsDualDialogue on the left-hand cue of every dual-dialogue pair whose
    // right-hand cue is a dualDialogueCharacter. Changes the list in place.
    static void markLeftDualDialogueCues(std::vector<ScriptElement>& elements);

    // Gives every scene heading without a stored number the number forced at the end of its
    // text ("INT. HOUSE #7A#", SceneNumbering), taken out of the text: the document carries a
    // scene's number in its Number attribute, which a reader shows and keeps. Changes the list
    // in place.
    static void takeForcedSceneNumbers(std::vector<ScriptElement>& elements);

    // The members of the dual-dialogue block that starts with the flagged cue at `startingAt`,
    // with the position at which the body goes on; nothing when there is no right-hand cue.
    struct DualDialogueGroup {
        std::vector<std::size_t> members;
        std::size_t next = 0;
    };
    static std::optional<DualDialogueGroup> dualDialogueGroup(
        const std::vector<ScriptElement>& elements, std::size_t startingAt);

    // The "Type" attribute of a body paragraph of this element.
    static QString paragraphTypeName(const ScriptElement& element);

    // The lines of one body paragraph at the given indent (in spaces).
    static QString paragraphXML(const ScriptElement& element, int indent,
                                const std::optional<QString>& sceneSummary);
    // The same lines appended to `out`, which is how the document is written: a paragraph's
    // runs go straight into the document, so that a long paragraph costs its text and not a
    // string per run.
    static void appendParagraphXML(QString& out, const ScriptElement& element, int indent,
                                   const std::optional<QString>& sceneSummary);

    // --- Text runs and escaping ---------------------------------------------------------------

    // One stretch of paragraph text with uniform formatting. A note run holds "[[" + note + "]]"
    // and is never styled or revised.
    struct TextRun {
        QString text;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        std::int64_t revisionLevel = 0;
        bool isNote = false;

        friend bool operator==(const TextRun&, const TextRun&) = default;
    };

    // Resolves the inline notation (escapes, notes, emphasis markers) into styled runs and note
    // runs. Characters are user-perceived characters (grapheme clusters).
    static std::vector<TextRun> parseInlineRuns(QStringView text);

    // The runs of a paragraph with the revision levels of its `revisions`. The marks are UTF-16
    // ranges of the text as shown (markers and escapes removed, notes with their brackets); a
    // user-perceived character takes the highest level of every mark that covers any of its
    // code units, so marks never split a surrogate pair or a combining sequence.
    static std::vector<TextRun> textRuns(const ScriptElement& element);

    // The lines of one run inside a paragraph written at `indent`; empty for a blank note.
    static QString textRunXML(const TextRun& run, int indent);

    // Appends the lines of every run of `element` (textRuns, each as textRunXML writes it) to
    // `out`; whether the paragraph has any run.
    static bool appendTextRunsXML(QString& out, const ScriptElement& element, int indent);

    // Escapes for text between tags and for attribute values.
    static QString escapeText(QStringView text);
    static QString escapeAttribute(QStringView text);

    // The visible text without notes and markers, trimmed of blanks.
    static QString plainText(QStringView text);

    // --- Title page, SmartType and production sections ----------------------------------------

    static QString titlePageXML(const std::map<QString, QString>& metadata);

    static QString smartTypeXML(const std::vector<ScriptElement>& elements);
    // One SmartType list: its entries in order, with a set for the membership test so that a
    // script with very many names stays linear.
    struct SmartTypeList {
        std::vector<QString> entries;
        std::set<QString> members;

        SmartTypeList(std::initializer_list<QString> defaults = {});
    };
    // Trims the value of blanks and appends it when it is not empty and not yet in the list.
    static void appendUnique(QStringView value, SmartTypeList& list);

    static QString moresAndContinuedsXML(const std::optional<ProductionSettings>& production);
    static QString revisionsXML(const std::optional<ProductionSettings>& production,
                                const std::vector<ScriptElement>& elements);
    static QString revisionsAttributes(const std::optional<ProductionSettings>& production,
                                       std::optional<std::int64_t> defaultActiveSet);
    static QString sceneNumberOptionsXML(const std::optional<ProductionSettings>& production);
};

}  // namespace vivevod
