/*
 * Builds the start window's title, two buttons and list of recent files, and keeps that list in
 * step with the stored recents. New Screenplay opens an editor directly through the window
 * manager, while the Open dialog and an activated list row both end in the same open-recent
 * broadcast. The list is rebuilt whole, once at construction and again on each recents-changed
 * notification.
 */
#include "shell/StartupWindow.h"

#include "NotificationCenter.h"
#include "shell/DocumentWindow.h"
#include "windowing/CommandNames.h"
#include "windowing/RecentDocuments.h"
#include "windowing/WindowIdentifier.h"
#include "windowing/WindowManager.h"

#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

StartupWindow::StartupWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QString::fromLatin1(WindowIdentifier::startup));
    setWindowTitle(QStringLiteral("Vivevod"));
    // The factory can be empty: the application installs it while being constructed and clears it
    // when destroyed, so it is tested before the call.
    if (DocumentWindow::menuBarFactory()) {
        setMenuBar(DocumentWindow::menuBarFactory()(this));
    }
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Vivevod"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* newButton = new QPushButton(QStringLiteral("New Screenplay"));
    connect(newButton, &QPushButton::clicked, this, [] { WindowManager::shared().openEditor(); });
    layout->addWidget(newButton);
    auto* openButton = new QPushButton(QStringLiteral("Open…"));
    connect(openButton, &QPushButton::clicked, this, &StartupWindow::openFromDialog);
    layout->addWidget(openButton);
    layout->addWidget(new QLabel(QStringLiteral("Recent Documents")));
    m_recents = new QListWidget;
    connect(m_recents, &QListWidget::itemActivated, this, [](QListWidgetItem* item) {
        CommandNames::postOpenRecent(item->data(Qt::UserRole).toUrl());
    });
    layout->addWidget(m_recents);
    setCentralWidget(content);
    resize(680, 600);
    // The callback uses m_recents, so the list must exist before this registration. The
    // notification reports later changes only, hence the direct call below for the first fill.
    m_recentsToken = NotificationCenter::defaultCenter()
                         .addObserver(QString::fromLatin1(CommandNames::recentsChanged), this,
                                      [this](const Notification&) { reloadRecents(); })
                         .id;
    reloadRecents();
}

void StartupWindow::reloadRecents() {
    m_recents->clear();
    const QList<QUrl> urls = RecentDocuments::standard().urls();
    if (urls.isEmpty()) {
        auto* none = new QListWidgetItem(QStringLiteral("No recent documents."));
        // Clearing the flags disables the row. It carries no URL under UserRole, which the
        // activation handler reads.
        none->setFlags(Qt::NoItemFlags);
        m_recents->addItem(none);
        return;
    }
    for (const QUrl& url : urls) {
        auto* item = new QListWidgetItem(url.fileName());
        item->setToolTip(url.toLocalFile());
        // Two files with the same name in different folders look alike in the list; the tooltip
        // tells them apart, and this stored URL decides which one opens.
        item->setData(Qt::UserRole, url);
        m_recents->addItem(item);
    }
}

void StartupWindow::openFromDialog() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
                                     QStringLiteral("Screenplays (*.fol *.fountain *.fdx *.pdf)"));
    // A cancelled dialog gives an empty path, and then nothing is posted.
    if (!path.isEmpty()) {
        CommandNames::postOpenRecent(QUrl::fromLocalFile(path));
    }
}

}  // namespace vivevod
