/*
 * Builds the assistant's panel as a card whose header sits over a stack showing either the sign-in
 * page or the chat, and adds the popup list of threads and the quit alert. Sign-in state drives
 * the panel: setSignInState adjusts the sign-in page, then passes through setSignedIn to refresh,
 * which creates the chat panel at sign-in and deletes it at sign-out. The popup and the panel
 * share one ThreadStore and one VevozChatStore, and a thread reaches the chat through
 * loadIntoChat. The system prompt is read from the bundled resources once and offered to the chat
 * store as a function.
 */
#include "assistant/VevozPanelView.h"

#include "assistant/AssistantLogging.h"
#include "assistant/PanelStyle.h"

#include "assistant/ThreadStore.h"
#include "assistant/VevozChatPanel.h"
#include "assistant/VevozChatStore.h"
#include "editor/view/SymbolPainter.h"
#include "renderkit/widgets/ThemeStore.h"
#include "text/ScreenplayText.h"
#include "windowing/KeepKeysInside.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

// The assistant's bundled files live in this library's resources, which a static library must
// load.
static void loadAssistantResources() {
    // The static initialiser runs once, however often the function is called. The function stands
    // outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(AssistantResources);
        return true;
    }();
    (void)loaded;
}

namespace vivevod {

using namespace panelstyle;

namespace {

// The card that holds the header and the content.
class Card final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Only the rounded shape is filled, so the corners stay transparent and the card's shadow
    // follows the curve. The colour is read from the theme at each paint, so a repaint is enough
    // to pick up a new theme.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, QColor(theme().panelBackground));
    }
};

}  // namespace

// --- ThreadListPopover

ThreadListPopover::ThreadListPopover(ThreadStore& threads, VevozChatStore& chat, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_threads(&threads), m_chat(&chat) {
    setFixedWidth(280);
    const Theme& t = theme();
    setStyleSheet(QStringLiteral("ThreadListPopover{background:%1;border:1px solid %2;}")
                      .arg(css(t.panelBackground), css(t.panelBorder)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->addWidget(
        makeLabel(QStringLiteral("Threads"), systemFont(13, QFont::DemiBold), t.chromeText, this));
    header->addStretch(1);
    m_new = new QToolButton(this);
    m_new->setAutoRaise(true);
    m_new->setText(QStringLiteral("+"));
    m_new->setAccessibleName(QStringLiteral("New"));
    m_new->setToolTip(QStringLiteral("New thread"));
    connect(m_new, &QToolButton::clicked, this, &ThreadListPopover::makeNew);
    header->addWidget(m_new);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    m_body = new QWidget(this);
    // The layout installs itself on m_body; rebuild() fetches it again through m_body->layout(),
    // so the body must keep it.
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);
    // The list follows the store through these two signals, which is why makeNew, rename and
    // remove don't rebuild it themselves.
    connect(&threads, &ThreadStore::threadsChanged, this, &ThreadListPopover::rebuild);
    connect(&threads, &ThreadStore::currentThreadIDChanged, this, &ThreadListPopover::rebuild);
    // Gives no value when the dialog is cancelled, which keeps a cancelled rename apart from one
    // accepted with an empty field. It is held as a function so that rename() need not know how
    // the title is asked for.
    m_renamePrompt = [this](const QString& current) -> std::optional<QString> {
        QInputDialog dialog(this);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setWindowTitle(QStringLiteral("Rename Thread"));
        dialog.setLabelText(QStringLiteral("Rename Thread"));
        dialog.setTextValue(current);
        dialog.setOkButtonText(QStringLiteral("Save"));
        dialog.setCancelButtonText(QStringLiteral("Cancel"));
        // QInputDialog has no accessor for its line edit, so the field is looked up among its
        // children.
        if (auto* field = dialog.findChild<QLineEdit*>()) {
            field->setMinimumWidth(240);
        }
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.textValue();
    };
    // Needs m_body and its layout, so it comes after both are made.
    rebuild();
}

// Finds the rows by the object name that rebuild() gives them, so the two strings must match. The
// list is empty while "No threads yet" is showing, and its pointers last only until the next
// rebuild, which deletes the buttons.
std::vector<QToolButton*> ThreadListPopover::rows() const {
    std::vector<QToolButton*> list;
    for (QToolButton* b : m_body->findChildren<QToolButton*>(QStringLiteral("threadRow"))) {
        list.push_back(b);
    }
    return list;
}

// Throws the whole body away and makes it again from the store: either the "No threads yet" page
// with its start button, or a scrolling list with one row for each visible thread.
void ThreadListPopover::rebuild() {
    QLayout* layout = m_body->layout();
    // Deleting a layout item leaves its widget alive, so the widget is deleted first and the item
    // after it. Rows and dividers go with the widget that contains them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The start button belonged to the content just deleted. It is made again only when there are
    // no threads, so the pointer is null while rows are showing.
    m_start = nullptr;
    if (!m_threads) {
        return;
    }
    const Theme& t = theme();
    const std::vector<ThreadModel> visible = m_threads->visibleThreads();
    if (visible.empty()) {
        auto* empty = new QWidget(m_body);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(8);
        auto* label =
            makeLabel(QStringLiteral("No threads yet"), systemFont(12), t.chromeMutedText, empty);
        column->addWidget(label, 0, Qt::AlignHCenter);
        m_start = new QPushButton(QStringLiteral("Start a new thread"), empty);
        connect(m_start, &QPushButton::clicked, this, &ThreadListPopover::makeNew);
        column->addWidget(m_start, 0, Qt::AlignHCenter);
        layout->addWidget(empty);
        return;
    }
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(320);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // With no current thread the optional is empty and compares unequal to every ID, so no row
    // gets the tick.
    const std::optional<QString> current = m_threads->currentThreadIDValue();
    for (const ThreadModel& thread : visible) {
        auto* row = new QToolButton(list);
        row->setObjectName(QStringLiteral("threadRow"));
        row->setProperty("threadID", thread.id);
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const bool isCurrent = current == thread.id;
        // The title is cut to 200 pixels before the time is added on its own line, so a long title
        // cannot push the time out. Of the popup's 280 pixels the row's padding takes 12 on each
        // side, leaving 256, which keeps room for the 12-pixel tick.
        const QString title = row->fontMetrics().elidedText(thread.title, Qt::ElideRight, 200);
        row->setText(title + QLatin1Char('\n') + relativeTime(thread.updatedAt));
        row->setLayoutDirection(Qt::RightToLeft);  // the tick at the trailing edge
        if (isCurrent) {
            row->setIcon(SymbolPainter::icon(QStringLiteral("checkmark"), t.accent, 12));
        }
        row->setStyleSheet(QStringLiteral("QToolButton{text-align:left;padding:8px 12px;"
                                          "border:none;color:%1;}")
                               .arg(css(t.chromeText)));
        // The handlers run after this call has ended and `visible` is gone, so they keep a copy of
        // the ID rather than a reference to the thread.
        const QString id = thread.id;
        connect(row, &QToolButton::clicked, this, [this, id] {
            if (!m_threads || !m_chat) {
                return;
            }
            m_threads->selectThread(id);
            // The thread is looked up again by ID because the store may have changed since the row
            // was made; if it is gone, nothing is loaded, but the popup still asks to be closed.
            if (const ThreadModel* picked = m_threads->thread(id)) {
                m_threads->loadIntoChat(*picked);
            }
            emit closeRequested();
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](QPoint at) {
            QMenu menu(row);
            menu.addAction(QStringLiteral("Rename\u2026"), this, [this, id] { rename(id); });
            menu.addAction(QStringLiteral("Delete"), this, [this, id] { remove(id); });
            menu.exec(row->mapToGlobal(at));
        });
        column->addWidget(row);
        auto* divider = new QFrame(list);
        divider->setFixedHeight(1);
        QColor colour = t.divider;
        // Scales the theme's own alpha rather than replacing it: a divider of alpha 0.5 is drawn
        // here at 0.2.
        colour.setAlphaF(colour.alphaF() * 0.4f);
        divider->setStyleSheet(QStringLiteral("background:%1;").arg(css(colour)));
        column->addWidget(divider);
    }
    scroll->setWidget(list);
    layout->addWidget(scroll);
}

// The new thread takes the provider and model the chat has at this moment, then is loaded into the
// chat, and the popup asks to be closed. Both the "+" button and the start button of the empty
// page lead here.
void ThreadListPopover::makeNew() {
    if (!m_threads || !m_chat) {
        return;
    }
    const ThreadModel thread =
        m_threads->makeNewThreadModel(m_chat->providerCode(), m_chat->modelId());
    m_threads->loadIntoChat(thread);
    emit closeRequested();
}

// Asks for a title, offering the present one, and stores the answer without its outer spaces: "
// Act two " becomes "Act two". A cancelled prompt, or an answer of nothing but spaces, leaves the
// title as it was.
void ThreadListPopover::rename(const QString& id) {
    if (!m_threads || !m_renamePrompt) {
        return;
    }
    const ThreadModel* thread = m_threads->thread(id);
    if (!thread) {
        return;
    }
    // The prompt can run its own event loop, during which the store may change, so `thread` isn't
    // used after it and the renaming goes by ID.
    const std::optional<QString> answer = m_renamePrompt(thread->title);
    if (!answer) {
        return;
    }
    const QString title = answer->trimmed();
    if (!title.isEmpty()) {
        m_threads->renameThread(id, title);
    }
}

// Deletes first and then asks the store which thread is current, so that the chat shows what is
// left: that thread, or an empty chat when there is none. The popup isn't asked to close.
void ThreadListPopover::remove(const QString& id) {
    if (!m_threads || !m_chat) {
        return;
    }
    m_threads->deleteThread(id);
    if (const std::optional<ThreadModel> current = m_threads->currentThreadModel()) {
        m_threads->loadIntoChat(*current);
    } else {
        m_chat->clear();
    }
}

// --- VevozPanelView

VevozPanelView::VevozPanelView(VevozChatStore& chat, ThreadStore* threads, QObject* jumpTarget,
                               QWidget* parent)
    : QWidget(parent), m_store(&chat), m_threads(threads), m_jumpTarget(jumpTarget) {
    setObjectName(QStringLiteral("vevozPanel"));
    // Passes the function, not its result: the prompt file is read when systemPromptText is first
    // called.
    chat.setSystemPromptSource(&VevozPanelView::systemPromptText);
    const Theme& t = theme();
    auto* outer = new QVBoxLayout(this);
    // The card's shadow is drawn outside the card, in this margin; without it the shadow would be
    // cut off at the panel's edge.
    outer->setContentsMargins(10, 10, 10, 10);
    m_card = new Card(this);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    // 0.18 of 255 is 45.9, which the conversion cuts to an alpha of 45.
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 4);
    m_card->setGraphicsEffect(shadow);
    outer->addWidget(m_card);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(8);
    auto* mark = makeLabel(QStringLiteral("\u2712"), systemFont(14), t.accent, m_card);
    // The marks are pictures: a screen reader says what they stand for, not the character.
    mark->setAccessibleName(QStringLiteral("Vevoz logo"));
    header->addWidget(mark);
    auto* title =
        makeLabel(QStringLiteral("Vevoz"), systemFont(13, QFont::DemiBold), t.chromeText, m_card);
    header->addWidget(title);
    // A theme change recolours the header (the chat panel follows on its own).
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this, mark, title] {
        const Theme& now = theme();
        mark->setStyleSheet(
            QStringLiteral("color:%1;background:transparent;").arg(css(now.accent)));
        title->setStyleSheet(
            QStringLiteral("color:%1;background:transparent;").arg(css(now.chromeText)));
        // The button is created further down in the constructor; that works because the handler
        // reads the member when the signal arrives, not when it is connected.
        m_threadsButton->setIcon(
            SymbolPainter::icon(QStringLiteral("bubble.left"), now.chromeText, 14));
        update();
    });
    header->addStretch(1);
    m_threadsButton = new QToolButton(m_card);
    m_threadsButton->setAutoRaise(true);
    m_threadsButton->setIcon(SymbolPainter::icon(QStringLiteral("bubble.left"), t.chromeText, 14));
    m_threadsButton->setToolTip(QStringLiteral("Threads"));
    m_threadsButton->setAccessibleName(QStringLiteral("Threads"));
    connect(m_threadsButton, &QToolButton::clicked, this, &VevozPanelView::toggleThreadList);
    header->addWidget(m_threadsButton);
    m_deleteButton = new QToolButton(m_card);
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setText(QStringLiteral("\U0001F5D1"));
    m_deleteButton->setToolTip(QStringLiteral("Delete conversation"));
    m_deleteButton->setAccessibleName(QStringLiteral("Delete conversation"));
    connect(m_deleteButton, &QToolButton::clicked, this, &VevozPanelView::deleteConversation);
    header->addWidget(m_deleteButton);
    column->addLayout(header);
    auto* line = new QFrame(m_card);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(css(t.divider)));
    column->addWidget(line);

    auto* content = new QWidget(m_card);
    m_stack = new QStackedLayout(content);
    column->addWidget(content, 1);

    // The sign-in page goes into the stack while it is empty: the stack shows its first page at
    // once, and a page shown with its contents lays them out, although the panel may never be.
    m_gate = new QWidget(content);
    m_stack->addWidget(m_gate);
    auto* gate = new QVBoxLayout(m_gate);
    gate->setContentsMargins(20, 0, 20, 0);
    gate->setSpacing(16);
    gate->addStretch(1);
    auto* gateMark = makeLabel(QStringLiteral("\u2712"), systemFont(40), t.accent, m_gate);
    gateMark->setAccessibleName(QStringLiteral("Vevoz logo"));
    gate->addWidget(gateMark, 0, Qt::AlignHCenter);
    // The heading wraps in a narrow column rather than being cut.
    auto* heading = makeLabel(QStringLiteral("Get started with Vevoz AI"),
                              systemFont(15, QFont::DemiBold), t.chromeText, m_gate);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    heading->setContentsMargins(20, 0, 20, 0);
    gate->addWidget(heading);
    auto* explain = makeLabel(QStringLiteral("To use Vevoz, please sign in with your Vivevod "
                                             "account."),
                              systemFont(12), t.chromeMutedText, m_gate);
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignCenter);
    explain->setContentsMargins(20, 0, 20, 0);
    gate->addWidget(explain);
    m_login = new QPushButton(QStringLiteral("Log in to Vivevod  \u2192"), m_gate);
    m_login->setAccessibleName(QStringLiteral("Log in to Vivevod"));
    m_login->setCursor(Qt::PointingHandCursor);
    m_login->setFont(systemFont(13, QFont::DemiBold));
    m_login->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:15px;"
                                          "padding:8px 14px;background:%1;color:%2;}")
                               .arg(css(t.accent), css(t.paperBackground)));
    // The click only passes the request on, and does nothing while no sign-in function is set. The
    // page changes when setSignInState reports the progress.
    connect(m_login, &QPushButton::clicked, this, [this] {
        if (m_signIn) {
            m_signIn();
        }
    });
    gate->addWidget(m_login, 0, Qt::AlignHCenter);
    m_signInStatus = makeLabel(QString(), systemFont(12), t.chromeMutedText, m_gate);
    m_signInStatus->setObjectName(QStringLiteral("signInStatus"));
    // The label also shows the message of a failed sign-in; as plain text, any markup in it
    // appears literally instead of being rendered.
    m_signInStatus->setTextFormat(Qt::PlainText);
    m_signInStatus->setWordWrap(true);
    m_signInStatus->setAlignment(Qt::AlignCenter);
    m_signInStatus->setContentsMargins(20, 0, 20, 0);
    m_signInStatus->hide();
    gate->addWidget(m_signInStatus);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_gate);
    m_cancel->setObjectName(QStringLiteral("cancelSignIn"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_cancelSignIn) {
            m_cancelSignIn();
        }
    });
    gate->addWidget(m_cancel, 0, Qt::AlignHCenter);
    gate->addStretch(1);
    // The arrow keys walk the gate's buttons and stop at its edge, as in any group of buttons;
    // the Tab key and F6 leave it.
    auto* gateButtons = new QButtonGroup(m_gate);
    // The group is there for moving between the buttons, not for choosing one of them, so neither
    // is to be held as checked.
    gateButtons->setExclusive(false);
    gateButtons->addButton(m_login);
    gateButtons->addButton(m_cancel);

    // True only when Delete was clicked. The clicked button is compared by pointer because exec()
    // gives no meaningful standard value for buttons added by hand; Cancel, Escape and closing the
    // box all count as no.
    m_confirm = [this] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete this conversation?"),
                        QStringLiteral("Delete this conversation?"), QMessageBox::NoButton, this);
        box.setInformativeText(
            QStringLiteral("This conversation will be permanently deleted. You can't undo this."));
        QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == remove;
    };
    // Brings the buttons and the stack into line with the initial state. setSignedIn could not do
    // this, as it returns early when the value is unchanged.
    refresh();
}

// Sets out the sign-in page for the given state, then switches pages if needed. While signing in,
// the login button is hidden and "Signing in…" shows; after an error, the button is back with the
// error's message under it; otherwise the status is emptied and hidden.
void VevozPanelView::setSignInState(const AuthState& state) {
    // The login button with the keys gives way to Cancel while the sign-in waits and comes back
    // when it fails: the keys stay in the gate.
    const KeepKeysInside keys(m_gate);
    const bool underWay = state.isSigningIn();
    const bool failed = state.kind == AuthState::Case::error;
    m_login->setVisible(!underWay);
    m_signInStatus->setText(underWay ? QStringLiteral("Signing in\u2026")
                            : failed ? state.message()
                                     : QString());
    m_signInStatus->setVisible(underWay || failed);
    // Tied to this one kind of state, whereas the login button and the status text follow
    // isSigningIn().
    m_cancel->setVisible(state.kind == AuthState::Case::authFlowStarted);
    setSignedIn(state.isSignedIn());
}

// Only a real change gets through, so the same state reported twice causes no second refresh.
void VevozPanelView::setSignedIn(bool signedIn) {
    if (signedIn != m_signedIn) {
        m_signedIn = signedIn;
        refresh();
    }
}

// Makes the widgets match m_signedIn. The chat panel exists only while signed in, and is created
// here on demand; a call that finds everything in place creates and deletes nothing.
void VevozPanelView::refresh() {
    // Without a thread store there is nothing to list, so this button stays hidden even when
    // signed in, while the delete button depends on the sign-in alone.
    m_threadsButton->setVisible(m_signedIn && m_threads);
    m_deleteButton->setVisible(m_signedIn);
    if (m_signedIn && !m_chat && m_store) {
        // The gate's parent is the content widget that carries the stack, so the chat panel
        // becomes a sibling of the sign-in page.
        m_chat = new VevozChatPanel(*m_store, m_threads, m_jumpTarget, m_gate->parentWidget());
        m_stack->addWidget(m_chat);
        // Giving the panel the focus now puts the cursor in the chat's input. The proxy points
        // into the chat panel, so it is cleared before that panel is deleted below.
        setFocusProxy(m_chat->input());
    } else if (!m_signedIn && m_chat) {
        // The panel's own state (draft, pending files) starts afresh at the next sign-in.
        setFocusProxy(nullptr);
        delete m_chat;
        m_chat = nullptr;
    }
    // Goes by the chat panel's existence, not by m_signedIn: signed in but without a chat store,
    // the sign-in page stays in front.
    m_stack->setCurrentWidget(m_chat ? static_cast<QWidget*>(m_chat) : m_gate);
}

// Closes the list if it is open; otherwise makes a new one, so each opening starts from the
// store's present threads.
void VevozPanelView::toggleThreadList() {
    if (m_popover) {
        m_popover->close();
        m_popover->deleteLater();
        return;
    }
    if (!m_threads || !m_store) {
        return;
    }
    auto* popover = new ThreadListPopover(*m_threads, *m_store, this);
    // The popup deletes itself when closed, by a click outside it as well as by closeRequested.
    // The test at the top of this method therefore relies on m_popover turning null with it.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    connect(popover, &ThreadListPopover::closeRequested, popover, &QWidget::close);
    m_popover = popover;
    // The popup's width and height must be settled before it is placed, since its right edge is
    // lined up with the button's.
    popover->adjustSize();
    const QPoint below =
        m_threadsButton->mapToGlobal(QPoint(m_threadsButton->width(), m_threadsButton->height()));
    // With the button's bottom right corner at (900, 60) and a popup 280 wide, the popup's top
    // left corner lands at (620, 64), a gap of 4 below the button.
    popover->move(below.x() - popover->width(), below.y() + 4);
    popover->show();
}

// An empty conversation is deleted without asking. One with messages needs a yes from m_confirm,
// and if no such function is set the deletion is refused.
void VevozPanelView::deleteConversation() {
    if (!m_store) {
        return;
    }
    if (!m_store->messages().empty() && !(m_confirm && m_confirm())) {
        return;
    }
    m_store->deleteCurrentThread();
}

// Blocks until the alert is answered and returns whether to quit. It is made without a parent, so
// it doesn't depend on a panel or window.
bool VevozPanelView::quitConfirmation() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vivevod"),
                    QStringLiteral("Are you sure you want to quit Vivevod?"));
    box.setObjectName(QStringLiteral("quitConfirmation"));
    // The application's own icon; the desktop entry's when the process has none set.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("x-office-document"));
    }
    // If neither source gives an icon, the box keeps the warning symbol it was created with.
    if (!icon.isNull()) {
        box.setIconPixmap(icon.pixmap(64, 64));
    }
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return quits, as the default button, and Escape cancels.
    box.setDefaultButton(quit);
    box.setEscapeButton(cancel);
    box.exec();
    // Only "Quit" quits; Cancel, Escape or closing the alert keep the application running.
    return box.clickedButton() == quit;
}

// Loads the text on the first call and keeps it for the life of the process. A failed load is kept
// too, so later calls return the empty string without trying the file again.
QString VevozPanelView::systemPromptText() {
    static const QString text = loadSystemPromptText();
    return text;
}

// Returns the text only if the file opens, reads without error and is valid UTF-8 throughout;
// otherwise it logs one critical line and returns an empty string. A partly read or damaged prompt
// is never returned.
QString VevozPanelView::loadSystemPromptText(const QString& path) {
    loadAssistantResources();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Stateless, because the whole file is decoded in one call: a character cut off at the end
        // counts as an error instead of being held back for a next piece.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a proxy that does its work when converted, so the QString type matters
        // here: the conversion must have happened before hasError() is asked.
        const QString text = decoder.decode(bytes);
        // readAll() has no way to report a failure and may return just the part it got, so the
        // file's error state is checked separately.
        if (file.error() == QFileDevice::NoError && !decoder.hasError()) {
            qCInfo(lcVevozSystem, "loaded system prompt (%lld chars)",
                   static_cast<long long>(text::graphemeCount(text)));
            return text;
        }
    }
    // A failed open, a read error and invalid UTF-8 all end here with the same message.
    qCCritical(lcVevozSystem,
               "system_prompt.txt missing from bundle \u2014 Vevoz will fall back to "
               "server-embedded prompt");
    return QString();
}

// Deliberately empty: the card paints the background, and the margin around it shows what lies
// behind the panel.
void VevozPanelView::paintEvent(QPaintEvent*) {}

}  // namespace vivevod
