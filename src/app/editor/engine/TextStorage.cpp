/*
 * Presents a QTextDocument as one flat string with attributes and turns edits of that string into
 * cursor operations. Reads walk the document's blocks and their fragments and add the line feed
 * that each block but the last ends with. After an edit the data kept on the touched blocks is
 * dropped first, and then their block formats are derived again from the character attributes.
 * Edits that replace text finally move the tracked positions by comparing the old text with the
 * new, which is why the old text is copied before the document changes.
 */
#include "editor/engine/TextStorage.h"

#include "editor/engine/TrackedRange.h"

#include <QTextCursor>

namespace vivevod {

namespace {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kBeginningOfFrame = 0xFDD0;
constexpr char16_t kEndOfFrame = 0xFDD1;

// Text whose only line break is "\n" gives false, and the normalising functions then hand it back
// without rebuilding it.
bool needsNormalizing(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == kParagraphSeparator || u == kBeginningOfFrame || u == kEndOfFrame) {
            return true;
        }
    }
    return false;
}

}  // namespace

// m_document is taken from m_ownDocument, so the owner has to stay declared before it in the
// class.
TextStorage::TextStorage()
    : m_ownDocument(std::make_unique<QTextDocument>()), m_document(m_ownDocument.get()) {
    m_document->setUndoRedoEnabled(false);
}

// m_ownDocument stays null here, so destroying the storage leaves the document alone. Its undo
// stack is switched off for whoever else uses the document too.
TextStorage::TextStorage(QTextDocument* document) : m_document(document) {
    m_document->setUndoRedoEnabled(false);
}

// The two lists hold plain pointers that the storage does not own. They must be empty by now; the
// check exists only in builds with assertions on.
TextStorage::~TextStorage() {
    Q_ASSERT_X(m_tracked.empty() && m_trackedRanges.empty(), "~TextStorage",
               "a tracked position or range outlives its text");
}

// Narrows the replacement to the part that really differs by skipping the common start and end, so
// that positions in unchanged text do not count as replaced. For "cat" to "cart" the head is 2 and
// the tail 1, which leaves 0 units deleted and 1 inserted at offset 2.
void TextStorage::moveTrackedPositions(TextRange replaced, QStringView before, QStringView after) {
    // A replacement by as many units keeps every position: a unit replaced by one other.
    if (!hasTracked() || before.size() == after.size()) {
        return;
    }
    // Letters that differ only in case count as unchanged, so a replacement that also turns text
    // into capitals is still narrowed to the units that came or went.
    const auto same = [](QChar a, QChar b) {
        return a == b || a.toCaseFolded() == b.toCaseFolded();
    };
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && same(before.at(head), after.at(head))) {
        ++head;
    }
    qsizetype tail = 0;
    // The tail may not run into the head. For "aa" to "aaa" the head already takes both units; a
    // tail of 2 on top of it would make `deleted` -2.
    while (tail < shorter - head &&
           same(before.at(before.size() - 1 - tail), after.at(after.size() - 1 - tail))) {
        ++tail;
    }
    const qsizetype deleted = before.size() - head - tail;
    const qsizetype inserted = after.size() - head - tail;
    for (TrackedPosition* position : m_tracked) {
        position->m_place.follow(replaced.location + head, deleted, inserted);
    }
    for (TrackedRange* range : m_trackedRanges) {
        range->follow(replaced.location + head, deleted, inserted);
    }
}

void TextStorage::forgetParagraphs(TextRange changed) {
    // The changed stretch as it is now, with the paragraph before it, whose line feed's
    // attributes are the next block's.
    const qsizetype end = changed.end();
    // The upper bound is inclusive, so a paragraph that starts right where the change ends is
    // forgotten as well.
    for (QTextBlock block =
             m_document->findBlock(int(std::max<qsizetype>(0, changed.location - 1)));
         block.isValid() && block.position() <= end; block = block.next()) {
        // The block owns its user data and setting null deletes it, so a pointer to that data must
        // not be kept across an edit.
        block.setUserData(nullptr);
    }
}

qsizetype TextStorage::length() const {
    return qsizetype(m_document->characterCount()) - 1;
}

QString TextStorage::string() const {
    // toPlainText() would not do here: it also turns no-break spaces into ordinary ones, and the
    // string would no longer show what the document holds.
    QString raw = m_document->toRawText();
    raw.replace(QChar(kParagraphSeparator), QLatin1Char('\n'));
    return raw;
}

QString TextStorage::substring(TextRange range) const {
    const TextRange r = range.clamped(length());
    QString out;
    if (r.isEmpty()) {
        return out;
    }
    out.reserve(r.length);
    for (QTextBlock block = m_document->findBlock(int(r.location));
         block.isValid() && block.position() < r.end(); block = block.next()) {
        const qsizetype start = block.position();
        const QString text = block.text();
        const TextRange content = TextRange{start, text.size()}.intersected(r);
        if (!content.isEmpty()) {
            out.append(QStringView(text).mid(content.location - start, content.length));
        }
        const qsizetype separator = start + text.size();
        // block.text() leaves out the separator, so the line feed is added when the range reaches
        // it. The last block's separator lies at length(), outside the clamped range, and adds
        // nothing.
        if (r.contains(separator)) {
            out.append(QLatin1Char('\n'));
        }
    }
    return out;
}

QChar TextStorage::characterAt(qsizetype location) const {
    if (location < 0 || location >= length()) {
        return QChar();
    }
    const QChar c = m_document->characterAt(int(location));
    return c.unicode() == kParagraphSeparator ? QChar(u'\n') : c;
}

// The effective range is the stretch of equal attributes around `location` within one paragraph
// and its line feed; it does not go on into neighbouring paragraphs, as the runs of
// enumerateRuns() can. Asking without a range is cheaper, as no fragment list is built.
TextAttributes TextStorage::attributes(qsizetype location, TextRange* effectiveRange) const {
    if (location < 0 || location >= length()) {
        if (effectiveRange) {
            *effectiveRange = TextRange{std::clamp<qsizetype>(location, 0, length()), 0};
        }
        return {};
    }
    const QTextBlock block = m_document->findBlock(int(location));
    const qsizetype blockStart = block.position();
    const qsizetype separator = blockStart + block.length() - 1;
    // A next block exists here: the final separator, the only one without a block after it, lies
    // at length() and was turned away above.
    if (location == separator) {
        const TextAttributes result = block.next().charFormat();
        if (effectiveRange) {
            // Extend back over the block's fragments with the same format.
            qsizetype from = separator;
            std::vector<std::pair<TextRange, TextAttributes>> fragments;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                fragments.push_back({TextRange{f.position(), f.length()}, f.charFormat()});
            }
            // Starts at the line feed and goes backwards. With "ab" at 20 and 21, the line feed at
            // 22 and one format for all, `from` ends at 20 and the range is (20, 3).
            for (auto it = fragments.rbegin(); it != fragments.rend(); ++it) {
                if (it->first.end() != from || it->second != result) {
                    break;
                }
                from = it->first.location;
            }
            *effectiveRange = TextRange{from, separator + 1 - from};
        }
        return result;
    }
    if (!effectiveRange) {
        // The fragment holding `location`: the block's fragments follow each other from its start.
        qsizetype at = blockStart;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            at += f.length();
            if (location < at) {
                return f.charFormat();
            }
        }
        return {};
    }
    std::vector<std::pair<TextRange, TextAttributes>> fragments;
    std::size_t found = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const TextRange r{f.position(), f.length()};
        if (r.contains(location)) {
            found = fragments.size();
        }
        fragments.push_back({r, f.charFormat()});
    }
    if (fragments.empty()) {
        return {};
    }
    const TextAttributes result = fragments[found].second;
    if (effectiveRange) {
        qsizetype from = fragments[found].first.location;
        qsizetype to = fragments[found].first.end();
        // Grows the range both ways over touching fragments with equal formats, so the answer does
        // not depend on how the document has split the text.
        for (std::size_t i = found; i > 0; --i) {
            if (fragments[i - 1].second != result || fragments[i - 1].first.end() != from) {
                break;
            }
            from = fragments[i - 1].first.location;
        }
        for (std::size_t i = found + 1; i < fragments.size(); ++i) {
            if (fragments[i].second != result || fragments[i].first.location != to) {
                break;
            }
            to = fragments[i].first.end();
        }
        // The line feed joins only when the equal stretch reaches the end of the paragraph's text
        // and its own format, kept on the next block, is the same.
        if (to == separator && separator < length() && block.next().charFormat() == result) {
            to = separator + 1;
        }
        *effectiveRange = TextRange{from, to - from};
    }
    return result;
}

// The visitor must not change the text: the walk still holds the current block and fragment while
// it calls. Edits are gathered first and made afterwards, as in modifyAttributes().
void TextStorage::enumerateRuns(TextRange range, const RunVisitor& visit) const {
    const qsizetype total = length();
    const TextRange r = range.clamped(total);
    if (r.isEmpty()) {
        return;
    }
    TextRange pending;
    TextAttributes pendingAttributes;
    bool havePending = false;
    // Holds one run back until a different one follows, so equal stretches are joined across
    // fragments and paragraphs alike. "ab\ncd" in a single format is visited once, as (0, 5).
    // Fragments before the range intersect to nothing and are dropped here.
    const auto push = [&](TextRange run, const TextAttributes& attributes) {
        if (run.isEmpty()) {
            return;
        }
        if (havePending && pending.end() == run.location && pendingAttributes == attributes) {
            pending.length += run.length;
            return;
        }
        if (havePending) {
            visit(pending, pendingAttributes);
        }
        pending = run;
        pendingAttributes = attributes;
        havePending = true;
    };
    // A block's fragments follow each other from the block's start: their positions are summed
    // here rather than looked up in the document one by one.
    for (QTextBlock block = m_document->findBlock(int(r.location)); block.isValid();
         block = block.next()) {
        const qsizetype start = block.position();
        if (start >= r.end()) {
            break;
        }
        qsizetype at = start;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (at >= r.end()) {
                break;
            }
            push(TextRange{at, f.length()}.intersected(r), f.charFormat());
            at += f.length();
        }
        const qsizetype separator = start + block.length() - 1;
        if (separator < total && r.contains(separator)) {
            push(TextRange{separator, 1}, block.next().charFormat());
        }
    }
    // The last run has no successor to push it out, so it is delivered here.
    if (havePending) {
        visit(pending, pendingAttributes);
    }
}

TextRange TextStorage::paragraphRange(qsizetype location) const {
    const qsizetype total = length();
    const qsizetype at = std::clamp<qsizetype>(location, 0, total);
    const QTextBlock block = m_document->findBlock(int(at));
    if (!block.isValid()) {
        return TextRange{total, 0};
    }
    const qsizetype start = block.position();
    // A block's length counts its separator, which belongs to the paragraph except after the last
    // block. In "ab\ncd" location 1 gives (0, 3), while locations 3 to 5 give (3, 2).
    const qsizetype end = std::min<qsizetype>(start + block.length(), total);
    return TextRange{start, end - start};
}

QString TextStorage::normalizedLineBreaks(const QString& text) {
    if (!needsNormalizing(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    // The result can be shorter than the input: "a\r\nb\rc" has 6 units and becomes "a\nb\nc" with
    // 5. Offsets into the input do not carry over.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                continue;  // the "\n" that follows stands for the pair
            }
            out.append(QLatin1Char('\n'));
        } else if (u == kParagraphSeparator) {
            out.append(QLatin1Char('\n'));
        } else if (u == kBeginningOfFrame || u == kEndOfFrame) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

AttributedString TextStorage::normalizedLineBreaks(const AttributedString& text) {
    if (!needsNormalizing(text.text())) {
        return text;
    }
    AttributedString out;
    qsizetype position = 0;
    const QString& s = text.text();
    for (const AttributedString::Run& run : text.runs()) {
        QString piece = s.mid(position, run.length);
        // A "\r\n" pair split between two runs keeps its "\n" in the second run.
        if (piece.endsWith(QLatin1Char('\r')) && position + run.length < s.size() &&
            s.at(position + run.length) == QLatin1Char('\n')) {
            piece.chop(1);
        }
        out.append(normalizedLineBreaks(piece), run.attributes);
        // Counts in the source text, whose run may be longer than the normalised piece just added.
        position += run.length;
    }
    return out;
}

// The cursor stands after what it has just inserted, so the runs land one behind the other. A "\n"
// starts a new block, and the run's format becomes that of the separator.
void TextStorage::insertAttributed(qsizetype location, const AttributedString& text) {
    QTextCursor cursor(m_document);
    cursor.setPosition(int(location));
    qsizetype position = 0;
    const QString& s = text.text();
    for (const AttributedString::Run& run : text.runs()) {
        cursor.insertText(s.mid(position, run.length), run.attributes);
        position += run.length;
    }
}

void TextStorage::setAttributedString(const AttributedString& text) {
    const AttributedString normalized = normalizedLineBreaks(text);
    // Must be read before clear(), and is skipped when nothing is tracked, to spare a copy of the
    // whole text.
    const QString before = hasTracked() ? string() : QString();
    m_document->clear();
    m_document->setUndoRedoEnabled(false);
    QTextCursor cursor(m_document);
    // The text and its paragraph styles in one edit: the document reports one change.
    cursor.beginEditBlock();
    insertAttributed(0, normalized);
    forgetParagraphs(TextRange{0, length()});
    syncAllParagraphStyles();
    cursor.endEditBlock();
    // The load is treated as one replacement of the whole text, yet the comparison leaves only the
    // differing middle as replaced.
    moveTrackedPositions(TextRange{0, before.size()}, before, normalized.text());
}

// An empty range is a plain insertion and an empty replacement a plain deletion. The replacement's
// length is taken as the number of new document positions, which holds only for normalised text: a
// "\r\n" would count as 2 units but take 1 position.
void TextStorage::replace(TextRange range, const AttributedString& replacement) {
    const TextRange r = range.clamped(length());
    const QString before = hasTracked() ? substring(r) : QString();
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    if (!r.isEmpty()) {
        QTextCursor removal(m_document);
        removal.setPosition(int(r.location));
        removal.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        removal.removeSelectedText();
    }
    insertAttributed(r.location, replacement);
    cursor.endEditBlock();
    forgetParagraphs(TextRange{r.location, replacement.length()});
    // Runs after the edit block has closed, so style changes form an edit of their own unless the
    // caller has wrapped the call in performEditingTransaction().
    syncParagraphStyles(TextRange{r.location, replacement.length()});
    moveTrackedPositions(r, before, replacement.text());
}

void TextStorage::modifyAttributes(TextRange range,
                                   const std::function<void(TextAttributes&)>& change) {
    const TextRange r = range.clamped(length());
    if (r.isEmpty()) {
        return;
    }
    std::vector<std::pair<TextRange, TextAttributes>> runs;
    // Collects the changed runs before writing any, because setting formats would alter the
    // fragments being walked. The recorded ranges stay valid since attributes do not change the
    // text's length. `change` is called once for each run, not for each unit, and if no run comes
    // out different the document is not touched.
    enumerateRuns(r, [&](TextRange run, const TextAttributes& attributes) {
        TextAttributes changed = attributes;
        change(changed);
        if (changed != attributes) {
            runs.push_back({run, changed});
        }
    });
    if (runs.empty()) {
        return;
    }
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    for (const auto& [run, attributes] : runs) {
        cursor.setPosition(int(run.location));
        cursor.setPosition(int(run.end()), QTextCursor::KeepAnchor);
        // Replaces the whole format instead of merging into it; a merge could not take away a key
        // that `change` has removed.
        cursor.setCharFormat(attributes);
    }
    cursor.endEditBlock();
    forgetParagraphs(r);
    syncParagraphStyles(r);
}

void TextStorage::setAttributes(TextRange range, const TextAttributes& attributes) {
    modifyAttributes(range, [&](TextAttributes& a) { a = attributes; });
}

void TextStorage::addAttribute(TextAttributeKey key, const QVariant& value, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& a) { textattr::set(a, key, value); });
}

void TextStorage::removeAttribute(TextAttributeKey key, TextRange range) {
    modifyAttributes(range, [&](TextAttributes& a) { textattr::remove(a, key); });
}

void TextStorage::addAttributes(const TextAttributes& attributes, TextRange range) {
    // Properties in `attributes` win over those already there, and the others stay, unlike in
    // setAttributes(), which drops them.
    modifyAttributes(range, [&](TextAttributes& a) { a.merge(attributes); });
}

// Edit blocks nest, so those opened by replace() or modifyAttributes() inside `edit` become part
// of this one.
void TextStorage::performEditingTransaction(const std::function<void()>& edit) {
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    edit();
    cursor.endEditBlock();
}

void TextStorage::setParagraphStyleResolver(ParagraphStyleResolver resolver) {
    m_resolver = std::move(resolver);
    // The text already there is styled at once. With an empty resolver this does nothing, and the
    // block formats stay as they were.
    syncAllParagraphStyles();
}

std::optional<TextAttributes> TextStorage::paragraphAttributes(const QTextBlock& block) const {
    // A length of 1 is the separator alone, so a greater one means the paragraph has text whose
    // first fragment can answer.
    if (block.length() > 1) {
        const auto it = block.begin();
        if (!it.atEnd()) {
            return it.fragment().charFormat();
        }
    }
    const QTextBlock next = block.next();
    if (!next.isValid()) {
        return std::nullopt;  // the empty last paragraph has no characters
    }
    return next.charFormat();
}

// The resolver has the last word: a block format set in another way is overwritten as soon as its
// paragraph is synced. An empty range still covers the paragraph at its location, which a deletion
// relies on, as it may have given that paragraph a new first unit.
void TextStorage::syncParagraphStyles(TextRange range) {
    if (!m_resolver) {
        return;
    }
    const qsizetype total = length();
    const TextRange r = range.clamped(total);
    QTextCursor cursor(m_document);
    bool began = false;
    // The inclusive bound takes in the paragraph right after the range. Inserting "x\n" at 10
    // gives the range (10, 2), and the rest of the split paragraph, now starting at 12, has a new
    // first unit to be styled from.
    for (QTextBlock block = m_document->findBlock(int(r.location));
         block.isValid() && block.position() <= r.end(); block = block.next()) {
        const std::optional<TextAttributes> attributes = paragraphAttributes(block);
        if (!attributes) {
            break;
        }
        const QTextBlockFormat wanted = m_resolver(*attributes);
        if (block.blockFormat() != wanted) {
            // The edit block is opened at the first real difference, so a sync that finds the
            // formats already right makes no edit at all.
            if (!began) {
                cursor.beginEditBlock();
                began = true;
            }
            cursor.setPosition(block.position());
            cursor.setBlockFormat(wanted);
        }
    }
    if (began) {
        cursor.endEditBlock();
    }
}

void TextStorage::syncAllParagraphStyles() {
    syncParagraphStyles(TextRange{0, length()});
}

}  // namespace vivevod
