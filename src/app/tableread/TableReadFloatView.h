#pragma once

#include "TableReadSession.h"
#include "casting/CloudConsentSheet.h"
#include "tableread/TableReadCostSheet.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace vivevod {

class TableReadController;

// The thin timeline of the whole read in the float panel: the played part in the accent colour,
// lines without audio darker, lines before the read's start faint, a tick where each scene
// begins. Hovering shows the first words of the line under the pointer; a click plays from that
// line.
//
// GUI thread only.
class TableReadScrubber : public QWidget {
    Q_OBJECT
  public:
    TableReadScrubber(TableReadController& controller, QWidget* parent);

    void setElapsed(double elapsed);
    double elapsed() const { return m_elapsed; }
    std::optional<double> hoverX() const { return m_hoverX; }
    // The caption over a time of the timeline: the speaker and the first five words of its line.
    static std::optional<QString> hoverCaption(
        double time, const std::vector<TableReadSession::TimelineRow>& timeline,
        const std::vector<TableReadSession::Line>& lines);
    // The row a time falls in: the first ending after it, else the last.
    static const TableReadSession::TimelineRow* rowAt(
        double time, const std::vector<TableReadSession::TimelineRow>& timeline);
    // The end of the timeline (at least a millisecond).
    static double total(const std::vector<TableReadSession::TimelineRow>& timeline);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    std::vector<TableReadSession::TimelineRow> timeline() const;

    QPointer<TableReadController> m_controller;
    double m_elapsed = 0;
    std::optional<double> m_hoverX;
};

// The small circular progress indicator of the float panel's status area: a ring that fills
// with a fraction (clips being prepared), or, without one, a spinning arc (a line being waited
// for; still when motion is reduced).
//
// GUI thread only.
class TableReadProgressRing : public QWidget {
    Q_OBJECT
  public:
    explicit TableReadProgressRing(QWidget* parent);

    // A fraction 0...1 fills the ring; none spins.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return m_value; }
    bool isSpinning() const { return !m_value && m_spin.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void follow();

    std::optional<double> m_value;
    double m_angle = 0;
    QTimer m_spin;
};

// The panel a document window lays over its editor while a table read or rehearsal is active:
// a header row (play and pause, what is playing, the listening light, the elapsed time, the
// read's menu, close), and when expanded the attention banner above it and the scrubber and the
// transport row below it. What is playing: a filling ring while clips are prepared, a spinner
// while a line is waited for, and the speaker of the current line (a click casts that part)
// followed by its text. A finished rehearsal shows its summary above the header. Every
// control acts through the window's controller, its read or its rehearsal director.
//
// The panel expands while the pointer is over it, while it has keyboard focus, while pinned open
// by a click on its status text, while the read prepares its clips and while a notice asks for
// attention. Dragged more than 120 pixels up or down it moves to that edge of the window (the
// host places it). Keys while focused: Space plays or pauses, Escape closes, Return cues the
// next line of a rehearsal, the arrows step lines and with Shift jump scenes.
//
// GUI thread only.
class TableReadFloatView : public QFrame {
    Q_OBJECT
  public:
    using Attention = TableReadSession::Attention;

    TableReadFloatView(TableReadController& controller, QWidget* parent);
    ~TableReadFloatView() override;

    // Save Read as Audio… from the panel's menu (the host presents the export panel).
    std::function<void()> onExport;

    bool isExpanded() const;
    bool isPinnedOpen() const { return m_pinnedOpen; }
    bool isHovering() const { return m_hovering; }
    double elapsed() const { return m_elapsed; }
    double dragOffset() const { return m_dragOffset; }
    std::optional<Attention> bannerAttention() const;
    QString scopePhrase() const;
    QString statusText() const;
    QString elapsedText() const;
    // The read's menu as it would open now.
    QMenu* menu() const { return m_menu; }
    void rebuildMenu();
    // Keeps `elapsed` at the playing position.
    void refreshElapsed();

    // Parts, for the host and tests.
    QToolButton* playButton() const { return m_play; }
    QToolButton* closeButton() const { return m_close; }
    QToolButton* menuButton() const { return m_menuButton; }
    // The status text (the current line's text while one plays); a click on it pins the panel.
    QLabel* statusLabel() const { return m_status; }
    TableReadProgressRing* progressRing() const { return m_ring; }
    // The current line's speaker, while a line plays or is paused.
    QToolButton* speakerButton() const { return m_speaker; }
    QLabel* micLight() const { return m_mic; }
    QLabel* elapsedLabel() const { return m_elapsedLabel; }
    QWidget* banner() const { return m_banner; }
    QLabel* bannerMessage() const { return m_bannerMessage; }
    QWidget* summaryRow() const { return m_summary; }
    QLabel* summaryText() const { return m_summaryText; }
    QPushButton* summaryNextScene() const { return m_summaryNext; }
    TableReadScrubber* scrubber() const { return m_scrubber; }
    QWidget* transport() const { return m_transport; }
    QToolButton* transportButton(int index) const { return m_transportButtons.at(index); }
    QComboBox* narrationPicker() const { return m_narration; }
    QComboBox* patiencePicker() const { return m_patience; }
    QComboBox* speedPicker() const { return m_speed; }

    // The controller's cost and cloud-consent questions, as sheets over the document window
    // while they are pending.
    TableReadCostSheet* costSheet() const { return m_costSheet; }
    CloudConsentSheet* consentSheet() const { return m_consentSheet; }

    static QString formattedDuration(double seconds);
    // 0.5× ... 2×, with the current pace added when it is none of them.
    static std::vector<double> speedOptions(double pace);
    static QString speedLabel(double speed);
    static QString actionTitle(const Attention::Action& action);
    // "MARY ANN" reads "Mary Ann".
    static QString capitalized(const QString& name);
    void perform(const Attention::Action& action);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // The panel's size or place changed (the host lays it out again).
    void layoutChanged();

  private:
    void refresh();
    void refreshStatus();
    void refreshBanner();
    void refreshSummary();
    void refreshTransport();
    void jumpScene(int delta);
    void recast(const TableReadSession::Line& line);
    void postCast(const std::optional<QString>& character);
    void postRehearse(const std::optional<QString>& character);
    void setHovering(bool hovering);
    void presentCostSheet();
    void presentConsentSheet();

    QPointer<TableReadController> m_controller;
    bool m_focused = false;
    bool m_hovering = false;
    bool m_pinnedOpen = false;
    double m_elapsed = 0;
    double m_dragOffset = 0;
    std::optional<QPointF> m_dragStart;
    bool m_dragging = false;
    QTimer m_ticker;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_bannerMessage = nullptr;
    QHBoxLayout* m_bannerActions = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_summaryText = nullptr;
    QPushButton* m_summaryNext = nullptr;
    QToolButton* m_play = nullptr;
    QWidget* m_statusArea = nullptr;
    TableReadProgressRing* m_ring = nullptr;
    QToolButton* m_speaker = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_mic = nullptr;
    QLabel* m_elapsedLabel = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QToolButton* m_close = nullptr;
    TableReadScrubber* m_scrubber = nullptr;
    QWidget* m_transport = nullptr;
    std::vector<QToolButton*> m_transportButtons;
    QComboBox* m_narration = nullptr;
    QComboBox* m_patience = nullptr;
    QComboBox* m_speed = nullptr;
    std::optional<Attention> m_shownBanner;
    QPointer<TableReadCostSheet> m_costSheet;
    QPointer<CloudConsentSheet> m_consentSheet;
};

}  // namespace vivevod
