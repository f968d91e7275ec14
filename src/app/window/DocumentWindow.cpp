/*
 * Builds the widget of one document window around a DocumentSession and keeps the two in step.
 * Menu notifications, drops, button clicks and window events flow inward to the session or the
 * shared settings. The session's signals and settings changes flow back out through
 * refreshEditor(), which feeds the editor, and refresh(), which redraws the labels and buttons.
 * The session decides whether closing or quitting needs a question; the window only asks it and
 * hands back the answer. The session is built before the editor, which borrows its controller, and
 * the editor is destroyed first.
 */
#include "window/DocumentWindow.h"

#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorHost.h"
#include "window/ContentViewHostBridge.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"
#include "windowing/UnsavedChangesRegistry.h"
#include "windowing/WindowCloseGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// The window's file choosers: modal file dialogs.
class FileDialogPanels final : public DocumentPanels {
  public:
    explicit FileDialogPanels(QWidget* parent) : m_parent(parent) {}
    std::optional<QString> chooseFileToOpen(const QStringList& extensions) override {
        const QString path =
            QFileDialog::getOpenFileName(m_parent, QString(), QString(), filter(extensions));
        // A cancelled dialog gives an empty path, which becomes nullopt so that callers can tell
        // "nothing chosen" from a file.
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    std::optional<QString> chooseSaveLocation(const QString& suggestedName,
                                              const QStringList& extensions) override {
        const QString path =
            QFileDialog::getSaveFileName(m_parent, QString(), suggestedName, filter(extensions));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }

  private:
    // Builds the dialog's name filter: {"fol", "fountain"} becomes "Documents (*.fol *.fountain)".
    // Extensions are passed without their dot. An empty list gives an empty filter, with which Qt
    // shows every file.
    static QString filter(const QStringList& extensions) {
        if (extensions.isEmpty()) {
            return QString();
        }
        QStringList patterns;
        for (const QString& e : extensions) {
            patterns << QStringLiteral("*.") + e;
        }
        return QStringLiteral("Documents (%1)").arg(patterns.join(QLatin1Char(' ')));
    }
    QWidget* m_parent;
};

// Asks the session's yes-or-no question with a modal box; the constructor installs it only when
// the caller supplied no prompts of its own.
class MessageBoxPrompts final : public DocumentPrompts {
  public:
    explicit MessageBoxPrompts(QWidget* parent) : m_parent(parent) {}
    bool confirmRevert() override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Revert to last saved version?"),
                        QStringLiteral("Revert to last saved version?"), QMessageBox::NoButton,
                        m_parent);
        box.setInformativeText(QStringLiteral("Unsaved changes will be lost."));
        QPushButton* revert = box.addButton(QStringLiteral("Revert"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        // Only a click on Revert counts as consent. Escape or closing the box acts as Cancel, the
        // one button with the reject role, and so returns false.
        return box.clickedButton() == revert;
    }

  private:
    QWidget* m_parent;
};

}  // namespace

// The notification names a window listens for, built once on first use. The constructor registers
// one observer for each and forwards it to DocumentSession::performCommand() under the same name,
// so a command missing here does not reach the session from the menu.
const QStringList& DocumentWindow::commandNames() {
    static const QStringList names = {
        QStringLiteral("vivevod.newDocument"),
        QStringLiteral("vivevod.openDocument"),
        QStringLiteral("vivevod.saveDocument"),
        QStringLiteral("vivevod.saveAsDocument"),
        QStringLiteral("vivevod.revertToSaved"),
        QStringLiteral("vivevod.openRecent"),
        QStringLiteral("vivevod.loadSample"),
        QStringLiteral("vivevod.loadBenchmark"),
        QStringLiteral("vivevod.loadRevisionDemo"),
        QStringLiteral("vivevod.importFountain"),
        QStringLiteral("vivevod.importFinalDraft"),
        QStringLiteral("vivevod.importPDF"),
        QStringLiteral("vivevod.exportPDF"),
        QStringLiteral("vivevod.generateSides"),
        QStringLiteral("vivevod.generateCueScript"),
        QStringLiteral("vivevod.exportFountain"),
        QStringLiteral("vivevod.exportFinalDraft"),
        QStringLiteral("vivevod.exportMarkdown"),
        QStringLiteral("vivevod.editTitlePage"),
        QStringLiteral("vivevod.goToPage"),
        QStringLiteral("vivevod.goToScene"),
        QStringLiteral("vivevod.toggleOutline"),
        QStringLiteral("vivevod.toggleVevoz"),
        QStringLiteral("vivevod.summonVevoz"),
        QStringLiteral("vivevod.zoomFit"),
        QStringLiteral("vivevod.zoomReset"),
        QStringLiteral("vivevod.zoomIn"),
        QStringLiteral("vivevod.zoomOut"),
    };
    return names;
}

DocumentWindow::DocumentWindow(DocumentSession::Environment environment,
                               DocumentSession::Links links, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("editor"));
    // An accepted close also deletes the window, so it must be created with new, and nobody may
    // keep a bare pointer to it past close().
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setMinimumSize(800, 600);
    resize(1200, 800);
    // Defaults for panels and prompts are filled in before the session is built, because the
    // session takes the links by value and would not see a later change. The window owns these
    // defaults; objects supplied by the caller stay the caller's.
    if (!links.panels) {
        m_panels = std::make_unique<FileDialogPanels>(this);
        links.panels = m_panels.get();
    }
    if (!links.prompts) {
        m_prompts = std::make_unique<MessageBoxPrompts>(this);
        links.prompts = m_prompts.get();
    }
    // Read before the environment is moved into the session on the next line.
    m_center = environment.center ? environment.center : &NotificationCenter::defaultCenter();
    m_session = std::make_unique<DocumentSession>(std::move(environment), links);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_errorLine = new QLabel(this);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setStyleSheet(QStringLiteral("color: red; margin: 8px;"));
    m_errorLine->setWordWrap(true);
    m_errorLine->hide();
    root->addWidget(m_errorLine);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(38);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(16, 0, 16, 0);
    m_outlineButton = new QToolButton(strip);
    m_outlineButton->setText(QStringLiteral("Outline"));
    m_outlineButton->setCheckable(true);
    m_outlineButton->setToolTip(QStringLiteral("Toggle Outline Sidebar"));
    stripLayout->addWidget(m_outlineButton);
    stripLayout->addStretch();
    m_name = new QLabel(strip);
    m_name->setObjectName(QStringLiteral("documentName"));
    QFont nameFont = m_name->font();
    nameFont.setPointSize(13);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    stripLayout->addWidget(m_name);
    m_dirtyDot = new QLabel(QStringLiteral("\u25CF"), strip);
    m_dirtyDot->setObjectName(QStringLiteral("unsavedDot"));
    m_dirtyDot->setStyleSheet(QStringLiteral("color: #3a7bd5; font-size: 6pt;"));
    stripLayout->addWidget(m_dirtyDot);
    stripLayout->addStretch();
    m_vevozButton = new QToolButton(strip);
    m_vevozButton->setText(QStringLiteral("Vevoz"));
    m_vevozButton->setCheckable(true);
    m_vevozButton->setToolTip(QStringLiteral("Toggle Vevoz AI Sidebar"));
    stripLayout->addWidget(m_vevozButton);
    root->addWidget(strip);

    // The editor starts with the controller alone. The script, zoom and scroll map settings reach
    // it through refreshEditor() at the end of the constructor.
    EditorHost::Inputs inputs;
    inputs.controller = &m_session->controller();
    m_editor = new EditorHost(inputs, this, m_center);
    // Stretch 1 gives the editor all the height that the error line, the strip and the status slot
    // leave over.
    root->addWidget(m_editor, 1);

    m_statusSlot = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(m_statusSlot);
    statusLayout->setContentsMargins(12, 4, 12, 4);
    m_statusLine = new QLabel(m_statusSlot);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLayout->addWidget(m_statusLine);
    root->addWidget(m_statusSlot);

    UserDefaults& settings = m_session->defaults();
    // Flips the stored setting and does not touch the buttons: their checked state is read back
    // from the settings in refresh(). The connections below keep copies of this lambda after the
    // constructor returns, which works because it refers to the UserDefaults object itself, and
    // the environment requires that to outlive the sessions.
    auto toggle = [&settings](const QString& key) {
        settings.setBool(key, !settings.boolForKey(key));
    };
    connect(m_outlineButton, &QToolButton::clicked, this,
            [toggle] { toggle(WindowSettings::outlineDrawerVisible); });
    connect(m_vevozButton, &QToolButton::clicked, this,
            [toggle] { toggle(WindowSettings::vevozPanelVisible); });
    auto* outlineKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_1), this);
    connect(outlineKey, &QShortcut::activated, this,
            [toggle] { toggle(WindowSettings::outlineDrawerVisible); });
    auto* vevozKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
    connect(vevozKey, &QShortcut::activated, this,
            [toggle] { toggle(WindowSettings::vevozPanelVisible); });
    connect(&settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == WindowSettings::zoom || key == WindowSettings::zoomFit ||
            key == WindowSettings::scrollmapEnabled) {
            refreshEditor();
        }
        // Runs for every key, so a panel toggled by shortcut or from another window sharing these
        // settings also updates the buttons here.
        refresh();
    });

    DocumentSession* session = m_session.get();
    connect(session, &DocumentSession::loadGenerationChanged, this, [this] { refreshEditor(); });
    // These four signals share one signature, void with no arguments, which lets a single loop
    // connect them. A signal with parameters would not fit in this list.
    for (auto signal :
         {&DocumentSession::loadErrorChanged, &DocumentSession::saveStatusChanged,
          &DocumentSession::loadedURLChanged, &DocumentSession::documentStateChanged}) {
        connect(session, signal, this, &DocumentWindow::refresh);
    }
    connect(session, &DocumentSession::bringForwardRequested, this, [this] {
        show();
        raise();
        activateWindow();
    });
    // The close waits for the next turn of the event loop, so the session method that emitted the
    // signal has returned before close() calls back into the session.
    connect(session, &DocumentSession::closeRequested, this,
            [this] { QTimer::singleShot(0, this, [this] { close(); }); });
    // The status line's "Saved 12s ago" moves on with the clock.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &DocumentWindow::refresh);
    clock->start();
    // The window is the connection's context, so one that was destroyed before the application
    // quits is no longer called.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { m_session->handleWillTerminate(); });

    // Menu commands reach the active document window only.
    for (const QString& name : commandNames()) {
        // The name is captured by value because the loop variable is gone when the notification
        // arrives. The tokens are kept so that the destructor can remove each observer; a leftover
        // one would call into a deleted window.
        m_tokens.push_back(m_center->addObserver(name, this, [this, name](const Notification& n) {
            if (!isActiveWindow()) {
                return;
            }
            QVariant object;
            // Open Recent is the one command that carries an argument: its URL is turned into a
            // file path, and a missing or non-local URL drops the command. Every other command is
            // passed an invalid QVariant.
            if (name == QLatin1String(CommandNames::openRecent)) {
                const std::optional<QUrl> url = CommandNames::openRecentURL(n);
                if (!url || !url->isLocalFile()) {
                    return;
                }
                object = url->toLocalFile();
            }
            m_session->performCommand(name, object);
        }));
    }
    // Closing asks first when there are unsaved edits; the quit review asks the same way.
    WindowCloseGuard::install(this, [this](QWidget*) {
        // The order of the two tests matters: the alert appears only when interceptClose() returns
        // askUser. After the alert, handleCloseAnswer() decides, and the close is allowed only if
        // it returns true; otherwise, as after Cancel, the guard is told the close is deferred.
        if (m_session->interceptClose() == DocumentSession::CloseDecision::closeNow ||
            m_session->handleCloseAnswer(ask(m_session->closeAlertMessage()))) {
            return WindowCloseDecision::allow;
        }
        return WindowCloseDecision::deferred;
    });
    // Translates the session's review result into the registry's own enum of the same two values.
    // The completion is called before reviewUnsavedChanges() returns.
    UnsavedChangesRegistry::shared().registerWindow(
        this, [this](QWidget*, UnsavedChangesRegistry::Completion completion) {
            reviewUnsavedChanges([completion](DocumentSession::ReviewResult result) {
                completion(result == DocumentSession::ReviewResult::proceed
                               ? UnsavedChangesRegistry::ReviewResult::proceed
                               : UnsavedChangesRegistry::ReviewResult::cancel);
            });
        });
    // The connections above report changes only, so the initial state is fetched here once.
    refreshEditor();
    refresh();
}

// The body runs before the members are destroyed, and Qt deletes child widgets only after that, in
// the base destructor. Left to Qt, the editor would therefore outlive the session and its
// controller, so it is deleted by hand. Unregistering here covers a window that is deleted without
// having been closed.
DocumentWindow::~DocumentWindow() {
    UnsavedChangesRegistry::shared().unregisterWindow(this);
    for (const ObserverToken& token : m_tokens) {
        m_center->removeObserver(token);
    }
    // The editor goes before the session's controller.
    delete m_editor;
    m_editor = nullptr;
}

// Puts a full status bar in place of the plain text line. The line is hidden, not deleted, because
// refresh() goes on writing to it. The layout reparents the bar, so the window owns it from here
// on.
void DocumentWindow::setStatusBar(QWidget* statusBar) {
    m_statusLine->hide();
    m_statusSlot->layout()->addWidget(statusBar);
}

// Hands the editor a complete set of inputs each time, built afresh from the session and the
// settings, so callers need not say what changed. A field left out here would fall back to its
// default on the next refresh.
void DocumentWindow::refreshEditor() {
    if (!m_editor) {
        return;
    }
    UserDefaults& settings = m_session->defaults();
    EditorHost::Inputs inputs;
    inputs.elements = m_session->elements();
    inputs.controller = &m_session->controller();
    inputs.zoom = settings.doubleForKey(WindowSettings::zoom);
    inputs.zoomFit = settings.boolForKey(WindowSettings::zoomFit);
    inputs.loadGeneration = m_session->loadGeneration();
    inputs.scrollMapEnabled = settings.boolForKey(WindowSettings::scrollmapEnabled);
    inputs.scrollMapAlwaysVisible = settings.boolForKey(WindowSettings::scrollmapAlwaysVisible);
    m_editor->applyInputs(inputs);
}

// Redraws everything outside the editor from the session's current state. It runs every second as
// well as on each signal, so it must stay cheap and must not change the document.
void DocumentWindow::refresh() {
    const auto& error = m_session->loadError();
    m_errorLine->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
    m_name->setText(m_session->documentName());
    m_dirtyDot->setVisible(m_session->controller().isDirty());
    setWindowTitle(m_session->windowTitle());
    UserDefaults& settings = m_session->defaults();
    // setChecked() does not emit clicked(), the signal the toggles are connected to, so following
    // the setting here cannot flip it again.
    m_outlineButton->setChecked(settings.boolForKey(WindowSettings::outlineDrawerVisible));
    m_vevozButton->setChecked(settings.boolForKey(WindowSettings::vevozPanelVisible));
    // Up to two parts, with a dot between them only when both exist: "Unsaved" alone shows as it
    // is, and with neither the line is empty.
    QStringList status;
    if (auto autosave = m_session->autosaveStatusText(QDateTime::currentDateTimeUtc())) {
        status << *autosave;
    }
    if (auto saved = m_session->saveStatus()) {
        status << *saved;
    }
    m_statusLine->setText(status.join(QStringLiteral("  \u00B7  ")));
}

// Can run more than once, for instance when the window is hidden and shown again; setUpOnAppear()
// does its one-time work only on the first call. It comes last because it may load a waiting file,
// and by then the bridge already points at this window's editor.
void DocumentWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ContentViewHostBridge::setCurrent(m_editor ? m_editor->editor() : nullptr);
    if (m_editor) {
        m_editor->editor()->setFocus();  // the writer types into the script at once
    }
    m_session->setUpOnAppear();
}

void DocumentWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event both when the window gains activation and when it loses it; the second
    // test keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        ContentViewHostBridge::setCurrent(m_editor ? m_editor->editor() : nullptr);
        m_session->becameKey();
    }
}

// Shows the save question and waits for the answer, for closing and for the quit review alike. A
// handler set in m_dialogs replaces the box entirely.
DocumentSession::AlertAnswer DocumentWindow::ask(const QString& message) {
    if (m_dialogs.askToSaveChanges) {
        return m_dialogs.askToSaveChanges(message);
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(), message, QMessageBox::NoButton, this);
    // Blocks input to this window but leaves other document windows usable. exec() runs its own
    // event loop meanwhile, so timers such as the status clock keep firing while the question is
    // open.
    box.setWindowModality(Qt::WindowModal);
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* dontSave =
        box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    dontSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        return DocumentSession::AlertAnswer::save;
    }
    if (box.clickedButton() == dontSave) {
        return DocumentSession::AlertAnswer::dontSave;
    }
    // Anything other than an explicit Save or Don't Save, Escape included, counts as Cancel, so no
    // edits are given up by dismissing the box.
    return DocumentSession::AlertAnswer::cancel;
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    // The close guard has let the close through: the window's entries go with it.
    m_session->unregisterOpenDocument();
    // Done at once rather than left to the destructor, because deletion follows the close later
    // and a quit review in between should not ask about this window.
    UnsavedChangesRegistry::shared().unregisterWindow(this);
    event->accept();
}

// Calls the completion exactly once, before returning: straight away when the session needs no
// answer, otherwise after the alert. It does not close the window itself.
void DocumentWindow::reviewUnsavedChanges(
    const std::function<void(DocumentSession::ReviewResult)>& completion) {
    if (m_session->startQuitReview() == DocumentSession::ReviewStep::proceed) {
        completion(DocumentSession::ReviewResult::proceed);
        return;
    }
    completion(m_session->handleReviewAnswer(ask(m_session->closeAlertMessage())));
}

void DocumentWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is welcome while dragging; dropEvent() sorts out which ones are local files.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void DocumentWindow::dropEvent(QDropEvent* event) {
    // Keeps local files only, in the order dropped: a web link and two files give two paths. With
    // none left, the drop is not accepted.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Opening is put off to the next loop turn so that the drop can finish first, since opening a
    // file may take time or open further windows. If the window is gone by then, nothing is
    // opened.
    QPointer<DocumentWindow> self(this);
    QTimer::singleShot(0, this, [self, paths] {
        if (self) {
            self->m_session->openDroppedFiles(paths);
        }
    });
}

}  // namespace vivevod
