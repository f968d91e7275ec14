/*
 * Builds the About window and its link rows, and through open() keeps a single shared instance.
 * The constructor stacks icon, labels and links in one column, then colours them with applyTheme,
 * which runs again whenever the theme store reports a change. Link clicks go to the openURL
 * callback the caller supplies. The shared pointer becomes null once the closed window has been
 * deleted, and the next open() then builds a new one.
 */
#include "settings/AboutView.h"

#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/CloseKeys.h"
#include "windowing/FloatingWindowBridge.h"
#include "windowing/WindowIdentifier.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// Returned by reference so that open() can store the window in it. A window made directly through
// the constructor is not recorded here, and existing() doesn't find it.
QPointer<AboutView>& sharedAboutWindow() {
    static QPointer<AboutView> window;
    return window;
}

QFont systemFont(int points, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // The size is applied in pixels, so 18 gives an 18-pixel font whatever the screen's dots per
    // inch.
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

void setTextColor(QLabel* label, const QColor& color) {
    // HexArgb keeps the alpha channel, so opaque black becomes #ff000000 and a translucent theme
    // colour stays translucent.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

}  // namespace

AboutLink::AboutLink(const QString& label, QUrl url, QWidget* parent)
    : QAbstractButton(parent), m_url(std::move(url)) {
    setText(label);
    setFont(systemFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void AboutLink::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize AboutLink::sizeHint() const {
    const QFontMetrics metrics(font());
    // Adds a small margin to the measured text: a label 60 pixels wide and 15 high asks for 64 by
    // 17.
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 2};
}

void AboutLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The underline goes on a copy of the font. Changing the widget's own font on hover would
    // trigger a new layout pass.
    QFont font = this->font();
    font.setUnderline(m_hovering);
    painter.setFont(font);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void AboutLink::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void AboutLink::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

AboutView::AboutView(ThemeStore& themes, Info info, std::function<void(const QUrl&)> openURL,
                     QWidget* parent)
    : QWidget(parent), m_themes(themes) {
    setObjectName(QString::fromLatin1(WindowIdentifier::about));
    setWindowTitle(tr("About Vivevod"));
    setFixedSize(fixedWidth, fixedHeight);
    CloseKeys::install(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(14);
    // This stretch and the one at the end share the spare height, which centres the content
    // vertically.
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(88, 88));
    icon->setFixedSize(88, 88);
    icon->setScaledContents(true);
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    // The alpha is 18 percent of 255, which is 45.9 and is cut to 45.
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 3);
    icon->setGraphicsEffect(shadow);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(tr("Vivevod Editor"), this);
    m_title->setFont(systemFont(18, QFont::DemiBold));
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_version = new QLabel(versionLine(info.shortVersion, info.build), this);
    m_version->setFont(systemFont(12));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_version, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    const auto addLink = [&](const QString& label, const QUrl& url) {
        auto* link = new AboutLink(label, url, this);
        // Captures the callback and the address by value, because a click comes long after the
        // constructor's arguments are gone. With an empty callback or an invalid address the click
        // does nothing.
        connect(link, &QAbstractButton::clicked, this, [openURL, url] {
            if (openURL && url.isValid()) {
                openURL(url);
            }
        });
        links->addWidget(link, 0, Qt::AlignHCenter);
        m_links.append(link);
    };
    addLink(info.website.host(), info.website);
    // The documentation lives under the website's host here; its path tells the two apart.
    QString docsLabel = info.documentation.host();
    // With the same host and the path /docs/, the trailing slash is dropped and /docs is appended
    // to the host. With a different host the label is the host alone.
    if (docsLabel == info.website.host()) {
        QString path = info.documentation.path();
        while (path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        docsLabel += path;
    }
    addLink(docsLabel, info.documentation);
    // Resolved as a relative address, so the trailing slash of the documentation path matters:
    // /docs/ leads to /docs/whats-new/overview, while /docs leads to /whats-new/overview.
    addLink(tr("What's New"),
            info.documentation.resolved(QUrl(QStringLiteral("whats-new/overview"))));
    column->addLayout(links);
    column->addSpacing(4);

    // The built-in line replaces a missing value; an empty string that is present is shown as it
    // is.
    m_copyright = new QLabel(info.copyright.value_or(builtInCopyright()), this);
    m_copyright->setFont(systemFont(11));
    m_copyright->setAlignment(Qt::AlignHCenter);
    m_copyright->setWordWrap(true);
    column->addWidget(m_copyright);
    column->addStretch(1);

    new FloatingWindowBridge(true, true, this);
    // Must come after the labels and links exist, since applyTheme uses them all.
    applyTheme();
    connect(&m_themes, &ThemeStore::currentChanged, this, &AboutView::applyTheme);
}

AboutView* AboutView::existing() {
    return sharedAboutWindow().data();
}

AboutView* AboutView::open(ThemeStore& themes, Info info,
                           std::function<void(const QUrl&)> openURL) {
    QPointer<AboutView>& window = sharedAboutWindow();
    // The arguments count only when a window is made. If one is already open, its info and
    // callback stay and the new ones are dropped.
    if (window.isNull()) {
        window = new AboutView(themes, std::move(info), std::move(openURL));
        // Deleting on close is what clears the shared pointer; a window merely hidden would be
        // reused with its old content.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QString AboutView::versionLine(const std::optional<QString>& shortVersion,
                               const std::optional<QString>& build) {
    // Treats an empty string like a missing one: 2.1 with an empty build gives "Version 2.1 (?)".
    const auto part = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? *value : QStringLiteral("?");
    };
    return tr("Version ") + part(shortVersion) + QStringLiteral(" (") + part(build) +
           QLatin1Char(')');
}

QString AboutView::builtInCopyright() {
    return tr("Copyright © Vivevod. All rights reserved.");
}

QString AboutView::versionText() const {
    return m_version->text();
}

QString AboutView::copyrightText() const {
    return m_copyright->text();
}

QList<AboutLink*> AboutView::links() const {
    return m_links;
}

void AboutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(m_themes.current().panelBackground));
}

// Labels and links hold their own colours and are set one by one. The background is read from the
// store in paintEvent, so the final update() is enough for it.
void AboutView::applyTheme() {
    const Theme& theme = m_themes.current();
    setTextColor(m_title, theme.chromeText);
    setTextColor(m_version, theme.chromeMutedText);
    setTextColor(m_copyright, theme.chromeMutedText);
    for (AboutLink* link : m_links) {
        link->setColor(theme.accent);
    }
    update();
}

}  // namespace vivevod
