/*
 * Shows one document in the script editor and connects it to the window around it. The constructor
 * builds the editor and listens for the open-recent broadcast; the first showEvent() then ties the
 * view to its window and loads one queued address, if there is one. load() picks a reader by the
 * file's suffix and either fills the editor or shows a message. Closing the window and the review
 * of unsaved changes both end in askToDiscard(), and actions arrive by name through
 * respondsToAction() and performAction().
 */
#include "shell/StandInDocumentView.h"

#include "editor/view/EditorCommands.h"

#include "NotificationCenter.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorHost.h"
#include "fdx/FinalDraftImporter.h"
#include "fountain/FountainImporter.h"
#include "project/FolFile.h"
#include "shell/ShellLogging.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentDocuments.h"
#include "windowing/UnsavedChangesRegistry.h"
#include "windowing/WindowCloseGuard.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// performAction() has a branch for each of these names. One added here needs a branch there too,
// or the action is accepted and does nothing.
const QStringList& editorActions() {
    static const QStringList actions = {QStringLiteral("undo:"),
                                        QStringLiteral("redo:"),
                                        QStringLiteral("cut:"),
                                        QStringLiteral("copy:"),
                                        QStringLiteral("paste:"),
                                        QStringLiteral("selectAll:"),
                                        QStringLiteral("cmInsertNote:"),
                                        QStringLiteral("cmInsertSection:"),
                                        QStringLiteral("cmInsertPageBreak:")};
    return actions;
}

}  // namespace

StandInDocumentView::StandInDocumentView(QWidget* parent)
    : QWidget(parent), m_controller(new EditorController(std::nullopt, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel;
    m_message->setAlignment(Qt::AlignCenter);
    m_message->hide();
    layout->addWidget(m_message);
    EditorHost::Inputs inputs;
    inputs.controller = m_controller;
    m_host = new EditorHost(inputs, this);
    layout->addWidget(m_host, 1);
    // The callback holds a bare `this`, so the destructor removes the observer by this id.
    m_openRecentToken = NotificationCenter::defaultCenter()
                            .addObserver(QString::fromLatin1(CommandNames::openRecent), this,
                                         [this](const Notification& n) {
                                             if (const auto url = CommandNames::openRecentURL(n)) {
                                                 handleOpenRecent(*url);
                                             }
                                         })
                            .id;
}

StandInDocumentView::~StandInDocumentView() {
    NotificationCenter::defaultCenter().removeObserver(ObserverToken{m_openRecentToken});
}

void StandInDocumentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A later show, as after hiding, must not install the window's hooks again or take another
    // address from the queue. This waits for the first show because window() gives the real
    // top-level window only once the view has been placed in it.
    if (m_shown) {
        return;
    }
    m_shown = true;
    attach(window());
    if (const std::optional<QUrl> url = PendingOpenURLs::shared().takeFirst()) {
        load(*url);
    }
    m_host->editor()->setFocus();
}

// Both hooks belong to the window and may be called after this view is gone, hence the guarded
// pointer. A destroyed view has nothing left to lose, so it lets the close or the review go on.
void StandInDocumentView::attach(QWidget* window) {
    m_window = window;
    QPointer<StandInDocumentView> self(this);
    WindowCloseGuard::install(window, [self](QWidget*) {
        return self.isNull() || self->askToDiscard() ? WindowCloseDecision::allow
                                                     : WindowCloseDecision::deferred;
    });
    UnsavedChangesRegistry::shared().registerWindow(
        window, [self](QWidget*, UnsavedChangesRegistry::Completion done) {
            done(self.isNull() || self->askToDiscard()
                     ? UnsavedChangesRegistry::ReviewResult::proceed
                     : UnsavedChangesRegistry::ReviewResult::cancel);
        });
}

// True means the content may go: at once when nothing is unsaved, otherwise only after Discard
// Changes. Cancel or closing the box gives false. exec() blocks, so both hooks have their answer
// when this returns.
bool StandInDocumentView::askToDiscard() {
    if (!m_controller->isDirty()) {
        return true;
    }
    const QString name = m_url ? m_url->fileName() : QStringLiteral("Untitled");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vivevod"),
                    QStringLiteral("“%1” has unsaved changes.").arg(name), QMessageBox::NoButton,
                    window());
    box.setInformativeText(QStringLiteral("Saving is not available in this build yet."));
    QPushButton* discard =
        box.addButton(QStringLiteral("Discard Changes"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == discard;
}

void StandInDocumentView::load(const QUrl& url) {
    m_url = url;
    const QString path = url.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    if (m_window) {
        m_window->setWindowTitle(name);
        m_window->setWindowFilePath(path);
    }
    // Lower-cased, so "Draft.FDX" is read like "draft.fdx". Only the part after the last dot
    // counts: "a.b.fol" is a project file.
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::optional<std::vector<ScriptElement>> elements;
    // Filled in by every branch, even after a successful read, and shown only when `elements`
    // stays empty.
    QString failure;
    if (suffix == QLatin1String("fol")) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            if (auto fol = FolFile::decode(file.readAll())) {
                elements = fol->current.script.elements;
            }
        }
        failure = QStringLiteral("“%1” is not a readable project file.").arg(name);
    } else if (suffix == QLatin1String("fountain")) {
        if (auto result = FountainImporter::importFile(path)) {
            elements = std::move(result->elements);
        }
        failure = QStringLiteral("“%1” could not be read.").arg(name);
    } else if (suffix == QLatin1String("fdx")) {
        if (auto result = FinalDraftImporter::importFile(path)) {
            elements = std::move(*result);
        }
        failure = QStringLiteral("“%1” is not a readable Final Draft file.").arg(name);
    } else {
        failure = QStringLiteral("PDF import is not available in this build.");
    }
    if (!elements) {
        // The log gets the suffix alone; the file's name appears only on screen.
        qCWarning(lcShell, "stand-in document view: could not read a .%s file", qPrintable(suffix));
        m_message->setText(failure);
        m_message->show();
        return;
    }
    EditorHost::Inputs inputs;
    inputs.elements = std::move(*elements);
    inputs.controller = m_controller;
    inputs.loadGeneration = m_host->lastLoadGeneration() + 1;
    m_host->applyInputs(inputs);
    // Comes after the content is in, so a freshly loaded document starts as unchanged and
    // askToDiscard() doesn't ask about it.
    m_controller->setIsDirty(false);
    m_message->hide();
    // Only a file that was read gets this far, so a failed one isn't noted as recent here. The
    // broadcast follows the change, so listeners find the new entry.
    RecentDocuments::standard().noteNewRecentDocument(url);
    CommandNames::post(CommandNames::recentsChanged);
}

void StandInDocumentView::handleOpenRecent(const QUrl& url) {
    // The active document window acts; with none active, the first document window does.
    QWidget* active = QApplication::activeWindow();
    const QList<QWidget*> windows = WindowManager::shared().documentWindows();
    const bool anyActive = windows.contains(active);
    // Each of these views hears the broadcast, and this test lets one act. With document windows A
    // and B and B active, only B's view passes; with a dialog or nothing active, only A's does, as
    // the first in the list.
    if (m_window.isNull() ||
        (anyActive ? active != m_window : (windows.isEmpty() || windows.first() != m_window))) {
        return;
    }
    // A view with neither a document nor changes takes the file itself. Otherwise its content
    // stays and the file goes to openEditor(). Without the removal, the next view to be shown
    // would take the same address from the queue and load it again.
    if (!m_url && !m_controller->isDirty()) {
        PendingOpenURLs::shared().remove(url);  // queued by whoever posted the broadcast
        load(url);
    } else {
        WindowManager::shared().openEditor(url);
    }
}

bool StandInDocumentView::respondsToAction(const QString& action) const {
    return editorActions().contains(action);
}

// Hands the action to the editor's own commands; a name outside editorActions() matches no branch
// and does nothing.
void StandInDocumentView::performAction(const QString& action, const QVariant&) {
    EditorCommands* editor = &m_host->editor()->commands();
    if (action == QLatin1String("undo:")) {
        editor->undo();
    } else if (action == QLatin1String("redo:")) {
        editor->redo();
    } else if (action == QLatin1String("cut:")) {
        editor->cut();
    } else if (action == QLatin1String("copy:")) {
        editor->copy();
    } else if (action == QLatin1String("paste:")) {
        editor->paste();
    } else if (action == QLatin1String("selectAll:")) {
        editor->selectAll();
    } else if (action == QLatin1String("cmInsertNote:")) {
        editor->cmInsertNote();
    } else if (action == QLatin1String("cmInsertSection:")) {
        editor->cmInsertSection();
    } else if (action == QLatin1String("cmInsertPageBreak:")) {
        editor->cmInsertPageBreak();
    }
}

}  // namespace vivevod
