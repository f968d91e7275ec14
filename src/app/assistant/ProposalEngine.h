#pragma once

#include "assistant/PendingScriptEdits.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextRange.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace vivevod {

class AttributedString;
class EditorEngine;

// The assistant's edit proposals inside one screenplay document. A staged chunk leaves the
// script text where it is: the paragraphs it would replace or delete are marked as the
// proposal's old paragraphs ("vivevod.proposedEditOriginal") and the new text is inserted beside
// them as proposed paragraphs ("vivevod.proposedEdit"), both marks holding the proposal's id.
// Proposed paragraphs are no part of the script: saving, the outline and pagination leave them
// out. Accepting deletes the old paragraphs and makes the proposed ones the assistant's script
// text; rejecting deletes the proposed paragraphs and unmarks the old ones. Staging, accepting
// and rejecting are each one named undo step of the document.
//
// Matching: each line of the chunk's old content must equal one paragraph (after the quote,
// dash and ellipsis forms and the white space are normalised), either as the editor shows the
// paragraph or, read as Fountain, as the read tool prints it: the line's content equals the
// paragraph element's content, so "> THE END <" finds the centred line the editor shows as
// ">THE END<". Several lines match consecutive paragraphs, blank paragraphs between them
// allowed. Paragraph indexes count the paragraphs that
// are not proposed, which is the element index the read tool prints; a paragraph that anchors a
// pending proposal is never matched or overwritten again.
//
// GUI thread only; works on the document alone, so every view of it shows the result.
class ProposalEngine final : public ScriptProposals {
  public:
    struct Match {
        std::vector<TextRange> ranges;
        int elementIndex = 0;
    };

    explicit ProposalEngine(EditorEngine& document);

    // Installs this engine as every document's proposal machinery.
    static void install();

    static QString normalizeForMatching(const QString& line);
    // A line of an old content, normalised, as written and as Fountain reads it: the content
    // the reader gives for it, without the markup the read tool prints (force and centring
    // marks, emphasis marks, a scene number); empty when it gives none.
    struct TargetLine {
        QString shown;
        QString read;
    };
    // The lines of an old content that are not blank (every kind of line break splits), read one
    // after the other as the lines of a file are.
    static std::vector<TargetLine> matchTargetLines(const std::optional<QString>& oldContent);
    // "\r\n", "\r", U+2028 and U+2029 as "\n".
    static QString normalizedLineBreaks(QString text);

    // Decides whether the chunk can be staged; changes nothing.
    ScriptEditChunkOutcome match(const ScriptEditChunk& chunk) const;

    // ScriptProposals
    ScriptEditChunkOutcome stage(const ScriptEditChunk& chunk, const QUuid& proposalID) override;
    void accept(const PendingScriptEdit& edit) override;
    void reject(const PendingScriptEdit& edit) override;
    std::vector<TextRange> anchors() const override;
    std::vector<QUuid> presentIDs() const override;

    // The paragraphs whose first character carries `key` with the id's text, in text order.
    std::vector<TextRange> paragraphRanges(TextAttributeKey key, const QString& id) const;

    static constexpr const char* refusalNoMatch =
        "No paragraph matches oldContent. Copy the target line(s) exactly as read_script printed "
        "them; a multi-line oldContent must be consecutive lines. Staged proposals are invisible "
        "to read_script, so re-reading only helps if the writer has edited the script since your "
        "last read \u2014 and then read_script with `heading` or `scene` re-reads just that scene.";
    static constexpr const char* refusalAnchored =
        "That paragraph already anchors a pending proposal from an earlier edit_script_content "
        "call. Do not stage another edit at it \u2014 the writer will accept or reject the "
        "existing one first. If you need a different change there, wait until that proposal is "
        "resolved.";
    static constexpr const char* refusalDeleteWithoutOld =
        "A delete needs oldContent: copy the line(s) to remove exactly as read_script printed "
        "them.";

  private:
    struct Found {
        std::vector<Match> matches;
        int anchored = 0;
    };
    Found findMatches(const ScriptEditChunk& chunk) const;
    void stageMatch(const ScriptEditChunk& chunk, const Match& match, const QString& id);
    AttributedString proposalText(const std::optional<QString>& newContent,
                                  const TextAttributes& base, const QString& id,
                                  std::optional<ElementType> previousType, bool leadingBreak) const;
    // Ranges of every run of "vivevod.proposedEdit" with the id's text.
    std::vector<TextRange> proposedRuns(const QString& id) const;
    void refresh();
    bool isProposed(qsizetype paragraphStart) const;
    bool isAnchored(qsizetype paragraphStart) const;

    EditorEngine& m_document;
};

}  // namespace vivevod
