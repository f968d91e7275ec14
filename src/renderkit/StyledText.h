#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

// Text with inline attributes, as runs over UTF-16 positions: what the read-only views show for
// an element's text after its inline markup has been read and its find matches painted.
class StyledText {
  public:
    struct Attributes {
        bool underline = false;
        bool emphasized = false;          // italic
        bool stronglyEmphasized = false;  // bold
        bool code = false;
        bool strikethrough = false;
        QString link;  // the destination of a link, empty when none
        std::optional<QColor> background;

        friend bool operator==(const Attributes&, const Attributes&) = default;
    };

    // A stretch of text with one set of attributes. Runs cover the text without gaps; neighbours
    // always differ.
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        Attributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    StyledText() = default;
    explicit StyledText(const QString& text);
    StyledText(const QString& text, const Attributes& attributes);

    const QString& text() const { return m_text; }
    const std::vector<Run>& runs() const { return m_runs; }
    bool isEmpty() const { return m_text.isEmpty(); }

    void append(const QString& text);
    void append(const QString& text, const Attributes& attributes);
    void append(const StyledText& other);

    // The attributes at a UTF-16 position (default attributes outside the text).
    Attributes attributesAt(qsizetype position) const;
    // Applies `change` to the attributes of every position in [start, start + length), clamped
    // to the text.
    void modify(qsizetype start, qsizetype length, const std::function<void(Attributes&)>& change);
    // The same for many ranges at once, given as (start, length) in ascending order without
    // overlaps; one pass over the runs.
    void modify(const std::vector<std::pair<qsizetype, qsizetype>>& ranges,
                const std::function<void(Attributes&)>& change);

    friend bool operator==(const StyledText&, const StyledText&) = default;

  private:
    void mergeNeighbours();

    QString m_text;
    std::vector<Run> m_runs;
};

}  // namespace vivevod
