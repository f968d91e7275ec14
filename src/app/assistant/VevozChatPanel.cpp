/*
 * Shows a chat as a column of rows above a composer, and hands what the user types and attaches to
 * a chat store. Signals flow the other way: when the store's messages, streaming state, error or
 * citations change, the refresh methods bring the widgets into line with it, reusing a message's
 * row where they can. Attachments from the file dialog or a drop pass the same checks and wait in
 * a pending list until the draft is sent. While the chat has neither messages nor an error, an
 * empty state offers starter prompts and recent threads.
 */
#include "assistant/VevozChatPanel.h"

#include "assistant/PanelStyle.h"

#include "assistant/ChatRows.h"
#include "assistant/ThreadStore.h"
#include "assistant/VevozChatStore.h"
#include "editor/view/SymbolPainter.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vivevod {

using namespace panelstyle;

namespace {

// The rounded box behind the composer's field.
class ComposerBox final : public QWidget {
  public:
    using QWidget::QWidget;
    // Set by buildComposer once the field exists. It may be null, and both handlers check for
    // that. The box's colours depend on this field's focus, so the box has to be repainted when
    // that changes; the panel's event filter does so.
    QPlainTextEdit* field = nullptr;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& t = theme();
        QPainterPath shape;
        // The shape is pulled in by one pixel on three sides and three at the bottom, so the
        // outline is not cut off at the widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 18, 18);
        painter.fillPath(shape, t.isDark() ? QColor(40, 40, 44, 235) : QColor(252, 252, 253, 245));
        // In a dark theme a second, black layer darkens the fill; its alpha is int(0.35 * 255) =
        // 89.
        if (t.isDark()) {
            painter.fillPath(shape, QColor(0, 0, 0, int(0.35 * 255)));
        }
        const bool focused = field && field->hasFocus();
        const QColor secondary = t.isDark() ? QColor(235, 235, 245) : QColor(60, 60, 67);
        painter.setPen(focused ? QPen(withAlpha(t.accent, 0.6), 1)
                               : QPen(withAlpha(secondary, 0.25), 0.5));
        painter.drawPath(shape);
    }
    // A click on the box's own margin, outside the field and the buttons, puts the cursor in the
    // field, so the whole box behaves as one input.
    void mousePressEvent(QMouseEvent*) override {
        if (field) {
            field->setFocus(Qt::MouseFocusReason);
        }
    }
};

}  // namespace

// Lower case and without the dot, because addAttachments lowers a file's suffix before looking it
// up here. An extension added here also needs a case in mediaType, or it is sent as
// application/octet-stream, and a pattern in the filter of chooseAttachments, or the dialog does
// not offer it.
const QStringList& VevozChatPanel::allowedExtensions() {
    static const QStringList list = {QStringLiteral("pdf"), QStringLiteral("png"),
                                     QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("gif"), QStringLiteral("webp")};
    return list;
}

const QStringList& VevozChatPanel::starterPrompts() {
    static const QStringList list = {QStringLiteral("Summarize the story so far."),
                                     QStringLiteral("What's JANE's emotional arc?"),
                                     QStringLiteral("Suggest a stronger opening image.")};
    return list;
}

// Goes by the extension alone, not the file's bytes, and compares exactly: "jpg" gives image/jpeg,
// while "JPG" would fall through to application/octet-stream. Callers pass the extension in lower
// case.
QString VevozChatPanel::mediaType(const QString& extension) {
    if (extension == QLatin1String("pdf")) {
        return QStringLiteral("application/pdf");
    }
    if (extension == QLatin1String("png")) {
        return QStringLiteral("image/png");
    }
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")) {
        return QStringLiteral("image/jpeg");
    }
    if (extension == QLatin1String("gif")) {
        return QStringLiteral("image/gif");
    }
    if (extension == QLatin1String("webp")) {
        return QStringLiteral("image/webp");
    }
    return QStringLiteral("application/octet-stream");
}

VevozChatPanel::VevozChatPanel(VevozChatStore& store, ThreadStore* threads, QObject* jumpTarget,
                               QWidget* parent)
    : QWidget(parent), m_store(&store), m_threads(threads), m_jumpTarget(jumpTarget) {
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_scroll = new QScrollArea(this);
    // The list takes the viewport's width, so with the horizontal scroll bar off its rows have to
    // fit that width and it grows downward only.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("messageList"));
    // The selector names this one widget. A bare background rule would cascade to the rows inside
    // it.
    m_list->setStyleSheet(QStringLiteral("#messageList{background:transparent;}"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(14, 12, 14, 12);
    m_listLayout->setSpacing(12);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(css(theme().divider)));
    column->addWidget(divider);
    // Must come before the connections and the first refresh below, which use the field, the Send
    // button and the chips made here.
    buildComposer(column);

    connect(&store, &VevozChatStore::messagesChanged, this, &VevozChatPanel::refreshRows);
    // Streaming changes both halves of the panel: the rows (live tool groups, the error row, the
    // space at the bottom) and the button, which turns from Send into Stop and back.
    connect(&store, &VevozChatStore::isStreamingChanged, this, [this] {
        refreshRows();
        refreshComposer();
    });
    connect(&store, &VevozChatStore::lastErrorChanged, this, &VevozChatPanel::refreshRows);
    connect(&store, &VevozChatStore::citationsChanged, this, &VevozChatPanel::refreshRows);
    // A theme change draws every row and the composer again in the new colours.
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        // refreshRows reuses a row it finds in m_rows, so the map must be emptied for it to build
        // new ones in the new colours. The error row is kept in its own pointer and is reset for
        // the same reason.
        for (auto& [id, row] : m_rows) {
            delete row;
        }
        m_rows.clear();
        delete m_errorRow;
        m_errorRow = nullptr;
        const Theme& t = theme();
        m_input->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;color:%1;}")
                                   .arg(css(t.chromeText)));
        m_attach->setStyleSheet(
            QStringLiteral("QToolButton{border:none;color:%1;}").arg(css(t.chromeMutedText)));
        refreshRows();
        refreshChips();
        refreshComposer();
        update();
    });
    if (threads) {
        connect(threads, &ThreadStore::threadsChanged, this, &VevozChatPanel::refreshEmptyState);
        connect(threads, &ThreadStore::currentThreadIDChanged, this,
                &VevozChatPanel::refreshEmptyState);
    }
    // The store may already hold messages, and no signal announces those, so the first state is
    // drawn here.
    refreshRows();
    refreshComposer();
}

VevozChatPanel::~VevozChatPanel() = default;

// Does nothing while the panel is hidden. An earlier preview is closed before the new one opens,
// so previews do not pile up, and each sheet deletes itself on closing.
void VevozChatPanel::previewAttachment(const VevozAttachment& attachment) {
    if (!isVisible()) {
        return;
    }
    if (m_preview) {
        m_preview->close();
    }
    auto* sheet = new AttachmentPreviewSheet(attachment, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = sheet;
    sheet->show();
}

// Builds, from top to bottom, the chips, the attachment error and the rounded box with its attach
// button, field and Send button, then adds them below the message list. The chips and the error
// label start out hidden through refreshChips, which needs both to exist.
void VevozChatPanel::buildComposer(QVBoxLayout* column) {
    const Theme& t = theme();
    m_composer = new QWidget(this);
    m_composer->setObjectName(QStringLiteral("composer"));
    auto* section = new QVBoxLayout(m_composer);
    section->setContentsMargins(10, 10, 10, 10);
    section->setSpacing(6);
    m_chips = new QWidget(m_composer);
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(2, 0, 2, 0);
    chipRow->setSpacing(6);
    section->addWidget(m_chips);
    m_errorLabel = makeLabel(QString(), systemFont(11), QColor(255, 59, 48), m_composer);
    m_errorLabel->setWordWrap(true);
    section->addWidget(m_errorLabel);

    auto* box = new ComposerBox(m_composer);
    m_box = box;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(8);
    m_attach = new QToolButton(box);
    m_attach->setAutoRaise(true);
    m_attach->setFixedSize(28, 28);
    m_attach->setToolTip(QStringLiteral("Attach PDF or image"));
    m_attach->setAccessibleName(QStringLiteral("Attach PDF or image"));
    m_attach->setCursor(Qt::PointingHandCursor);
    m_attach->setText(QStringLiteral("+"));
    m_attach->setFont(systemFont(15));
    m_attach->setStyleSheet(
        QStringLiteral("QToolButton{border:none;color:%1;}").arg(css(t.chromeMutedText)));
    connect(m_attach, &QToolButton::clicked, this, &VevozChatPanel::chooseAttachments);
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    m_input = new QPlainTextEdit(box);
    box->field = m_input;
    m_input->setPlaceholderText(QStringLiteral("Message Vevoz\u2026"));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setFont(systemFont(13));
    // Tab moves on to the next control instead of typing a tab character, so the composer can be
    // left by keyboard.
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setStyleSheet(
        QStringLiteral("QPlainTextEdit{background:transparent;color:%1;}").arg(css(t.chromeText)));
    // The filter sees the field's keys before the field does, which lets Return send instead of
    // starting a new line.
    m_input->installEventFilter(this);
    // refreshComposer uses m_send, which is created just below, so no text may be set in the field
    // before that.
    connect(m_input, &QPlainTextEdit::textChanged, this, &VevozChatPanel::refreshComposer);
    row->addWidget(m_input, 1);
    m_send = new QToolButton(box);
    m_send->setFixedSize(28, 28);
    m_send->setCursor(Qt::ArrowCursor);
    // One button serves as both Send and Stop. The store is asked at the moment of the click, so
    // the action follows its actual state and not the label last drawn.
    connect(m_send, &QToolButton::clicked, this, [this] {
        if (m_store && m_store->isStreaming()) {
            m_store->stop();
        } else {
            sendDraft();
        }
    });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    section->addWidget(box);
    column->addWidget(m_composer);
    refreshChips();
}

// Handles Return and Enter for the field and passes every other key on. Shift is tested first, so
// Ctrl+Shift+Return also makes a new line. Without Shift, the key is swallowed even when nothing
// can be sent, so it does not leave a stray line break in the draft.
bool VevozChatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Return is the composer's with any modifier (Ctrl+Return sends): no application
            // key takes it from here.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (key->modifiers() & Qt::ShiftModifier) {
                    m_input->insertPlainText(QStringLiteral("\n"));
                    return true;
                }
                if (key->modifiers() & Qt::ControlModifier) {
                    // The Send button's shortcut: nothing while it cannot send or Stop shows.
                    if (m_send->isEnabled() && !(m_store && m_store->isStreaming())) {
                        sendDraft();
                    }
                    return true;
                }
                sendDraft();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The box draws its outline from the field's focus but gets no focus event itself, so
            // it is repainted from here. The event still goes on to the field.
            m_box->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the Send button and the field's height into line with the store's streaming state and the
// draft. It runs on each change of the text, when streaming starts or stops, and after a theme
// change.
void VevozChatPanel::refreshComposer() {
    const Theme& t = theme();
    const bool streaming = m_store && m_store->isStreaming();
    const bool canSend = !m_input->toPlainText().trimmed().isEmpty();
    if (streaming) {
        // Stop has to work with an empty field too, which is the usual case, since sending clears
        // it.
        m_send->setEnabled(true);
        m_send->setToolTip(QStringLiteral("Stop"));
        m_send->setAccessibleName(QStringLiteral("Stop"));
        m_send->setIcon(QIcon());
        m_send->setText(QStringLiteral("\u25A0"));
        m_send->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:14px;"
                                             "background:%1;color:white;font-weight:bold;}")
                                  .arg(css(withAlpha(QColor(255, 59, 48), 0.85))));
    } else {
        m_send->setEnabled(canSend);
        m_send->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
        m_send->setAccessibleName(QStringLiteral("Send"));
        m_send->setText(QStringLiteral("\u2191"));
        const QColor secondary = t.isDark() ? QColor(235, 235, 245) : QColor(60, 60, 67);
        m_send->setStyleSheet(
            QStringLiteral("QToolButton{border:none;border-radius:14px;"
                           "background:%1;color:white;font-weight:bold;"
                           "font-size:14pt;}")
                .arg(css(canSend ? QColor(t.accent) : withAlpha(secondary, 0.35))));
    }
    // From one line up to eight, then the field scrolls.
    const int lines = std::clamp(int(m_input->document()->size().height()), 1, 8);
    const int height = lines * m_input->fontMetrics().lineSpacing() +
                       int(m_input->document()->documentMargin() * 2) + 4;
    m_input->setFixedHeight(height);
}

// Rebuilds the whole chip row from m_pending and shows or hides the error label from
// m_attachmentError. Code that changes either one has to call this afterwards, as neither sends a
// signal.
void VevozChatPanel::refreshChips() {
    auto* row = static_cast<QHBoxLayout*>(m_chips->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (item->widget()) {
            // Deleting the layout item does not delete its widget, so the two are freed
            // separately. The chip goes later, through the event loop, since it may still be
            // handling an event.
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const VevozAttachment& attachment : m_pending) {
        // The callback keeps the id and not a reference to the attachment, because m_pending moves
        // its elements when it changes.
        const QUuid id = attachment.id;
        row->addWidget(new AttachmentChip(
            attachment, [this, id] { removeAttachment(id); }, m_chips));
    }
    row->addStretch(1);
    m_chips->setVisible(!m_pending.empty());
    m_errorLabel->setText(m_attachmentError.value_or(QString()));
    m_errorLabel->setVisible(m_attachmentError.has_value());
}

// Called from a chip's own remove callback. The entry goes at once, but the chips are rebuilt on
// the next turn of the event loop, after that callback has returned. An unknown id removes
// nothing.
void VevozChatPanel::removeAttachment(const QUuid& id) {
    std::erase_if(m_pending, [&id](const VevozAttachment& a) { return a.id == id; });
    QTimer::singleShot(0, this, &VevozChatPanel::refreshChips);
}

// Checks each path in turn and adds the files that pass to m_pending in the given order. A refused
// file does not stop the ones after it, except at the count limit, where no further file could
// fit. The error shown is replaced each time, so a call in which everything passes clears the old
// one.
void VevozChatPanel::addAttachments(const std::vector<QString>& paths) {
    std::vector<VevozAttachment> accepted;
    std::optional<QString> message;
    // Only the first problem of a call is kept; later ones are dropped without a message.
    const auto record = [&message](const QString& text) {
        if (!message) {
            message = text;
        }
    };
    // The total starts from what is already pending, so the limit covers the whole turn and not
    // just this call. It counts the files' raw bytes, not their longer Base64 text.
    std::int64_t total = 0;
    for (const VevozAttachment& a : m_pending) {
        total += a.byteCount;
    }
    for (const QString& path : paths) {
        if (m_pending.size() + accepted.size() >= std::size_t(maxAttachmentsPerTurn)) {
            record(QStringLiteral("Max %1 attachments per turn.").arg(maxAttachmentsPerTurn));
            break;
        }
        const QFileInfo info(path);
        // Only the part after the last dot counts: "Scan.final.PDF" gives "pdf".
        const QString extension = info.suffix().toLower();
        if (!allowedExtensions().contains(extension)) {
            record(QStringLiteral("Unsupported file type: .") + extension);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            record(QStringLiteral("Couldn't read ") + info.fileName() + QStringLiteral("."));
            continue;
        }
        // Nothing beyond the limit is read into memory.
        if (file.size() > maxAttachmentBytes) {
            record(info.fileName() + QStringLiteral(" is too large (max 32 MB)."));
            continue;
        }
        // The size reported above may not match what the file delivers, for instance when it grows
        // meanwhile. Reading one byte past the limit exposes that, as the result is then longer
        // than allowed, while memory use stays bounded.
        const QByteArray bytes = file.read(maxAttachmentBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            record(QStringLiteral("Couldn't read ") + info.fileName() + QStringLiteral("."));
            continue;
        }
        if (bytes.size() > maxAttachmentBytes) {
            record(info.fileName() + QStringLiteral(" is too large (max 32 MB)."));
            continue;
        }
        // A file that would pass the total is skipped, but a smaller one after it can still fit.
        // With a limit of 50 MB and 30 MB pending, files of 15, 10 and 4 MB leave the first and
        // last accepted: 45, then 55 refused, then 49.
        if (total + bytes.size() > maxTotalAttachmentBytes) {
            record(QStringLiteral("Total attachment size exceeds 50 MB."));
            continue;
        }
        total += bytes.size();
        accepted.push_back(
            VevozAttachment{QUuid::createUuid(), info.fileName(), mediaType(extension),
                            QString::fromLatin1(bytes.toBase64()), std::int64_t(bytes.size())});
    }
    // Added only after the loop, which is why the count check above adds both sizes together.
    m_pending.insert(m_pending.end(), accepted.begin(), accepted.end());
    m_attachmentError = message;
    refreshChips();
}

// When m_chooser is set, it supplies the paths in place of the file dialog. Cancelling gives no
// paths, and the early test then leaves the current chips and error message as they are.
void VevozChatPanel::chooseAttachments() {
    std::vector<QString> paths;
    if (m_chooser) {
        paths = m_chooser();
    } else {
        const QStringList chosen = QFileDialog::getOpenFileNames(
            this, QStringLiteral("Attach PDFs or images for Vevoz"), QString(),
            QStringLiteral("PDFs and images (*.pdf *.png *.jpg *.jpeg *.gif *.webp)"));
        paths.assign(chosen.begin(), chosen.end());
    }
    if (!paths.empty()) {
        addAttachments(paths);
    }
}

// Shared by the Send button and the Return keys. It does nothing while a reply is streaming, and
// the draft then stays in the field.
void VevozChatPanel::sendDraft() {
    if (!m_store || m_store->isStreaming()) {
        return;
    }
    const QString text = m_input->toPlainText();
    // A blank field with nothing attached sends nothing and keeps what is there.
    if (text.trimmed().isEmpty() && m_pending.empty()) {
        return;
    }
    // Copied before the composer is emptied, since the store is given both only afterwards.
    // Clearing the field also runs refreshComposer through textChanged, which shrinks it back to
    // one line.
    const std::vector<VevozAttachment> attachments = m_pending;
    m_input->clear();
    m_pending.clear();
    m_attachmentError.reset();
    refreshChips();
    // The text goes out as typed; trimming serves only to tell whether it is blank.
    m_store->send(text, attachments);
    m_input->setFocus(Qt::OtherFocusReason);
}

// Tells whether a tool group is the one at work now. It must be the last tool group in the chat,
// the store must be streaming, and no assistant message after it may be streaming yet. With groups
// A and B in that order, A is never live; B is live until the assistant starts to answer below it.
bool VevozChatPanel::isLive(const QUuid& toolGroupID) const {
    if (!m_store || !m_store->isStreaming()) {
        return false;
    }
    const std::vector<ChatMessage>& messages = m_store->messages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role != ChatMessage::Role::toolGroup) {
            continue;
        }
        if (it->id != toolGroupID) {
            return false;
        }
        // The base of a reverse iterator points one past its element, so this scan starts with the
        // message right after the group.
        for (auto after = it.base(); after != messages.end(); ++after) {
            if (after->role == ChatMessage::Role::assistant && after->isStreaming) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// Makes the list match the store's messages. Rows are matched by message id and updated in place,
// so a streaming reply does not rebuild its widget at each change. The layout is then filled from
// scratch in a fixed order: message rows, error row or empty state, stretch, bottom space.
void VevozChatPanel::refreshRows() {
    if (!m_store) {
        return;
    }
    const std::vector<ChatMessage>& messages = m_store->messages();
    const QString lastContent = messages.empty() ? QString() : messages.back().content;
    // Take every item out of the list; rows that stay are put back in order.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // This frees only the layout's item. The widgets stay children of the list and can be
        // added again below.
        delete item;
    }
    std::map<QUuid, QWidget*> kept;
    for (const ChatMessage& message : messages) {
        QWidget* row = nullptr;
        const auto it = m_rows.find(message.id);
        if (message.role == ChatMessage::Role::toolGroup) {
            // The cast gives null when the row under this id is of the other type; a new row is
            // then made and the old one is deleted further down.
            auto* tool = it != m_rows.end() ? qobject_cast<ToolActivityRow*>(it->second) : nullptr;
            if (tool) {
                tool->setMessage(message, isLive(message.id));
            } else {
                tool = new ToolActivityRow(message, isLive(message.id), m_list);
            }
            row = tool;
        } else {
            auto* bubble = it != m_rows.end() ? qobject_cast<MessageBubble*>(it->second) : nullptr;
            if (bubble) {
                bubble->setMessage(message);
            } else {
                bubble = new MessageBubble(message, *m_store, m_jumpTarget, m_list);
                connect(bubble, &MessageBubble::attachmentPreviewRequested, this,
                        &VevozChatPanel::previewAttachment);
            }
            row = bubble;
        }
        if (it != m_rows.end() && it->second != row) {
            delete it->second;
        }
        kept[message.id] = row;
        m_listLayout->addWidget(row);
        row->show();
    }
    // What is left in the old map but not in the new one belongs to messages that are gone, for
    // example after another thread was loaded.
    for (auto& [id, row] : m_rows) {
        if (!kept.count(id)) {
            delete row;
        }
    }
    m_rows = std::move(kept);

    // An error waits until streaming has ended, so a retry in progress does not show the old
    // failure beside the new reply.
    const bool showError = m_store->lastError().has_value() && !m_store->isStreaming();
    if (showError) {
        if (!m_errorRow) {
            // The callback holds a guarded pointer, which becomes null if the store is destroyed
            // before the user presses retry.
            QPointer<VevozChatStore> store = m_store;
            m_errorRow = new ChatErrorRow(
                *m_store->lastError(),
                [store] {
                    if (store) {
                        store->resendLastPrompt();
                    }
                },
                m_list);
        }
        m_errorRow->setMessage(*m_store->lastError());
        m_listLayout->addWidget(m_errorRow);
        m_errorRow->show();
    } else if (m_errorRow) {
        delete m_errorRow;
        m_errorRow = nullptr;
    }
    // Has to come after m_rows and m_errorRow are settled, as the empty state's position is
    // counted from them, and before the stretch and the bottom space are added.
    refreshEmptyState();
    if (!m_bottom) {
        m_bottom = new QWidget(m_list);
    }
    m_bottom->setFixedHeight(m_store->isStreaming() ? 40 : 16);
    m_listLayout->addStretch(1);
    m_listLayout->addWidget(m_bottom);
    // The last text and streaming state drawn are remembered as dynamic properties. The view jumps
    // to the end only if one of them changed, so a citation update alone leaves the reader's
    // scroll position as it is. On the first run both are unset and read as an empty text and
    // false.
    if (lastContent != property("lastContent").toString() ||
        m_store->isStreaming() != property("streaming").toBool()) {
        setProperty("lastContent", lastContent);
        setProperty("streaming", m_store->isStreaming());
        scrollToBottom();
    }
}

// Removes the old empty state and builds a new one if the chat has no messages and no error. It is
// also connected to the thread store, so the recent conversations follow its changes without the
// rows being rebuilt.
void VevozChatPanel::refreshEmptyState() {
    if (!m_store) {
        return;
    }
    const bool empty = m_store->messages().empty() && !m_store->lastError();
    if (m_empty) {
        m_listLayout->removeWidget(m_empty);
        delete m_empty;
        m_empty = nullptr;
    }
    if (!empty) {
        return;
    }
    const Theme& t = theme();
    m_empty = new QWidget(m_list);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(m_empty);
    column->setContentsMargins(4, 40, 4, 0);
    column->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* feather = makeLabel(QStringLiteral("\u2712"), systemFont(20), t.accent, m_empty);
    feather->setAccessibleName(QStringLiteral("Vevoz logo"));
    header->addWidget(feather, 0, Qt::AlignTop);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(4);
    intro->addWidget(makeLabel(QStringLiteral("Ask Vevoz"), systemFont(15, QFont::DemiBold),
                               t.chromeText, m_empty));
    auto* blurb = makeLabel(QStringLiteral("A writing partner that knows your screenplay. Ask "
                                           "about characters, structure, or scenes. Vevoz reads "
                                           "the page you're on."),
                            systemFont(12), t.chromeMutedText, m_empty);
    blurb->setWordWrap(true);
    intro->addWidget(blurb);
    header->addLayout(intro, 1);
    column->addLayout(header);

    // Makes a full-width, left-aligned button; a caption, if given, becomes a second line of its
    // text. Starter prompts are drawn filled, recent threads without a background.
    const auto makeRowButton = [&](const QString& text, const QString& caption, bool filled) {
        auto* button = new QToolButton(m_empty);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setText(caption.isEmpty() ? text : text + QLatin1Char('\n') + caption);
        button->setStyleSheet(
            QStringLiteral("QToolButton{border:none;border-radius:8px;padding:7px 10px;"
                           "text-align:left;background:%1;color:%2;font-size:12pt;}")
                .arg(css(filled ? withAlpha(t.chromeText, 0.05) : QColor(Qt::transparent)),
                     css(t.chromeText)));
        return button;
    };
    auto* prompts = new QVBoxLayout;
    prompts->setSpacing(6);
    prompts->addWidget(makeLabel(QStringLiteral("Try asking"), systemFont(11, QFont::DemiBold),
                                 t.chromeMutedText, m_empty));
    for (const QString& prompt : starterPrompts()) {
        auto* button = makeRowButton(QStringLiteral("\u2726  ") + prompt, QString(), true);
        button->setObjectName(QStringLiteral("starterPrompt"));
        // The button's text begins with an ornament, so the bare prompt is kept beside it as a
        // property.
        button->setProperty("prompt", prompt);
        // A starter prompt is only put in the field, with the cursor at its end, so the user can
        // edit it before sending. It replaces a draft already there.
        connect(button, &QToolButton::clicked, this, [this, prompt] {
            m_input->setPlainText(prompt);
            m_input->moveCursor(QTextCursor::End);
            m_input->setFocus(Qt::OtherFocusReason);
        });
        prompts->addWidget(button);
    }
    column->addLayout(prompts);

    if (m_threads) {
        // Takes the first five threads in the store's order, leaving out the current one and those
        // without messages. With no candidates, the heading is left out too.
        std::vector<ThreadModel> recent;
        for (const ThreadModel& thread : m_threads->visibleThreads()) {
            if (thread.id == m_threads->currentThreadIDValue() || thread.messages.empty()) {
                continue;
            }
            recent.push_back(thread);
            if (recent.size() == 5) {
                break;
            }
        }
        if (!recent.empty()) {
            auto* list = new QVBoxLayout;
            list->setSpacing(6);
            list->addWidget(makeLabel(QStringLiteral("Recent conversations"),
                                      systemFont(11, QFont::DemiBold), t.chromeMutedText, m_empty));
            for (const ThreadModel& thread : recent) {
                auto* button = makeRowButton(thread.title, relativeTime(thread.updatedAt), false);
                button->setObjectName(QStringLiteral("recentThread"));
                connect(button, &QToolButton::clicked, this, [this, thread] {
                    // Opening a thread takes two steps: the thread store marks it as current, then
                    // the chat store loads its messages. The messages are the copy taken when this
                    // button was built.
                    if (m_threads) {
                        m_threads->selectThread(thread.id);
                    }
                    if (m_store) {
                        m_store->load(ChatThreads::Thread{thread.id, thread.messages});
                    }
                });
                list->addWidget(button);
            }
            column->addLayout(list);
        }
    }
    // Inserted by position, because when a thread signal leads here the stretch and the bottom
    // space are already in the layout, and the empty state belongs above them.
    m_listLayout->insertWidget(int(m_rows.size()) + (m_errorRow ? 1 : 0), m_empty);
}

// Waits for the next turn of the event loop, so the layout can take in the new rows first; until
// then the scroll bar's maximum is still the old one.
void VevozChatPanel::scrollToBottom() {
    QTimer::singleShot(0, this, [this] {
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    });
}

// Returns the message rows in display order, followed by the error row if it is shown. The stretch
// has no widget and is skipped by the null test.
std::vector<QWidget*> VevozChatPanel::rows() const {
    std::vector<QWidget*> list;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget* widget = m_listLayout->itemAt(i)->widget();
        if (widget && widget != m_empty && widget != m_bottom) {
            list.push_back(widget);
        }
    }
    return list;
}

ChatErrorRow* VevozChatPanel::errorRow() const {
    return m_errorRow;
}

QWidget* VevozChatPanel::emptyState() const {
    return m_empty;
}

// Finds the buttons by the object name that refreshEmptyState gives them, so the two must agree.
// The list is empty while the empty state is not shown, and the pointers last only until it is
// next rebuilt.
std::vector<QToolButton*> VevozChatPanel::starterButtons() const {
    std::vector<QToolButton*> list;
    if (m_empty) {
        for (QToolButton* b :
             m_empty->findChildren<QToolButton*>(QStringLiteral("starterPrompt"))) {
            list.push_back(b);
        }
    }
    return list;
}

std::vector<QToolButton*> VevozChatPanel::recentButtons() const {
    std::vector<QToolButton*> list;
    if (m_empty) {
        for (QToolButton* b : m_empty->findChildren<QToolButton*>(QStringLiteral("recentThread"))) {
            list.push_back(b);
        }
    }
    return list;
}

// The position is in the panel's coordinates. That suits geometry(), because the composer is a
// direct child of the panel.
bool VevozChatPanel::overComposer(const QPoint& position) const {
    return m_composer->geometry().contains(position);
}

// Repaints only on a real change, since a drag sends many move events with the same answer.
void VevozChatPanel::setDropTarget(bool value) {
    if (m_dropTarget != value) {
        m_dropTarget = value;
        update();
    }
}

void VevozChatPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && overComposer(event->position().toPoint())) {
        setDropTarget(true);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// Tested again at each move, because the pointer can pass from the composer to the message list
// without leaving the panel.
void VevozChatPanel::dragMoveEvent(QDragMoveEvent* event) {
    const bool over = event->mimeData()->hasUrls() && overComposer(event->position().toPoint());
    setDropTarget(over);
    if (over) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void VevozChatPanel::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTarget(false);
}

// The outline is cleared first, so it goes away even when the drop is refused.
void VevozChatPanel::dropEvent(QDropEvent* event) {
    setDropTarget(false);
    if (!overComposer(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Each dropped file is a pass of its own; the message left is the last pass's.
    for (const QUrl& url : event->mimeData()->urls()) {
        // Links that are not local files are passed over without a message. The passes still share
        // the turn's limits, as each one counts what the earlier ones added to m_pending.
        if (url.isLocalFile()) {
            addAttachments({url.toLocalFile()});
        }
    }
    event->acceptProposedAction();
}

// Draws an accent outline around the whole panel while a drag can be dropped, although only the
// composer accepts it. The two-pixel inset keeps the pen's full width inside the widget.
void VevozChatPanel::paintEvent(QPaintEvent*) {
    if (!m_dropTarget) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(theme().accent), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
}

}  // namespace vivevod
