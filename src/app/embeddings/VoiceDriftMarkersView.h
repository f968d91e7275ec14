#pragma once

#include "editor/view/EditorViewParts.h"
#include "embeddings/VoiceDriftFlag.h"
#include "embeddings/VoiceDriftPopoverView.h"

#include <QPointer>
#include <QRectF>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QTextDocument;

namespace vivevod {

class EditorEngine;
class UserDefaults;
class VoiceDriftStore;
struct ObserverToken;

// The voice-drift markers of one editor view: a dotted underline in the severity's colour under
// each flagged paragraph and a dot in the margin to its left (8 points from the column's edge at
// the least); clicking a dot opens the popover that explains the flag. Every other click reaches
// the text. The markers show while "vivevod.voiceDriftHintsEnabled" is on.
//
// A flag is placed on the paragraph of its element index, and only when that paragraph still
// holds the flag's text (trimmed): the same words spoken by someone else elsewhere are never
// marked, and a flag computed for another script, or before an edit moved the line, is skipped
// until the next computation. Proposed paragraphs of the assistant are not elements and are
// passed over when counting.
//
// The markers are re-applied by updateMarkers() (the window, after each computation),
// refreshMarkers() (the provider's list: after "Ignore this line") and on the settings' signal
// voiceDriftHintsChanged() (with the store's visible flags). Each update closes an
// open popover. They never touch the text, its undo history or the other marks of the view.
//
// The view lies over the editor view's viewport and follows its scrolling and zoom. GUI thread
// only.
class VoiceDriftMarkersView : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* hintsEnabledKey = "vivevod.voiceDriftHintsEnabled";

    struct Dot {
        VoiceDriftFlag flag;
        QTextCursor paragraph;  // at the paragraph's start; follows edits
        QString text;           // the paragraph's trimmed text when it was placed
    };

    VoiceDriftMarkersView(const EditorViewParts& view, VoiceDriftStore& store,
                          UserDefaults& defaults);
    ~VoiceDriftMarkersView() override;

    // The markers over `view` (made on first use).
    static VoiceDriftMarkersView* of(const EditorViewParts& view);

    // The list refreshMarkers() shows (none: nothing).
    void setFlagsProvider(std::function<std::vector<VoiceDriftFlag>()> provider) {
        m_provider = std::move(provider);
    }
    void updateMarkers(const std::vector<VoiceDriftFlag>& flags);
    void refreshMarkers();

    // The block a flag belongs on: the element index's paragraph when it holds the flag's text.
    static std::optional<int> paragraphBlock(EditorEngine& engine, const VoiceDriftFlag& flag);

    const std::vector<Dot>& dots() const { return m_dots; }
    // A dot's frame, in viewport pixels; none when its paragraph is not laid out or changed.
    std::optional<QRectF> dotFrame(const Dot& dot) const;
    VoiceDriftPopoverView* activePopover() const { return m_popover; }
    void showPopover(const Dot& dot);
    void clear();

    static QColor severityColor(VoiceDriftSeverity severity);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Geometry {
        std::vector<QRectF> lines;  // in view points
        QRectF bounds;              // in view points
    };
    std::optional<Geometry> paragraphGeometry(const Dot& dot) const;
    std::optional<QRectF> dotFrameInView(const Geometry& geometry) const;

    EditorViewParts m_view;
    VoiceDriftStore& m_store;
    UserDefaults& m_defaults;
    std::function<std::vector<VoiceDriftFlag>()> m_provider;
    std::vector<Dot> m_dots;
    QPointer<VoiceDriftPopoverView> m_popover;
};

}  // namespace vivevod
