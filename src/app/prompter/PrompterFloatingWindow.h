#pragma once

#include "prompter/PrompterChunker.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterGeometry.h"
#include "prompter/PrompterTextColumn.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QPainter;

namespace vivevod {

class PrompterNoteLine;
class PrompterStatusGlyph;

// The four transport buttons of the floating prompters: back to the top, previous line, pause
// or resume, next line.
class PrompterTransport : public QWidget {
    Q_OBJECT
  public:
    PrompterTransport(PrompterController& controller, double size, QWidget* parent = nullptr);

  private:
    QPointer<PrompterController> m_controller;
};

// The island's line: the current line cut into chunks that fit the island, the chunk the writer
// is on (by the heard position, or by time at the set speed), the heard words dimmed, and the
// next chunk smaller below.
class PrompterIslandLine : public QWidget {
    Q_OBJECT
  public:
    PrompterIslandLine(PrompterController& controller, QWidget* parent = nullptr);
    ~PrompterIslandLine() override;
    void setSize(double size);
    int chunkIndex() const;
    std::vector<PrompterChunker::Chunk> chunks() const;
    // The spoken part and the rest of the chunk on screen.
    std::pair<QString, QString> shownParts() const;
    // The cross-fade from one chunk of the line to another (tests step it).
    QVariantAnimation& chunkChange() { return m_chunkChange; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void sync();
    bool isMyTurn() const;
    bool followsVoice() const;
    void restartTimed();
    // Starts the cross-fade when the chunk on screen has changed within the same line.
    void followChunk();
    std::pair<QString, QString> partsOf(const std::vector<PrompterChunker::Chunk>& list,
                                        int index) const;
    void paintChunk(QPainter& painter, const std::vector<PrompterChunker::Chunk>& list, int index,
                    double opacity) const;
    QCoro::Task<void> timedAdvance(std::shared_ptr<bool> cancelled);

    QPointer<PrompterController> m_controller;
    double m_size = 34;
    int m_timed = 0;
    QString m_text;
    std::optional<QString> m_key;
    bool m_wasMine = false;
    std::shared_ptr<bool> m_timedTask;
    QString m_timedKey;
    int m_shownChunk = -1;  // the chunk last on screen; -1 for a new line
    int m_fromChunk = -1;   // the chunk fading out
    QVariantAnimation m_chunkChange;
    // The timed advance's waits (RunScope's rule).
    RunScope m_runs;
};

// The island: a black plate hanging from the top edge with the status glyph and the line; while
// the pointer is over it, it grows a row of controls.
class PrompterIslandView : public QWidget {
    Q_OBJECT
  public:
    PrompterIslandView(PrompterController& controller, std::function<void(bool)> setHovered,
                       QWidget* parent = nullptr);
    void setIsland(const std::optional<PrompterGeometry::Island>& island);
    PrompterIslandLine* line() const { return m_line; }
    QWidget* controls() const { return m_controls; }
    // The line's text size for a line row height.
    static double lineSize(double rowHeight);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    void syncControls();

    QPointer<PrompterController> m_controller;
    std::function<void(bool)> m_setHovered;
    std::optional<PrompterGeometry::Island> m_island;
    PrompterStatusGlyph* m_glyph = nullptr;
    PrompterIslandLine* m_line = nullptr;
    QWidget* m_controls = nullptr;
    QHBoxLayout* m_controlsRow = nullptr;
};

// The overlay: a dark rounded panel with the text column, the status glyph, the note line and,
// while the pointer is over it, a toolbar.
class PrompterOverlayView : public QWidget {
    Q_OBJECT
  public:
    PrompterOverlayView(PrompterController& controller, QWidget* parent = nullptr);
    void setHovering(bool hovering);
    bool hovering() const { return m_hovering; }
    QWidget* toolbar() const { return m_toolbar; }
    static std::optional<QRectF> columnRect(const QSizeF& size);
    PrompterTextColumn column() const;
    PrompterLineTransition& lineTransition() { return m_transition; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildToolbar();
    void place();

    QPointer<PrompterController> m_controller;
    bool m_reduceMotion;
    PrompterLineTransition m_transition;
    bool m_hovering = false;
    QWidget* m_toolbar = nullptr;
    PrompterNoteLine* m_note = nullptr;
    PrompterStatusGlyph* m_glyph = nullptr;
};

// The floating prompter of the island and overlay layouts: a frameless panel above the other
// windows that never takes the keyboard focus, placed by the prompter geometry, re-placed when
// the screens change, grown while the pointer is over the island, and remembered per project
// where the writer puts the overlay. While it is open, its keys (PrompterKeys: Alt with Page Up,
// Page Down, Up and Down, Ctrl+Alt+Return, Ctrl+.) work the prompter from any window of the
// application, except in a text field, whose keys are its own; none is a key of a menu, so the
// Play menu's keys keep their own meaning (its "Prompter…" closes a prompter that is showing). On
// X11 the panel is kept on every workspace.
class PrompterFloatingWindow : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { island, overlay };

    static void present(PrompterController& controller, std::optional<int> displayId);
    static void dismiss(PrompterController& controller);
    static PrompterFloatingWindow* window(const PrompterController& controller);
    // The command of a key while a floating prompter is open, or none.
    static std::optional<PrompterCommand> command(int key, Qt::KeyboardModifiers modifiers);

    Kind kind() const { return m_kind; }
    bool isExpanded() const { return m_expanded; }
    const std::optional<PrompterGeometry::Island>& island() const { return m_island; }
    QWidget* content() const { return m_content; }
    void setExpanded(bool expanded);
    void relayout();
    // The island's growing and shrinking (tests step it).
    QVariantAnimation& expansion() { return m_expansion; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    PrompterFloatingWindow(PrompterController& controller, Kind kind, std::optional<int> displayId,
                           const QRectF& frame);
    static std::optional<QRectF> targetFrame(PrompterController& controller, Kind kind,
                                             QScreen* screen, bool expanded);
    void closePanel();
    void rememberOverlayFrame();

    QPointer<PrompterController> m_controller;
    Kind m_kind;
    std::optional<int> m_displayId;
    bool m_expanded = false;
    bool m_closing = false;
    std::optional<PrompterGeometry::Island> m_island;
    QWidget* m_content = nullptr;
    QPoint m_dragOffset;
    QVariantAnimation m_expansion;
};

}  // namespace vivevod
