#pragma once

#include "editor/engine/AttributedText.h"

#include <QString>

#include <functional>
#include <vector>

namespace vivevod {

// A headless attributed string: a QString and runs of attribute dictionaries that cover it
// exactly. Adjacent runs always differ. A plain value; used by the element conversion, the
// replace operation (replacement text and undo records) and tests.
class AttributedString final : public AttributedText {
  public:
    struct Run {
        qsizetype length = 0;
        TextAttributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    AttributedString() = default;
    AttributedString(const QString& text, const TextAttributes& attributes);

    qsizetype length() const override { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    QString string() const override { return m_text; }
    const QString& text() const { return m_text; }
    QString substring(TextRange range) const override;
    TextAttributes attributes(qsizetype location,
                              TextRange* effectiveRange = nullptr) const override;
    void enumerateRuns(TextRange range, const RunVisitor& visit) const override;
    TextRange paragraphRange(qsizetype location) const override;
    using AttributedText::paragraphRange;

    const std::vector<Run>& runs() const { return m_runs; }

    void append(const QString& text, const TextAttributes& attributes);
    void append(const AttributedString& other);
    // Replaces the characters of `range` (clamped) with `replacement`, attributes included.
    void replaceCharacters(TextRange range, const AttributedString& replacement);
    void deleteCharacters(TextRange range) { replaceCharacters(range, AttributedString()); }
    void insert(qsizetype location, const AttributedString& other) {
        replaceCharacters(TextRange{location, 0}, other);
    }
    // Replaces one code unit by another, keeping its attributes.
    void replaceCodeUnit(qsizetype location, QChar character);

    // Attribute edits over `range` (clamped).
    void setAttributes(TextRange range, const TextAttributes& attributes);
    void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    void addAttribute(TextAttributeKey key, const QVariant& value, TextRange range);
    void removeAttribute(TextAttributeKey key, TextRange range);
    void removeProperty(int property, TextRange range);
    // Merges the properties of `attributes` into every run of the range.
    void addAttributes(const TextAttributes& attributes, TextRange range);

    AttributedString attributedSubstring(TextRange range) const;

    AttributedString(const AttributedString& other) : m_text(other.m_text), m_runs(other.m_runs) {}
    AttributedString(AttributedString&& other) noexcept
        : m_text(std::move(other.m_text)), m_runs(std::move(other.m_runs)) {}
    AttributedString& operator=(const AttributedString& other) {
        m_text = other.m_text;
        m_runs = other.m_runs;
        m_startsValid = false;
        return *this;
    }
    AttributedString& operator=(AttributedString&& other) noexcept {
        m_text = std::move(other.m_text);
        m_runs = std::move(other.m_runs);
        m_startsValid = false;
        return *this;
    }

    friend bool operator==(const AttributedString& a, const AttributedString& b) {
        return a.m_text == b.m_text && a.m_runs == b.m_runs;
    }

  private:
    // Index of the run holding `location` and that run's start.
    std::pair<std::size_t, qsizetype> runAt(qsizetype location) const;
    // Splits the run holding `location` so that a run starts there; returns that run's index.
    std::size_t splitAt(qsizetype location);
    void coalesce();

    const std::vector<qsizetype>& starts() const;

    QString m_text;
    std::vector<Run> m_runs;
    // Start of every run, rebuilt on demand after a change.
    mutable std::vector<qsizetype> m_starts;
    mutable bool m_startsValid = false;
};

}  // namespace vivevod
