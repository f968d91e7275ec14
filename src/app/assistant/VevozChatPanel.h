#pragma once

#include "assistant/ChatParts.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class ChatErrorRow;
class ThreadStore;
class VevozChatStore;

// The conversation view of the assistant column: the rows of the chat store's conversation (or,
// while it is empty, an introduction with starter prompts and recent conversations), the error
// row with Retry, and the composer below it with its pending attachments, the intake's message,
// the input field and Send (Stop while a turn runs). Files come in from the attach button or by
// dropping them on the composer, within the limits of one turn. Every window's panel shows the
// one conversation of the chat store.
//
// Main thread.
class VevozChatPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maxAttachmentsPerTurn = 10;
    static constexpr std::int64_t maxAttachmentBytes = 32LL * 1024 * 1024;
    static constexpr std::int64_t maxTotalAttachmentBytes = 50LL * 1024 * 1024;
    static const QStringList& allowedExtensions();
    static const QStringList& starterPrompts();
    // The media type of a lower-case extension.
    static QString mediaType(const QString& extension);

    // `jumpTarget`: the editing model of the window's document (citation chips reveal their
    // scene there); `threads` none shows no recent conversations.
    VevozChatPanel(VevozChatStore& store, ThreadStore* threads, QObject* jumpTarget,
                   QWidget* parent = nullptr);
    ~VevozChatPanel() override;

    // --- the composer
    QPlainTextEdit* input() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }
    QToolButton* attachButton() const { return m_attach; }
    const std::vector<VevozAttachment>& pendingAttachments() const { return m_pending; }
    const std::optional<QString>& attachmentError() const { return m_attachmentError; }
    // Takes the files in, in order, as one pass (the limits of one turn apply).
    void addAttachments(const std::vector<QString>& paths);
    void removeAttachment(const QUuid& id);
    // Sends the typed text and the pending attachments; nothing while a turn runs or when there
    // is neither text nor an attachment.
    void sendDraft();
    // The file chooser of the attach button (tests replace it); none: the system's.
    using FileChooser = std::function<std::vector<QString>()>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void chooseAttachments();
    bool isDropTarget() const { return m_dropTarget; }

    // --- the conversation
    // The rows in display order: bubbles, tool rows, the error row.
    std::vector<QWidget*> rows() const;
    ChatErrorRow* errorRow() const;
    // The empty state (none while the conversation has rows or an error).
    QWidget* emptyState() const;
    std::vector<QToolButton*> starterButtons() const;
    std::vector<QToolButton*> recentButtons() const;
    QScrollArea* scrollArea() const { return m_scroll; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildComposer(QVBoxLayout* column);
    void refreshRows();
    void refreshEmptyState();
    void refreshComposer();
    void refreshChips();
    // A clicked attachment of a message, in a sheet over the window (one at a time).
    void previewAttachment(const VevozAttachment& attachment);
    void scrollToBottom();
    bool isLive(const QUuid& toolGroupID) const;
    bool overComposer(const QPoint& position) const;
    void setDropTarget(bool value);

    QPointer<VevozChatStore> m_store;
    QPointer<ThreadStore> m_threads;
    QPointer<QObject> m_jumpTarget;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    std::map<QUuid, QWidget*> m_rows;
    ChatErrorRow* m_errorRow = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_bottom = nullptr;
    QWidget* m_composer = nullptr;
    QWidget* m_box = nullptr;
    QWidget* m_chips = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_attach = nullptr;
    QToolButton* m_send = nullptr;
    std::vector<VevozAttachment> m_pending;
    std::optional<QString> m_attachmentError;
    bool m_dropTarget = false;
    FileChooser m_chooser;
    QPointer<QWidget> m_preview;
};

}  // namespace vivevod
