#pragma once

#include "assistant/ChatParts.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace vivevod {

// One citation under an assistant reply: a capsule holding the citation's number on an accent
// badge and the start of the cited text; the whole cited text is its tooltip. Its fill is the
// accent colour, a little stronger while the pointer is over it. Given less than its ideal width
// (a column narrower than the chip), it shortens its label with "…" at the end. Colours come
// from the theme in force when it paints. Main thread.
class CitationChip final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CitationChip(const AICitation& citation, QWidget* parent = nullptr);

    const AICitation& citation() const { return m_citation; }
    bool isHovering() const { return m_hovering; }

    // The cited text trimmed of white space and line breaks at both ends; past 32 characters
    // (user-perceived characters, so an emoji or a letter with its marks counts once and is
    // never split) its first 32 and "…".
    static QString label(const QString& citedText);

    // Where the number badge and the label sit inside the chip.
    QRect badgeRect() const;
    QRect labelRect() const;

    QSize sizeHint() const override;
    // The badge and an ellipsis.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QSize badgeSize() const;
    QSize labelSize() const;

    AICitation m_citation;
    QString m_number;
    QString m_label;
    bool m_hovering = false;
};

// The citations of one reply in arrival order, left to right, wrapping onto further lines to fit
// the width they are given (a FlowLayout with 6 points between chips and between lines).
class CitationChipsRow final : public QWidget {
    Q_OBJECT
  public:
    explicit CitationChipsRow(const std::vector<AICitation>& citations, QWidget* parent = nullptr);
    const std::vector<CitationChip*>& chips() const { return m_chips; }

  private:
    std::vector<CitationChip*> m_chips;
};

}  // namespace vivevod
