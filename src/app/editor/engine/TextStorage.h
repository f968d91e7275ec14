#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/AttributedText.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <vector>

namespace vivevod {

class TrackedPosition;
class TrackedRange;

// The editor's text storage: a facade over a QTextDocument that speaks in UTF-16 ranges of the
// storage string, in which every paragraph ends with "\n".
//
// Mapping: storage position p is document position p; each block separator is one "\n" of the
// storage string; the document's final implicit separator is not part of the storage, so the
// storage length is characterCount() - 1. Every code unit, line feeds included, carries a
// character format (the attributes); the attributes of a line feed are those of the block
// separator, which Qt exposes as the next block's charFormat().
//
// Paragraph styles: after every change the block format of each touched paragraph is derived
// from the attributes of the paragraph's first code unit through the paragraph style resolver,
// so the layout follows the element attributes. The document's own undo stack is switched off;
// the editor keeps its own.
//
// Positions and ranges that a step keeps while it changes the text are TrackedPositions and
// TrackedRanges (TrackedRange.h): every replacement, and a load, moves them.
//
// Not thread-safe: use it on the thread that owns the document.
class TextStorage final : public AttributedText {
  public:
    using ParagraphStyleResolver = std::function<QTextBlockFormat(const TextAttributes&)>;

    // Works on a document of its own.
    TextStorage();
    // Works on `document`, which must outlive the storage.
    explicit TextStorage(QTextDocument* document);
    ~TextStorage() override;
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;

    QTextDocument* document() const { return m_document; }

    qsizetype length() const override;
    QString string() const override;
    QString substring(TextRange range) const override;
    TextAttributes attributes(qsizetype location,
                              TextRange* effectiveRange = nullptr) const override;
    void enumerateRuns(TextRange range, const RunVisitor& visit) const override;
    TextRange paragraphRange(qsizetype location) const override;
    using AttributedText::paragraphRange;
    // The code unit at `location` ("\n" for a block separator); a null character outside.
    QChar characterAt(qsizetype location) const;
    // Attributes of the paragraph that `block` holds: those of its first code unit, or of its
    // separator when it is empty. Nothing for the empty last block.
    std::optional<TextAttributes> paragraphAttributes(const QTextBlock& block) const;

    // Replaces the whole text. Line breaks are normalised as in replace().
    void setAttributedString(const AttributedString& text);
    // Replaces the characters of `range` (which must lie inside the text) with `replacement`.
    // The replacement must already hold "\n" as its only paragraph terminator (see
    // normalizedLineBreaks()).
    void replace(TextRange range, const AttributedString& replacement);

    void setAttributes(TextRange range, const TextAttributes& attributes);
    void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    void addAttribute(TextAttributeKey key, const QVariant& value, TextRange range);
    void removeAttribute(TextAttributeKey key, TextRange range);
    void addAttributes(const TextAttributes& attributes, TextRange range);

    // Runs `edit` as one editing transaction of the document (one edit block).
    void performEditingTransaction(const std::function<void()>& edit);

    void setParagraphStyleResolver(ParagraphStyleResolver resolver);
    // Re-derives the block formats of the paragraphs touching `range` (all when empty range at
    // 0 with `all`).
    void syncParagraphStyles(TextRange range);
    void syncAllParagraphStyles();

    // The text with every paragraph terminator that the document would split at ("\r\n", "\r",
    // U+2029) turned into "\n", and the frame marker characters the document reserves
    // replaced by U+FFFD, so that one storage code unit stays one document position.
    static QString normalizedLineBreaks(const QString& text);
    static AttributedString normalizedLineBreaks(const AttributedString& text);

  private:
    friend class TrackedPosition;
    friend class TrackedRange;
    // Moves the tracked positions over the replacement of `replaced` (whose units were
    // `before`) by `after` (see TrackedPosition).
    void moveTrackedPositions(TextRange replaced, QStringView before, QStringView after);
    bool hasTracked() const { return !m_tracked.empty() || !m_trackedRanges.empty(); }
    // Drops what is kept on the blocks of the paragraphs a change touched (QTextBlockUserData,
    // such as the element a paragraph was last read as); `changed` is the changed stretch as it
    // is now.
    void forgetParagraphs(TextRange changed);
    void insertAttributed(qsizetype location, const AttributedString& text);

    std::unique_ptr<QTextDocument> m_ownDocument;
    QTextDocument* m_document;
    ParagraphStyleResolver m_resolver;
    std::vector<TrackedPosition*> m_tracked;
    std::vector<TrackedRange*> m_trackedRanges;
};

}  // namespace vivevod
