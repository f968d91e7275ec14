#pragma once

#include "assistant/ChatParts.h"
#include "assistant/VevozChatStore.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace vivevod {

class CitationChip;

// The rows of the assistant's conversation and the small views inside them: message bubbles,
// tool activity, the thinking dots, the error row with Retry, citation chips and attachment
// chips, and the attachment preview. Colours come from the theme in force when a row is built
// or its content changes. Main thread.
namespace chatrows {

// "Reading your script" and the other present-tense labels of the tools; any other name with
// its underscores as spaces.
QString toolLabel(const QString& name);
// The tool group's title: the last tool's label and "…" while live, the only tool's label, or
// "Used n tools".
QString toolGroupTitle(const std::vector<QString>& names, bool live);
// The inline Markdown of an assistant reply as HTML (white space kept; links only for http,
// https and mailto).
QString markdownHtml(const QString& content);
// Whether a link in the model's output may be opened.
bool isOpenableLink(const QUrl& url);
// "%.0f KB" below 1024 KiB, else "%.1f MB".
QString formattedByteCount(std::int64_t byteCount);

// Where links of the model's output go (the desktop's handler unless replaced).
using LinkOpener = std::function<void(const QUrl&)>;
void setLinkOpener(LinkOpener opener);

}  // namespace chatrows

// One attachment: thumbnail or symbol, file name and, in the composer, a remove button. Without
// a remove action a click asks for its preview (previewRequested()).
class AttachmentChip : public QWidget {
    Q_OBJECT
  public:
    AttachmentChip(const VevozAttachment& attachment, std::function<void()> onRemove,
                   QWidget* parent = nullptr);
    const VevozAttachment& attachment() const { return m_attachment; }
    QToolButton* removeButton() const { return m_remove; }

  signals:
    // A chip without a remove action was clicked.
    void previewRequested(const VevozAttachment& attachment);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    VevozAttachment m_attachment;
    std::function<void()> m_onRemove;
    QToolButton* m_remove = nullptr;
};

// The attachment's image or PDF pages in a sheet, with its name, size and Close (Ctrl+W).
class AttachmentPreviewSheet : public QDialog {
    Q_OBJECT
  public:
    AttachmentPreviewSheet(const VevozAttachment& attachment, QWidget* parent = nullptr);
    // Whether the body shows the content (false: the error text).
    bool showsContent() const { return m_showsContent; }

  private:
    bool m_showsContent = false;
};

// The three dots that stand in an assistant bubble until its first text arrives.
class ThinkingIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit ThinkingIndicator(QWidget* parent = nullptr);
    // Opacity and scale of dot `index` at `seconds`.
    static std::pair<double, double> dot(int index, double seconds);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The caption of a tool call in progress: italic caption text under a bright band that sweeps
// from left to right every 1.4 seconds while it is on screen.
class ShimmerText : public QWidget {
    Q_OBJECT
  public:
    ShimmerText(const QString& text, const QColor& baseColor, const QColor& highlightColor,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColors(const QColor& baseColor, const QColor& highlightColor);
    const QString& text() const { return m_text; }
    // Where the band stands: -1 (its centre half a width left of the text) to 1 (half a width
    // right of it).
    double phase() const { return m_phase; }
    bool isSweeping() const { return m_sweep.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QString m_text;
    QColor m_base;
    QColor m_highlight;
    double m_phase = -1.0;
    QVariantAnimation m_sweep;
};

// The accent sparkle beside a live tool caption; it pulses (fades down and back up) once a
// second while it is on screen.
class PulsingSparkle : public QWidget {
    Q_OBJECT
  public:
    explicit PulsingSparkle(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    double opacity() const { return m_opacity; }
    bool isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QColor m_color;
    double m_opacity = 1.0;
    QVariantAnimation m_pulse;
};

// One message of the writer, the assistant or the system.
class MessageBubble : public QWidget {
    Q_OBJECT
  public:
    // Citation chips ask the editor of `jumpTarget`'s document (its editing model) to reveal
    // the cited scene.
    MessageBubble(const ChatMessage& message, VevozChatStore& store, QObject* jumpTarget,
                  QWidget* parent = nullptr);
    void setMessage(const ChatMessage& message);
    const ChatMessage& message() const { return m_message; }
    // The text of the bubble (none while the thinking dots show, or for files alone).
    QLabel* textLabel() const { return m_text; }
    std::vector<AttachmentChip*> chips() const;
    std::vector<CitationChip*> citationChips() const;
    // The height of the band at the foot of a reply that fades out while it streams in: 36
    // points while streaming, 0 after (the change eases out over 0.25 s).
    double fadeBand() const { return m_band; }
    static constexpr double streamingFadeBand = 36;
    // While a reply's text changes: how far the new text has come in (0 to 1, easing out over
    // 0.18 s; 1 when no change is under way). The text as it was fades out over it meanwhile.
    double textTransition() const { return m_textShown; }
    static constexpr int textTransitionMilliseconds = 180;

  signals:
    // One of the message's attachment chips was clicked.
    void attachmentPreviewRequested(const VevozAttachment& attachment);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void followStreaming();
    void applyFade();
    // Shows `html` as the reply's text, cross-fading from the text shown so far.
    void crossFadeText(const QString& html);

    QPointer<VevozChatStore> m_store;
    QPointer<QObject> m_jumpTarget;
    ChatMessage m_message;
    std::vector<AICitation> m_citations;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_bubble = nullptr;
    QLabel* m_text = nullptr;
    double m_band = 0;
    QVariantAnimation m_bandAnimation;
    // The text as it was before a change, drawn over the new one while it fades out.
    QPointer<QLabel> m_previousText;
    double m_textShown = 1;
    QVariantAnimation m_textAnimation;
};

// A group of tool calls: live caption while they run, then "Used n tools", opening the list.
class ToolActivityRow : public QWidget {
    Q_OBJECT
  public:
    ToolActivityRow(const ChatMessage& message, bool live, QWidget* parent = nullptr);
    void setMessage(const ChatMessage& message, bool live);
    // The whole first line: mark, title and chevron.
    QToolButton* titleButton() const { return m_button; }
    // Live: the pulsing sparkle and the shimmering title; otherwise the grey dot and the
    // italic title. The chevron shows for two tools or more.
    PulsingSparkle* sparkle() const { return m_sparkle; }
    ShimmerText* shimmer() const { return m_shimmer; }
    QWidget* dot() const { return m_dot; }
    QLabel* title() const { return m_title; }
    QLabel* chevron() const { return m_chevron; }
    bool isExpanded() const { return m_expanded; }
    QWidget* toolList() const { return m_list; }

  private:
    void refresh();

    ChatMessage m_message;
    bool m_live = false;
    bool m_expanded = false;
    QToolButton* m_button = nullptr;
    PulsingSparkle* m_sparkle = nullptr;
    ShimmerText* m_shimmer = nullptr;
    QWidget* m_dot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_list = nullptr;
};

// The failed turn's message with Retry.
class ChatErrorRow : public QWidget {
    Q_OBJECT
  public:
    ChatErrorRow(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QPushButton* retryButton() const { return m_retry; }
    QLabel* messageLabel() const { return m_message; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* m_message = nullptr;
    QPushButton* m_retry = nullptr;
};

}  // namespace vivevod
