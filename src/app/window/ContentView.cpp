#include "window/ContentView.h"

#include "documents/SaveStatusPopover.h"
#include "editor/chrome/DocumentTotalsPopover.h"
#include "editor/chrome/EditorHost.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/EditorViewSetup.h"
#include "editor/view/NavigationMenuState.h"
#include "editor/view/RevisionPalette.h"
#include "editor/view/SymbolPainter.h"
#include "find/FindBarView.h"
#include "find/FindCoordinator.h"
#include "find/WindowFindTools.h"
#include "outline/BeatBoardView.h"
#include "outline/ResizeHandle.h"
#include "outline/SidebarView.h"
#include "pagination/LivePaginator.h"
#include "pagination/PDFExportSheet.h"
#include "pagination/PDFImportModel.h"
#include "pagination/PDFImportProgressSheet.h"
#include "pagination/PDFPrinting.h"
#include "platform/UserDefaults.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "window/ContentViewHostBridge.h"
#include "window/FocusMenuContents.h"
#include "window/ThemeTintOverlay.h"
#include "window/WindowKeys.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"
#include "windowing/DefaultButton.h"
#include "windowing/KeepKeysInside.h"
#include "windowing/UnsavedChangesRegistry.h"
#include "windowing/WindowCloseGuard.h"
#include "windowing/WindowEvents.h"
#include "windowing/WindowManager.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include <utility>

namespace vivevod {

namespace {

// The title strip with the window's buttons reads as a toolbar to a screen reader.
QAccessibleInterface* toolbarAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object && object->isWidgetType() &&
        object->objectName() == QLatin1String("titleStrip")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolBar);
    }
    return nullptr;
}

void installToolbarRole() {
    static const bool installed = [] {
        QAccessible::installFactory(toolbarAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

Q_LOGGING_CATEGORY(lcContentView, "ziri.roredodaz.vivevod.window.contentview", QtWarningMsg)

// The window's file choosers: modal file dialogs. They open in the document's folder (an
// untitled import's: the imported file's), else in the folder last chosen in this window, else
// in the writer's documents folder, never in the process's working folder.
class FileDialogPanels final : public DocumentPanels {
  public:
    explicit FileDialogPanels(QWidget* parent) : m_parent(parent) {}
    void setDocumentPath(std::function<std::optional<QString>()> documentPath) {
        m_documentPath = std::move(documentPath);
    }
    std::optional<QString> chooseFileToOpen(const QStringList& extensions) override {
        const QString path =
            QFileDialog::getOpenFileName(m_parent, QString(), startFolder(), filter(extensions));
        return remember(path);
    }
    std::optional<QString> chooseSaveLocation(const QString& suggestedName,
                                              const QStringList& extensions) override {
        QFileDialog chooser(m_parent, saveTitle(extensions), startFolder(), filter(extensions));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension takes the format's, so the file opens again (and
        // the replace question is asked for the name that is written).
        chooser.setDefaultSuffix(extensions.value(0));
        chooser.selectFile(suggestedName);
        if (chooser.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return remember(chooser.selectedFiles().value(0));
    }

    // A project file is saved as; anything else is an export, named by its format.
    static QString saveTitle(const QStringList& extensions) {
        const QString extension = extensions.value(0);
        if (extension.isEmpty() || extension == QLatin1String("fol")) {
            return QStringLiteral("Save As");
        }
        static const QHash<QString, QString> formats = {
            {QStringLiteral("pdf"), QStringLiteral("PDF")},
            {QStringLiteral("fountain"), QStringLiteral("Fountain")},
            {QStringLiteral("fdx"), QStringLiteral("Final Draft")},
            {QStringLiteral("md"), QStringLiteral("Markdown")},
        };
        return QStringLiteral("Export ") + formats.value(extension, extension.toUpper());
    }

  private:
    QString startFolder() const {
        if (m_documentPath) {
            if (const std::optional<QString> document = m_documentPath()) {
                return QFileInfo(*document).absolutePath();
            }
        }
        if (!m_lastFolder.isEmpty()) {
            return m_lastFolder;
        }
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    std::optional<QString> remember(const QString& path) {
        if (path.isEmpty()) {
            return std::nullopt;
        }
        m_lastFolder = QFileInfo(path).absolutePath();
        return path;
    }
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
    std::function<std::optional<QString>()> m_documentPath;
    QString m_lastFolder;
};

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
        return box.clickedButton() == revert;
    }

  private:
    QWidget* m_parent;
};

// The importer's phase names, as the progress sheet takes them.
std::optional<PDFImportProgress> sheetProgress(
    const std::optional<PdfScreenplayImport::Progress>& progress) {
    if (!progress) {
        return std::nullopt;
    }
    PDFImportProgress out;
    if (progress->phase == QLatin1String("analyzing")) {
        out.phase = PDFImportProgress::Phase::analyzing;
    } else if (progress->phase == QLatin1String("classifying")) {
        out.phase = PDFImportProgress::Phase::classifying;
    } else if (progress->phase == QLatin1String("finalizing")) {
        out.phase = PDFImportProgress::Phase::finalizing;
    } else {
        out.phase = PDFImportProgress::Phase::extractingText;
    }
    out.fractionCompleted = progress->fractionCompleted;
    out.currentPage = progress->currentPage;
    out.pageCount = progress->pageCount;
    return out;
}

// The editing actions the editor answers, by name.
const QStringList& standardEditActions() {
    static const QStringList actions = {
        QString::fromLatin1(ActionNames::undo),  QString::fromLatin1(ActionNames::redo),
        QString::fromLatin1(ActionNames::cut),   QString::fromLatin1(ActionNames::copy),
        QString::fromLatin1(ActionNames::paste), QString::fromLatin1(ActionNames::selectAll),
    };
    return actions;
}

// The editor's zoom, fit and scroll map as the session's user defaults hold them.
EditorHost::Inputs editorInputs(DocumentSession& session) {
    UserDefaults& settings = session.defaults();
    EditorHost::Inputs inputs;
    inputs.controller = &session.controller();
    inputs.zoom = settings.doubleForKey(WindowSettings::zoom);
    inputs.zoomFit = settings.boolForKey(WindowSettings::zoomFit);
    inputs.scrollMapEnabled = settings.boolForKey(WindowSettings::scrollmapEnabled);
    inputs.scrollMapAlwaysVisible = settings.boolForKey(WindowSettings::scrollmapAlwaysVisible);
    return inputs;
}

// A toolbar toggle's look: its symbol at 14 points, in the accent colour while its feature is
// on and in the muted chrome colour while off (the icon is remade only when that changes).
void applyToggleLook(QToolButton* button, const QString& symbol, bool on) {
    const Theme& theme = ThemeStore::shared().current();
    const QColor tint = on ? QColor(theme.accent) : QColor(theme.chromeMutedText);
    const QString iconKey = symbol + tint.name(QColor::HexArgb);
    if (button->property("iconKey").toString() != iconKey) {
        button->setProperty("iconKey", iconKey);
        button->setIcon(SymbolPainter::icon(symbol, tint, 14));
    }
}

// The toolbar's toggles: plain buttons of 28 points without focus or bezel (the symbol's colour
// shows whether they are on), with the pointing hand while the pointer is over them.
void setUpToggle(QToolButton* button) {
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(28, 28);
}

// A side column's width in whole pixels, as its setting holds it (the default for a width
// that is not a positive number).
int columnWidth(UserDefaults& settings, const QString& key) {
    const double width = settings.doubleForKey(key);
    return int(std::lround(std::isfinite(width) && width > 0 ? width : 296));
}

}  // namespace

// A sheet of the window: a window-modal dialog around the content of another area. Escape and
// the window's close button ask the content to cancel (`onDismissRequest`); only the owner
// removes the sheet (dismiss()), once the content's work has ended.
class ContentView::Sheet final : public QDialog {
  public:
    Sheet(QWidget* parent, QWidget* content, std::function<void()> onDismissRequest)
        : QDialog(parent), m_onDismissRequest(std::move(onDismissRequest)) {
        setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
    void reject() override {
        if (m_dismissing) {
            QDialog::reject();
        } else if (m_onDismissRequest) {
            m_onDismissRequest();
        }
    }
    // Removes the sheet; its window gets the keys back.
    void dismiss() {
        if (m_dismissing) {
            return;
        }
        m_dismissing = true;
        hide();
        deleteLater();
        if (auto* view = qobject_cast<ContentView*>(parentWidget())) {
            view->restoreFocus();
        }
    }

  private:
    std::function<void()> m_onDismissRequest;
    bool m_dismissing = false;
};

const QStringList& ContentView::commandNames() {
    static const QStringList names = {
        QString::fromLatin1(CommandNames::newDocument),
        QString::fromLatin1(CommandNames::openDocument),
        QString::fromLatin1(CommandNames::saveDocument),
        QString::fromLatin1(CommandNames::saveAsDocument),
        QString::fromLatin1(CommandNames::revertToSaved),
        QString::fromLatin1(CommandNames::openRecent),
        QString::fromLatin1(CommandNames::loadSample),
        QString::fromLatin1(CommandNames::loadBenchmark),
        QString::fromLatin1(CommandNames::loadRevisionDemo),
        QString::fromLatin1(CommandNames::importFountain),
        QString::fromLatin1(CommandNames::importFinalDraft),
        QString::fromLatin1(CommandNames::importPDF),
        QString::fromLatin1(CommandNames::exportPDF),
        QString::fromLatin1(CommandNames::printDocument),
        QString::fromLatin1(CommandNames::generateSides),
        QString::fromLatin1(CommandNames::generateCueScript),
        QString::fromLatin1(CommandNames::exportFountain),
        QString::fromLatin1(CommandNames::exportFinalDraft),
        QString::fromLatin1(CommandNames::exportMarkdown),
        QString::fromLatin1(CommandNames::editTitlePage),
        QString::fromLatin1(CommandNames::goToPage),
        QString::fromLatin1(CommandNames::goToScene),
        QString::fromLatin1(CommandNames::toggleOutline),
        QString::fromLatin1(CommandNames::toggleVevoz),
        QString::fromLatin1(CommandNames::summonVevoz),
        QString::fromLatin1(CommandNames::zoomFit),
        QString::fromLatin1(CommandNames::zoomReset),
        QString::fromLatin1(CommandNames::zoomIn),
        QString::fromLatin1(CommandNames::zoomOut),
    };
    return names;
}

ContentView::ContentView(DocumentSession::Environment environment, DocumentSession::Links links,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("editor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setMinimumSize(800, 600);
    resize(1200, 800);
    if (!links.panels) {
        m_panels = std::make_unique<FileDialogPanels>(this);
        links.panels = m_panels.get();
    }
    if (!links.prompts) {
        m_prompts = std::make_unique<MessageBoxPrompts>(this);
        links.prompts = m_prompts.get();
    }
    m_session = std::make_unique<DocumentSession>(std::move(environment), links);
    if (m_panels) {
        static_cast<FileDialogPanels*>(m_panels.get())->setDocumentPath([this] {
            return documentPath();
        });
    }

    // The theme's tint behind everything the window holds.
    new ThemeTintOverlay(this);
    buildLayout();
    bindToolbar();
    bindStatusBar();
    bindSettings();
    bindSession();
    bindCommands();
    refreshEditor();
    refreshSidebar();
    refreshBeatBoard();
    refresh();
    bindHostWindow(window());
}

// ---- layout: the widgets and where they sit, nothing bound yet

void ContentView::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_errorLine = new QLabel(this);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setWordWrap(true);
    m_errorLine->hide();
    root->addWidget(m_errorLine);
    root->addWidget(buildTitleStrip());

    // The middle row: the sidebar column with its resize handle, then the editor.
    auto* middle = new QHBoxLayout;
    m_middle = middle;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    m_sidebarColumn = new QWidget(this);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    auto* column = new QHBoxLayout(m_sidebarColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_sidebar = new SidebarView(&m_session->controller(), m_sidebarColumn);
    column->addWidget(m_sidebar, 1);
    UserDefaults& columnSettings = m_session->defaults();
    m_sidebarHandle = new ResizeHandle(
        ResizeHandle::HorizontalEdge::trailing,
        [&columnSettings] {
            return columnSettings.doubleForKey(WindowSettings::outlineColumnWidth);
        },
        [&columnSettings](double width) {
            columnSettings.setDouble(WindowSettings::outlineColumnWidth, width);
        },
        this);
    middle->addWidget(m_sidebarColumn);
    middle->addWidget(m_sidebarHandle);
    // The editor starts at the saved zoom (or fit), so that nothing sizes it by another one
    // before the window's first refresh.
    m_editor = new EditorHost(m_session->document(), editorInputs(*m_session), this);
    m_editor->editorParts().collaborators->perf = m_session->links().perf;
    m_editor->editorParts().collaborators->writingSession = m_session->links().writingSession;
    middle->addWidget(m_editor, 1);
    root->addLayout(middle, 1);
    // Page breaks and page-number pills follow the text as it changes.
    m_paginator = LivePaginator::attach(m_session->document());
    m_findTools = new WindowFindTools(*this, *m_editor, m_session->controller());
    buildToolbarButtons();

    m_statusSlot = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(m_statusSlot);
    statusLayout->setContentsMargins(12, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_statusLine = new QLabel(m_statusSlot);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLayout->addWidget(m_statusLine);
    root->addWidget(m_statusSlot);
    m_statusBar = new StatusBarView(&m_session->controller(), nullptr);
    setStatusBar(m_statusBar);
    applyThemeColors();
}

// The title strip: the outline toggle, the document's name with the unsaved dot, and the
// Vevoz toggle; the toolbar buttons join it once the editor is there.
QWidget* ContentView::buildTitleStrip() {
    // The role is given when the strip's accessible interface is made, which may be as soon as
    // anything about the strip changes.
    installToolbarRole();
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("titleStrip"));
    m_strip->setAccessibleName(QStringLiteral("Toolbar"));
    m_strip->setFixedHeight(38);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(16, 0, 16, 0);
    m_outlineButton = new QToolButton(m_strip);
    m_outlineButton->setObjectName(QStringLiteral("outlineButton"));
    m_outlineButton->setText(QStringLiteral("Outline"));
    m_outlineButton->setCheckable(true);
    setUpToggle(m_outlineButton);
    m_outlineButton->setToolTip(QStringLiteral("Toggle Outline Sidebar"));
    m_stripLayout->addWidget(m_outlineButton);
    m_stripLayout->addStretch();
    m_name = new QLabel(m_strip);
    m_name->setObjectName(QStringLiteral("documentName"));
    QFont nameFont = m_name->font();
    nameFont.setPointSize(13);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    m_stripLayout->addWidget(m_name);
    m_dirtyDot = new QLabel(QStringLiteral("\u25CF"), m_strip);
    m_dirtyDot->setObjectName(QStringLiteral("unsavedDot"));
    m_dirtyDot->setAccessibleName(QStringLiteral("Unsaved changes"));
    m_stripLayout->addWidget(m_dirtyDot);
    m_stripLayout->addStretch();
    m_vevozButton = new QToolButton(m_strip);
    m_vevozButton->setObjectName(QStringLiteral("vevozButton"));
    m_vevozButton->setText(QStringLiteral("Vevoz"));
    m_vevozButton->setCheckable(true);
    setUpToggle(m_vevozButton);
    m_vevozButton->setToolTip(QStringLiteral("Toggle Vevoz AI Sidebar"));
    m_stripLayout->addWidget(m_vevozButton);
    return m_strip;
}

// The find button, the beat board toggle, and the revision and focus menus, between the
// name's trailing stretch and the Vevoz toggle.
void ContentView::buildToolbarButtons() {
    m_findButton = m_findTools->makeFindButton(m_strip);
    m_findButton->setText(QStringLiteral("Find"));
    setUpToggle(m_findButton);
    m_stripLayout->insertWidget(m_stripLayout->count() - 1, m_findButton);
    m_boardButton = new QToolButton(m_strip);
    m_boardButton->setObjectName(QStringLiteral("beatBoardButton"));
    m_boardButton->setCheckable(true);
    setUpToggle(m_boardButton);
    m_boardButton->setToolTip(QStringLiteral("Toggle Beat Board"));
    m_boardButton->setAccessibleName(QStringLiteral("Beat Board"));
    m_boardButton->setAccessibleDescription(m_boardButton->toolTip());
    m_stripLayout->insertWidget(m_stripLayout->count() - 2, m_boardButton);
    // The menu buttons show their symbol only, without the menu arrow.
    const QString menuButtonStyle =
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }");
    m_revisionButton = new QToolButton(m_strip);
    m_revisionButton->setObjectName(QStringLiteral("revisionMenuButton"));
    m_revisionButton->setAccessibleName(QStringLiteral("Revision Mode"));
    m_revisionButton->setFocusPolicy(Qt::NoFocus);
    m_revisionButton->setAutoRaise(true);
    m_revisionButton->setCursor(Qt::PointingHandCursor);
    m_revisionButton->setPopupMode(QToolButton::InstantPopup);
    m_revisionButton->setStyleSheet(menuButtonStyle);
    auto* revisionMenu = new QMenu(m_revisionButton);
    m_revisionNone = revisionMenu->addAction(QStringLiteral("None"));
    revisionMenu->addSeparator();
    for (const RevisionGeneration& generation : RevisionPalette::generations()) {
        QAction* item = revisionMenu->addAction(RevisionPalette::displayName(generation));
        item->setData(qint64(generation.level));
        m_revisionItems.push_back(item);
    }
    m_revisionButton->setMenu(revisionMenu);
    m_stripLayout->insertWidget(m_stripLayout->indexOf(m_boardButton) + 1, m_revisionButton);
    m_focusButton = new QToolButton(m_strip);
    m_focusButton->setObjectName(QStringLiteral("focusMenuButton"));
    m_focusButton->setAccessibleName(QStringLiteral("Focus Mode"));
    m_focusButton->setFocusPolicy(Qt::NoFocus);
    m_focusButton->setAutoRaise(true);
    m_focusButton->setCursor(Qt::PointingHandCursor);
    m_focusButton->setPopupMode(QToolButton::InstantPopup);
    m_focusButton->setStyleSheet(menuButtonStyle);
    auto* focusMenu = new QMenu(m_focusButton);
    new FocusMenuContents(focusMenu, m_session->defaults());
    m_focusButton->setMenu(focusMenu);
    m_stripLayout->insertWidget(m_stripLayout->indexOf(m_revisionButton) + 1, m_focusButton);
}

// The colours the window's own labels take from the current theme.
void ContentView::applyThemeColors() {
    const Theme& theme = ThemeStore::shared().current();
    m_errorLine->setStyleSheet(QStringLiteral("color: %1; margin: 8px;")
                                   .arg(QColor(theme.statusError).name(QColor::HexArgb)));
    m_dirtyDot->setStyleSheet(QStringLiteral("color: %1; font-size: 6pt;")
                                  .arg(QColor(theme.accent).name(QColor::HexArgb)));
}

// ---- bindings

// The toolbar's toggles and menus act on the settings and this window's editing model.
void ContentView::bindToolbar() {
    UserDefaults& settings = m_session->defaults();
    auto toggle = [&settings](const QString& key) {
        settings.setBool(key, !settings.boolForKey(key));
    };
    connect(m_outlineButton, &QToolButton::clicked, this,
            [toggle] { toggle(WindowSettings::outlineDrawerVisible); });
    connect(m_vevozButton, &QToolButton::clicked, this,
            [toggle] { toggle(WindowSettings::vevozPanelVisible); });
    connect(m_boardButton, &QToolButton::clicked, this,
            [toggle] { toggle(WindowSettings::cardsModeVisible); });
    // The outline's key is the View menu's Toggle Outline; Ctrl with a digit formats the
    // paragraph.
    auto* vevozKey = new QShortcut(WindowKeys::vevozPanel(), this);
    vevozKey->setObjectName(QStringLiteral("vevozPanelKey"));
    connect(vevozKey, &QShortcut::activated, this,
            [toggle] { toggle(WindowSettings::vevozPanelVisible); });
    for (const bool forward : {true, false}) {
        auto* paneKey =
            new QShortcut(forward ? WindowKeys::nextPane() : WindowKeys::previousPane(), this);
        paneKey->setObjectName(forward ? QStringLiteral("nextPaneKey")
                                       : QStringLiteral("previousPaneKey"));
        connect(paneKey, &QShortcut::activated, this, [this, forward] { focusNextPane(forward); });
    }

    connect(m_revisionNone, &QAction::triggered, this,
            [this] { RevisionMode::shared().setEnabled(&m_session->controller(), false); });
    const auto& generations = RevisionPalette::generations();
    for (std::size_t i = 0; i < m_revisionItems.size(); ++i) {
        const RevisionGeneration generation = generations[i];
        connect(m_revisionItems[i], &QAction::triggered, this, [this, generation] {
            EditorController& controller = m_session->controller();
            RevisionMode::shared().setEnabled(&controller, true);
            RevisionMode::shared().setCurrentGeneration(&controller, generation);
        });
    }
    connect(m_revisionButton->menu(), &QMenu::aboutToShow, this,
            &ContentView::refreshRevisionControl);
    // The find button's colour follows the find bar.
    connect(&m_findTools->coordinator(), &FindCoordinator::changed, this,
            &ContentView::refreshFindButton);
    for (auto signal : {&EditorController::revisionEnabledChanged,
                        &EditorController::currentRevisionGenerationChanged}) {
        connect(&m_session->controller(), signal, this, &ContentView::refreshRevisionControl);
    }
}

// The status bar: the find bar's match position, the zoom, the sync questions and the save
// history popover.
void ContentView::bindStatusBar() {
    UserDefaults& settings = m_session->defaults();
    // The match position of the find bar ("Match 2 of 3").
    m_statusBar->setFindSource(&m_findTools->coordinator());
    connect(m_statusBar, &StatusBarView::zoomChanged, this, [&settings](double zoom) {
        settings.setBool(WindowSettings::zoomFit, false);
        settings.setDouble(WindowSettings::zoom, zoom);
    });
    connect(m_statusBar, &StatusBarView::zoomFitChanged, this,
            [&settings](bool fit) { settings.setBool(WindowSettings::zoomFit, fit); });
    // The settings button opens the application's settings window.
    connect(m_statusBar, &StatusBarView::settingsRequested, this,
            [] { CommandNames::post(CommandNames::showSettings); });
    DocumentSession* session = m_session.get();
    m_statusBar->setSyncQuestions([session] { return session->hasUnsyncedLocalChanges(); },
                                  [session] { return session->wrongEnvironment(); });
    m_statusBar->setSaveHistoryPopover([session] {
        return new SaveStatusPopover(
            session->loadedURL(), [session] { return session->liveProjectData(); },
            [session](const QString&) { session->reloadFromDisk(); });
    });
}

// The settings and the theme: the editor's view settings, the zoom, the sidebar and the cards
// mode follow them.
void ContentView::bindSettings() {
    UserDefaults& settings = m_session->defaults();
    m_editor->setTypewriterScrollingSource(
        [this] { return m_editor->editorParts().setup->settings().typewriterScrolling; });
    applyEditorSettings();
    connect(&settings, &UserDefaults::changed, this, [this](const QString& key) {
        if (key.startsWith(QLatin1String("vivevod."))) {
            applyEditorSettings();
        }
        if (key == WindowSettings::zoom || key == WindowSettings::zoomFit ||
            key == WindowSettings::scrollmapEnabled ||
            key == WindowSettings::scrollmapAlwaysVisible) {
            refreshEditor();
        }
        if (key == WindowSettings::outlineDrawerVisible ||
            key == WindowSettings::outlineColumnWidth) {
            refreshSidebar();
        }
        if (key == WindowSettings::cardsModeVisible) {
            refreshBeatBoard();
        }
        refresh();
    });
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            &ContentView::applyThemeColors);
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, &ContentView::refresh);
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            &ContentView::refreshRevisionControl);
    refreshRevisionControl();
}

// The session's state and requests: the window shows the one and carries out the other.
void ContentView::bindSession() {
    DocumentSession* session = m_session.get();
    connect(session, &DocumentSession::sheetRequested, m_findTools, &WindowFindTools::showSheet);
    // The revision demonstration's marks show in their generations' colours.
    connect(session, &DocumentSession::revisionDemoMarked, this, [this] {
        if (const EditorViewParts editor = m_editor ? m_editor->editorParts() : EditorViewParts{}) {
            if (EditorDecorationHooks* hooks = editor.collaborators->decorations) {
                hooks->applyRevisionDecorations(
                    TextRange{0, editor.document->textStorage().length()});
            }
        }
    });
    connect(session, &DocumentSession::loadGenerationChanged, this, [this] { refreshEditor(); });
    for (auto signal : {&DocumentSession::loadErrorChanged, &DocumentSession::noticesChanged,
                        &DocumentSession::saveStatusChanged, &DocumentSession::loadedURLChanged,
                        &DocumentSession::documentStateChanged}) {
        connect(session, signal, this, &ContentView::refresh);
    }
    connect(session, &DocumentSession::pdfImportChanged, this, &ContentView::updatePdfImportSheet);
    // A reload from disk puts the caret and the viewport back where they were.
    auto keptPosition = std::make_shared<std::pair<qsizetype, int>>(0, 0);
    connect(session, &DocumentSession::reloadStarting, this, [this, keptPosition] {
        const EditorViewParts& editor = m_editor->editorParts();
        *keptPosition = {editor.selection->range().location,
                         editor.view->verticalScrollBar()->value()};
        editor.navigator->setSkipLoadScrollReset(true);
    });
    connect(session, &DocumentSession::reloadFinished, this, [this, keptPosition] {
        const auto [caret, scroll] = *keptPosition;
        QTimer::singleShot(0, m_editor, [host = m_editor, caret, scroll] {
            const EditorViewParts& editor = host->editorParts();
            const qsizetype length = editor.document->textStorage().length();
            // A caret at the very end of the text stays there.
            const qsizetype at = std::clamp<qsizetype>(caret, 0, length);
            editor.select(at, at);
            editor.view->verticalScrollBar()->setValue(scroll);
        });
    });
    connect(session, &DocumentSession::sheetRequested, this, &ContentView::showExportSheet);
    connect(session, &DocumentSession::bringForwardRequested, this, [this] {
        QWidget* window = m_host ? m_host.data() : this;
        window->show();
        window->raise();
        window->activateWindow();
    });
    connect(session, &DocumentSession::closeRequested, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_host) {
                m_host->close();
            }
        });
    });
    // The status line's "Saved 12s ago" moves on with the clock.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &ContentView::refresh);
    clock->start();
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { m_session->handleWillTerminate(); });
    connect(&WindowEvents::shared(), &WindowEvents::windowWillClose, this, [this](QWidget* window) {
        if (window != nullptr && window == m_host) {
            hostWindowClosing();
        }
    });
}

// Menu commands reach the document of the active window only.
void ContentView::bindCommands() {
    CommandSignals& commands = CommandSignals::shared();
    for (const QString& name : commandNames()) {
        if (const CommandSignals::Signal signal = CommandNames::signalOf(name)) {
            connect(&commands, signal, this, [this, name] {
                if (isActiveWindow()) {
                    m_session->performCommand(name);
                }
            });
        }
    }
    // A document from outside reaches the active window, or any window while the application
    // is not active.
    connect(&commands, &CommandSignals::openRecent, this, [this](const QUrl& url) {
        if (isActiveWindow() || actsForInactiveApplication()) {
            m_session->performCommand(QString::fromLatin1(CommandNames::openRecent),
                                      url.toLocalFile());
        }
    });
    // A click on the title page above this window's document opens its title-page editor.
    connect(&EditorSignals::shared(), &EditorSignals::editTitlePageRequested, this,
            [this](EditorController* controller) {
                if (controller != nullptr && controller == &m_session->controller()) {
                    m_session->performCommand(QString::fromLatin1(CommandNames::editTitlePage));
                }
            });
    // File ▸ Version History… opens the save history over the status bar's save state.
    connect(&commands, &CommandSignals::showSaveHistory, this, [this] {
        if (isActiveWindow()) {
            m_statusBar->showSaveHistory();
        }
    });
    for (const char* name : {CommandNames::goBack, CommandNames::goForward}) {
        const QString command = QString::fromLatin1(name);
        connect(&commands, CommandNames::signalOf(command), this, [this, command] {
            if (isActiveWindow()) {
                performViewCommand(command);
            }
        });
    }
}

ContentView::~ContentView() {
    emit closingDown();
    if (m_host && m_host != this) {
        UnsavedChangesRegistry::shared().unregisterWindow(m_host);
    }
    UnsavedChangesRegistry::shared().unregisterWindow(this);
    // The paginator (which lets go of the document's pagination) and the editor go before the
    // session's controller.
    m_paginator.reset();
    // What follows the editor goes before it.
    delete m_findTools;
    delete m_editor;
    m_editor = nullptr;
}

void ContentView::setStatusBar(QWidget* statusBar) {
    static_cast<QHBoxLayout*>(m_statusSlot->layout())->addWidget(statusBar, 1);
}

void ContentView::setBindingPromptBar(QWidget* bar) {
    auto* root = static_cast<QVBoxLayout*>(layout());
    root->insertWidget(root->indexOf(m_statusSlot), bar);
}

void ContentView::bindHostWindow(QWidget* window) {
    if (window == nullptr || window == m_host) {
        return;
    }
    if (m_host) {
        // The close question and the quit review move to the new window.
        if (WindowCloseGuard* guard = WindowCloseGuard::of(m_host)) {
            delete guard;
        }
        UnsavedChangesRegistry::shared().unregisterWindow(m_host);
    }
    m_host = window;
    if (window != this) {
        // The host window carries the document window's identifier.
        setObjectName(QStringLiteral("contentView"));
    }
    applyWindowTitle(m_session->windowTitle());
    // Closing asks first when there are unsaved edits; the quit review asks the same way.
    WindowCloseGuard::install(window, [this](QWidget*) { return decideClose(); });
    UnsavedChangesRegistry::shared().registerWindow(
        window, [this](QWidget*, UnsavedChangesRegistry::Completion completion) {
            reviewUnsavedChanges([completion](DocumentSession::ReviewResult result) {
                completion(result == DocumentSession::ReviewResult::proceed
                               ? UnsavedChangesRegistry::ReviewResult::proceed
                               : UnsavedChangesRegistry::ReviewResult::cancel);
            });
        });
}

void ContentView::applyWindowTitle(const QString& title) {
    setWindowTitle(title);
    if (m_host && m_host != this) {
        m_host->setWindowTitle(title);
    }
}

bool ContentView::actsForInactiveApplication() const {
    // A file handed over by the desktop arrives while another program is active: the document
    // window opened last takes it, so that it is neither lost nor opened twice.
    const QList<QWidget*> windows = WindowManager::shared().documentWindows();
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && windows.contains(active)) {
        return false;
    }
    return !windows.isEmpty() && windows.last() == m_host;
}

void ContentView::restoreFocus() {
    QWidget* window = m_host ? m_host.data() : this;
    if (!window->isVisible()) {
        return;
    }
    window->activateWindow();
    if (m_editor) {
        m_editor->editorParts().view->setFocus();
    }
}

void ContentView::hostWindowClosing() {
    // The window's entries go with it.
    m_session->unregisterOpenDocument();
    if (m_host) {
        UnsavedChangesRegistry::shared().unregisterWindow(m_host);
    }
    if (m_exportSheet) {
        m_exportSheet->dismiss();
    }
}

void ContentView::loadContentLater(DocumentWindowOpener::Content content) {
    if (content == DocumentWindowOpener::Content::standard) {
        return;
    }
    QPointer<ContentView> guarded(this);
    QTimer::singleShot(0, this, [guarded, content] {
        if (!guarded) {
            return;
        }
        DocumentSession& session = guarded->session();
        switch (content) {
            case DocumentWindowOpener::Content::sample:
                session.loadSampleScript();
                break;
            case DocumentWindowOpener::Content::revisionDemo:
                session.loadRevisionDemo();
                break;
            case DocumentWindowOpener::Content::benchmark:
                session.performCommand(QString::fromLatin1(CommandNames::loadBenchmark));
                break;
            case DocumentWindowOpener::Content::standard:
                break;
        }
    });
}

void ContentView::refreshEditor() {
    if (!m_editor) {
        return;
    }
    const EditorHost::Inputs inputs = editorInputs(*m_session);
    m_editor->applyInputs(inputs);
    if (m_statusBar) {
        m_statusBar->setZoom(inputs.zoom);
        m_statusBar->setZoomFit(inputs.zoomFit);
    }
}

void ContentView::applyEditorSettings() {
    UserDefaults& defaults = m_session->defaults();
    const auto flag = [&defaults](const QString& key, bool unset) {
        return defaults.objectForKey(key) ? defaults.boolForKey(key) : unset;
    };
    EditorViewSetup& editor = *m_editor->editorParts().setup;
    EditorViewSettings next = editor.settings();
    next.tabCyclesElementType = flag(WindowSettings::tabCyclesElementType, true);
    next.showFountainMarkers = flag(WindowSettings::showFountainMarkers, true);
    next.focusModeEnabled = flag(WindowSettings::focusModeEnabled, false);
    next.typewriterScrolling = flag(QStringLiteral("vivevod.typewriterScrolling"), false);
    next.focusScope = defaults.stringForKey(QStringLiteral("vivevod.focusScope"))
                          .value_or(QStringLiteral("paragraph"));
    next.spellcheckEnabled = flag(WindowSettings::spellcheckEnabled, true);
    // Off until the writer turns it on, as the settings say; a document's own title-page
    // setting overrides this one (the editor decides).
    next.titlePageVisible = flag(WindowSettings::titlePageVisible, false);
    if (next != editor.settings()) {
        editor.setSettings(next);
    }
}

void ContentView::refreshSidebar() {
    UserDefaults& settings = m_session->defaults();
    const bool visible = settings.boolForKey(WindowSettings::outlineDrawerVisible);
    m_sidebarColumn->setFixedWidth(columnWidth(settings, WindowSettings::outlineColumnWidth));
    m_sidebarColumn->setVisible(visible);
    m_sidebarHandle->setVisible(visible);
}

BeatBoardView* ContentView::beatBoard() const {
    return m_board;
}

void ContentView::refreshBeatBoard() {
    UserDefaults& settings = m_session->defaults();
    const bool cards = settings.boolForKey(WindowSettings::cardsModeVisible);
    if (cards && !m_board) {
        // A new board each time, with nothing selected; the editor stays, hidden, so that the
        // board's moves and the caret placement of a click land in it.
        m_board = new BeatBoardView(
            &m_session->controller(),
            [&settings](bool visible) {
                settings.setBool(WindowSettings::cardsModeVisible, visible);
            },
            0, this);
        m_middle->insertWidget(m_assistantColumn ? m_middle->indexOf(m_assistantColumn.data()) : -1,
                               m_board, 1);
        m_editor->hide();
        m_board->show();
    } else if (!cards && m_board) {
        // The board may be handling the click that closes it: it goes on the next turn.
        m_board->hide();
        m_board->deleteLater();
        m_board = nullptr;
        m_editor->show();
    }
}

void ContentView::refreshRevisionControl() {
    const EditorController& controller = m_session->controller();
    const bool on = controller.revisionEnabled();
    const RevisionGeneration current = controller.currentRevisionGeneration();
    const Theme& theme = ThemeStore::shared().current();
    const QColor tint =
        on ? theme.revisionColor(int(current.level)).resolved() : QColor(theme.chromeMutedText);
    const QString symbol = on ? QStringLiteral("pencil.tip.crop.circle.fill")
                              : QStringLiteral("pencil.tip.crop.circle");
    const QString iconKey = symbol + tint.name(QColor::HexArgb);
    if (m_revisionButton->property("iconKey").toString() != iconKey) {
        m_revisionButton->setProperty("iconKey", iconKey);
        m_revisionButton->setIcon(SymbolPainter::icon(symbol, tint, 14));
    }
    m_revisionButton->setToolTip(
        on ? QStringLiteral("Revision Mode on \u2014 %1 (gen %2)")
                 .arg(RevisionPalette::displayName(current))
                 .arg(current.level)
           : QStringLiteral("Revision Mode off \u2014 pick a generation to start tracking"));
    m_revisionNone->setIcon(SymbolPainter::icon(
        on ? QStringLiteral("circle") : QStringLiteral("checkmark"), theme.bodyText, 14));
    const qreal ratio = m_revisionButton->devicePixelRatioF();
    for (QAction* item : m_revisionItems) {
        const std::int64_t level = item->data().toLongLong();
        item->setIcon(QIcon(QPixmap::fromImage(RevisionPalette::swatch(
            theme.revisionColor(int(level)).resolved(), on && level == current.level, ratio))));
    }
}

std::vector<QWidget*> ContentView::panes() const {
    std::vector<QWidget*> shown;
    const auto add = [&shown](QWidget* pane) {
        if (pane != nullptr && pane->isVisible()) {
            shown.push_back(pane);
        }
    };
    add(m_sidebarColumn);
    add(m_findTools->findBar());
    add(m_board ? static_cast<QWidget*>(m_board) : m_editor->editor());
    add(m_assistantColumn);
    return shown;
}

namespace {

// The widget of `pane` that takes the focus: the pane itself when it hands the focus on, else its
// first widget that the Tab key reaches, else the pane.
QWidget* focusTarget(QWidget* pane) {
    if (pane->focusProxy() != nullptr || (pane->focusPolicy() & Qt::TabFocus)) {
        return pane;
    }
    QWidget* first = KeepKeysInside::firstTabStop(pane);
    return first != nullptr ? first : pane;
}

}  // namespace

void ContentView::focusNextPane(bool forward) {
    const std::vector<QWidget*> shown = panes();
    if (shown.empty()) {
        return;
    }
    // From the pane that holds the focus; from the script when none does.
    const QWidget* focus = QApplication::focusWidget();
    const auto holds = [focus](const QWidget* pane) {
        return focus != nullptr && (pane == focus || pane->isAncestorOf(focus));
    };
    auto current = std::find_if(shown.begin(), shown.end(), holds);
    if (current == shown.end()) {
        current = std::find_if(shown.begin(), shown.end(), [this](const QWidget* pane) {
            return pane == m_editor->editor() || pane == m_board;
        });
    }
    const auto count = std::ptrdiff_t(shown.size());
    const std::ptrdiff_t index =
        current == shown.end() ? (forward ? -1 : 0) : std::distance(shown.begin(), current);
    QWidget* pane = shown[std::size_t((index + (forward ? 1 : count - 1)) % count)];
    if (pane == m_sidebarColumn) {
        // The sidebar's focus goes to the selected tab's view, the tab buttons a Shift+Tab away.
        pane = m_sidebar->content() != nullptr ? m_sidebar->content() : m_sidebar;
    }
    if (FindBarView* bar = m_findTools->findBar(); bar != nullptr && pane == bar) {
        bar->focusQuery();
        return;
    }
    focusTarget(pane)->setFocus(Qt::ShortcutFocusReason);
}

void ContentView::setAssistantColumn(QWidget* column) {
    if (column == nullptr || m_assistantColumn) {
        return;
    }
    m_assistantColumn = column;
    // The handle at the column's leading edge: dragging it to the left widens the column.
    UserDefaults& settings = m_session->defaults();
    m_assistantHandle = new ResizeHandle(
        ResizeHandle::HorizontalEdge::leading,
        [&settings] { return settings.doubleForKey(WindowSettings::vevozColumnWidth); },
        [&settings](double width) { settings.setDouble(WindowSettings::vevozColumnWidth, width); },
        this);
    m_assistantHandle->setObjectName(QStringLiteral("assistantResizeHandle"));
    m_middle->addWidget(m_assistantHandle);
    m_middle->addWidget(column);
    connect(m_session.get(), &DocumentSession::assistantInputFocusRequested, this, [this] {
        if (m_assistantColumn && isActiveWindow() && m_assistantColumn->isVisible()) {
            // Where F6 puts them: the composer, or the login button while signed out.
            focusTarget(m_assistantColumn)->setFocus(Qt::ShortcutFocusReason);
        }
    });
    refresh();
}

void ContentView::refresh() {
    if (m_assistantColumn) {
        const bool visible = m_session->defaults().boolForKey(WindowSettings::vevozPanelVisible);
        m_assistantColumn->setFixedWidth(
            columnWidth(m_session->defaults(), WindowSettings::vevozColumnWidth));
        m_assistantColumn->setVisible(visible);
        m_assistantHandle->setVisible(visible);
    }
    // The error first, then what the window has said of work it could not do.
    QStringList lines = m_session->notices();
    if (const auto& error = m_session->loadError()) {
        lines.prepend(*error);
    }
    m_errorLine->setText(lines.join(QLatin1Char('\n')));
    m_errorLine->setVisible(!lines.isEmpty());
    m_name->setText(m_session->documentName());
    m_dirtyDot->setVisible(m_session->controller().isDirty());
    applyWindowTitle(m_session->windowTitle());
    UserDefaults& settings = m_session->defaults();
    m_outlineButton->setChecked(settings.boolForKey(WindowSettings::outlineDrawerVisible));
    m_vevozButton->setChecked(settings.boolForKey(WindowSettings::vevozPanelVisible));
    const bool cards = settings.boolForKey(WindowSettings::cardsModeVisible);
    m_boardButton->setChecked(cards);
    applyToggleLook(
        m_boardButton,
        cards ? QStringLiteral("rectangle.grid.2x2.fill") : QStringLiteral("rectangle.grid.2x2"),
        cards);
    const bool focus = settings.boolForKey(WindowSettings::focusModeEnabled);
    applyToggleLook(m_focusButton, focus ? QStringLiteral("scope.fill") : QStringLiteral("scope"),
                    focus);
    applyToggleLook(m_outlineButton, QStringLiteral("sidebar.left"), m_outlineButton->isChecked());
    applyToggleLook(m_vevozButton, QStringLiteral("sidebar.right"), m_vevozButton->isChecked());
    refreshFindButton();
    m_focusButton->setToolTip(focus ? QStringLiteral("Focus Mode on (Ctrl+D)")
                                    : QStringLiteral("Focus (Ctrl+D toggles Focus Mode)"));
    // Whether the document is saved, and how long ago ("Unsaved", "Editing…", "Saved 12s ago").
    m_statusLine->setText(
        m_session->autosaveStatusText(QDateTime::currentDateTimeUtc()).value_or(QString()));
}

void ContentView::refreshFindButton() {
    applyToggleLook(m_findButton, QStringLiteral("magnifyingglass"),
                    m_findTools->coordinator().isVisible());
}

void ContentView::keyPressEvent(QKeyEvent* event) {
    if (!DefaultButton::pressForReturn(this, event, nullptr)) {
        QWidget::keyPressEvent(event);
    }
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const EditorViewParts editor = m_editor ? m_editor->editorParts() : EditorViewParts{};
    ContentViewHostBridge::setCurrent(editor);
    if (editor) {
        NavigationMenuState::shared().setActiveHost(editor.view);
        NavigationMenuState::shared().update(*editor.navigator);
        editor.view->setFocus();  // the writer types into the script at once
    }
    m_session->setUpOnAppear();
}

void ContentView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        const EditorViewParts editor = m_editor ? m_editor->editorParts() : EditorViewParts{};
        ContentViewHostBridge::setCurrent(editor);
        if (editor) {
            NavigationMenuState::shared().setActiveHost(editor.view);
            NavigationMenuState::shared().update(*editor.navigator);
            // Back in the window after a dialog or another window: the text has the keys again.
            if (QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget()->window() != window()) {
                editor.view->setFocus();
            }
        }
        m_session->becameKey();
    }
}

bool ContentView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        bindHostWindow(window());
    }
    return handled;
}

WindowCloseDecision ContentView::decideClose() {
    if (m_closePrompt) {
        // One question at a time: the one up already answers for this close too.
        m_closePrompt->raise();
        m_closePrompt->activateWindow();
        return WindowCloseDecision::deferred;
    }
    if (m_session->interceptClose() == DocumentSession::CloseDecision::closeNow) {
        return WindowCloseDecision::allow;
    }
    // An answer given at once (the tests' dialogs) decides this close; a later one closes the
    // window itself.
    auto inGuard = std::make_shared<bool>(true);
    auto closeNow = std::make_shared<bool>(false);
    QPointer<ContentView> self(this);
    askToSave([self, inGuard, closeNow](DocumentSession::AlertAnswer answer) {
        if (!self || !self->m_session->handleCloseAnswer(answer)) {
            return;
        }
        if (*inGuard) {
            *closeNow = true;
            return;
        }
        // Closed on the next turn, once the question is gone; the document is clean now, so
        // the close guard lets it through (an edit typed in between would be asked about).
        QTimer::singleShot(0, self, [self] {
            if (self && self->m_host) {
                self->m_host->close();
            }
        });
    });
    *inGuard = false;
    return *closeNow ? WindowCloseDecision::allow : WindowCloseDecision::deferred;
}

void ContentView::askToSave(std::function<void(DocumentSession::AlertAnswer)> answered) {
    m_promptWaiters.push_back(std::move(answered));
    if (m_closePrompt) {
        m_closePrompt->raise();
        m_closePrompt->activateWindow();
        return;
    }
    const QString message = m_session->closeAlertMessage();
    if (m_dialogs.askToSaveChanges) {
        answerPrompt(m_dialogs.askToSaveChanges(message));
        return;
    }
    // A sheet on this window only: the other windows, and their own questions, stay usable.
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("closePrompt"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    QPushButton* save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* dontSave =
        box->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    dontSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, save, dontSave] {
        DocumentSession::AlertAnswer answer = DocumentSession::AlertAnswer::cancel;
        if (box->clickedButton() == save) {
            answer = DocumentSession::AlertAnswer::save;
        } else if (box->clickedButton() == dontSave) {
            answer = DocumentSession::AlertAnswer::dontSave;
        }
        answerPrompt(answer);
    });
    m_closePrompt = box;
    box->open();
}

void ContentView::answerPrompt(DocumentSession::AlertAnswer answer) {
    m_closePrompt = nullptr;
    std::vector<std::function<void(DocumentSession::AlertAnswer)>> waiters;
    waiters.swap(m_promptWaiters);
    if (answer == DocumentSession::AlertAnswer::cancel) {
        restoreFocus();  // the writer stays: the text keeps the keys
    }
    for (const auto& waiter : waiters) {
        waiter(answer);
    }
}

void ContentView::closeEvent(QCloseEvent* event) {
    // The close guard has let the close through.
    hostWindowClosing();
    event->accept();
}

void ContentView::reviewUnsavedChanges(
    const std::function<void(DocumentSession::ReviewResult)>& completion) {
    if (m_closePrompt) {
        // The close question up already answers for the quit: it closes the window, or keeps
        // it and stops the quit.
        QPointer<ContentView> self(this);
        askToSave([self, completion](DocumentSession::AlertAnswer answer) {
            const bool saved = self && !self->m_session->controller().isDirty();
            completion(answer != DocumentSession::AlertAnswer::cancel && saved
                           ? DocumentSession::ReviewResult::proceed
                           : DocumentSession::ReviewResult::cancel);
        });
        return;
    }
    if (m_session->startQuitReview() == DocumentSession::ReviewStep::proceed) {
        completion(DocumentSession::ReviewResult::proceed);
        return;
    }
    QPointer<ContentView> self(this);
    askToSave([self, completion](DocumentSession::AlertAnswer answer) {
        completion(self ? self->m_session->handleReviewAnswer(answer)
                        : DocumentSession::ReviewResult::proceed);
    });
}

QWidget* ContentView::presentedSheet() const {
    if (m_importSheet) {
        return m_importSheet;
    }
    return m_exportSheet;
}

void ContentView::updatePdfImportSheet() {
    const std::optional<DocumentSession::PdfImportState>& state = m_session->pdfImport();
    if (!state || !state->sheetVisible) {
        if (m_importSheet) {
            m_importSheet->dismiss();
        }
        return;
    }
    if (!m_importSheet) {
        auto* model = new PDFImportModel(state->filename);
        DocumentSession* session = m_session.get();
        model->cancelWork = [session] { session->cancelPdfImport(); };
        auto* content = new PDFImportProgressSheet(model);
        content->onCancel = [model] { model->cancelWork(); };
        auto* sheet = new Sheet(this, content, [model] { model->cancelWork(); });
        model->setParent(sheet);
        sheet->setObjectName(QStringLiteral("pdfImportSheet"));
        sheet->setWindowTitle(QStringLiteral("Importing PDF"));
        m_importSheet = sheet;
        m_importModel = model;
        sheet->open();
    }
    if (m_importModel) {
        m_importModel->setProgress(sheetProgress(state->progress));
    }
}

void ContentView::showExportSheet(const QString& sheet) {
    PDFExportSheet::Mode mode;
    QString title;
    if (sheet == QLatin1String("exportPDF") || sheet == QLatin1String("printDocument")) {
        mode = PDFExportSheet::Mode::printOrExport;
        title = QStringLiteral("Print or Export PDF");
    } else if (sheet == QLatin1String("generateSides")) {
        mode = PDFExportSheet::Mode::sides;
        title = QStringLiteral("Generate Sides");
    } else if (sheet == QLatin1String("generateCueScript")) {
        mode = PDFExportSheet::Mode::cueScript;
        title = QStringLiteral("Generate Cue Script");
    } else {
        // Go to page or scene and the title page editor are the find tools' sheets
        // (WindowFindTools::showSheet); the casting and teleprompter sheets are shown by the
        // table read and the teleprompter themselves.
        if (sheet != QLatin1String("goToPage") && sheet != QLatin1String("goToScene") &&
            sheet != QLatin1String("editTitlePage")) {
            qCInfo(lcContentView) << "sheet not available:" << sheet;
        }
        return;
    }
    if (m_exportSheet) {
        m_exportSheet->raise();
        m_exportSheet->activateWindow();
        return;
    }
    auto* content = new PDFExportSheet(&m_session->controller(), mode);
    content->setBaseFilename(m_session->exportSheetBaseFilename(sheet));
    auto* dialog = new Sheet(this, content, [content] {
        if (content->onCancel) {
            content->onCancel();
        }
    });
    // Return does what the menu item named: File ▸ Print… prints, the others save.
    content->setPrintsByDefault(sheet == QLatin1String("printDocument"));
    dialog->setObjectName(QStringLiteral("pdfExportSheet"));
    dialog->setWindowTitle(title);
    QPointer<Sheet> guarded(dialog);
    QPointer<ContentView> self(this);
    content->onCancel = [guarded] {
        if (guarded) {
            guarded->dismiss();
        }
    };
    content->onSave = [guarded, self](const QByteArray& pdf) {
        if (guarded) {
            guarded->dismiss();
        }
        if (self) {
            self->m_session->exportPDF(pdf);
        }
    };
    content->onPrint = [guarded, self, name = content->baseFilename()](const QByteArray& pdf) {
        if (guarded) {
            guarded->dismiss();
        }
        if (self) {
            self->printPDF(pdf, name);
        }
    };
    m_exportSheet = dialog;
    dialog->resize(1000, 720);
    dialog->open();
}

std::optional<QString> ContentView::documentPath() const {
    return m_session->loadedURL() ? m_session->loadedURL() : m_session->importedPath();
}

QString ContentView::documentFolder() const {
    if (const std::optional<QString> document = documentPath()) {
        return QFileInfo(*document).absolutePath();
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void ContentView::printPDF(const QByteArray& pdf, const QString& documentName) {
    m_session->reportPrint();
    if (m_dialogs.print) {
        m_dialogs.print(pdf, documentName);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    // Printing to a file proposes the script's folder, as Export does; the printer stays the
    // first choice where there is one (the file name is the dialog's proposal for a file only).
    printer.setOutputFileName(
        QDir(documentFolder()).filePath(documentName + QStringLiteral(".pdf")));
    printer.setOutputFormat(QPrinter::NativeFormat);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!PDFPrinting::print(pdf, printer)) {
        qCWarning(lcContentView) << "printing failed, bytes:" << pdf.size();
        QMessageBox::warning(this, QStringLiteral("Print"),
                             QStringLiteral("The script could not be printed."));
    }
}

void ContentView::performViewCommand(const QString& name) {
    if (!m_editor) {
        return;
    }
    EditorCommands& commands = *m_editor->editorParts().commands;
    if (name == QLatin1String(CommandNames::goBack)) {
        commands.cmGoBack();
    } else if (name == QLatin1String(CommandNames::goForward)) {
        commands.cmGoForward();
    }
}

bool ContentView::respondsToAction(const QString& action) const {
    if (!m_editor) {
        return false;
    }
    return standardEditActions().contains(action) ||
           m_editor->editorParts().commands->action(action) != nullptr;
}

std::optional<CommandTarget::ActionState> ContentView::actionState(const QString& action) const {
    if (!m_editor) {
        return std::nullopt;
    }
    return m_editor->editorParts().commands->state(action);
}

void ContentView::performAction(const QString& action, const QVariant&) {
    if (!m_editor) {
        return;
    }
    EditorCommands& commands = *m_editor->editorParts().commands;
    if (action == QLatin1String(ActionNames::undo)) {
        commands.undo();
    } else if (action == QLatin1String(ActionNames::redo)) {
        commands.redo();
    } else if (action == QLatin1String(ActionNames::cut)) {
        commands.cut();
    } else if (action == QLatin1String(ActionNames::copy)) {
        commands.copy();
    } else if (action == QLatin1String(ActionNames::paste)) {
        commands.paste();
    } else if (action == QLatin1String(ActionNames::selectAll)) {
        commands.selectAll();
    } else if (QAction* command = commands.action(action)) {
        command->trigger();
    }
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void ContentView::dropEvent(QDropEvent* event) {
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
    QPointer<ContentView> self(this);
    QTimer::singleShot(0, this, [self, paths] {
        if (self) {
            self->m_session->openDroppedFiles(paths);
        }
    });
}

}  // namespace vivevod
