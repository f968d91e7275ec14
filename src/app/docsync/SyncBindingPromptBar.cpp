#include "SyncBindingPromptBar.h"

#include "window/ContentView.h"
#include "window/DocumentSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vivevod {

SyncBindingPromptBar::SyncBindingPromptBar(SyncBindingPromptModel::Services services,
                                           QWidget* parent)
    : QWidget(parent), m_model(new SyncBindingPromptModel(std::move(services), this)) {
    setObjectName(QStringLiteral("syncBindingPromptBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("syncPromptTitle"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("syncPromptBody"));
    m_body->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    m_secondary = new QPushButton(this);
    m_primary = new QPushButton(this);
    m_close = new QPushButton(QStringLiteral("\u2715"), this);
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("Ask me later"));
    m_close->setAccessibleName(QStringLiteral("Ask me later"));
    for (QPushButton* button : {m_secondary, m_primary, m_close}) {
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(m_secondary, &QPushButton::clicked, m_model, &SyncBindingPromptModel::decline);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        const auto shown = m_model->presentation();
        if (shown && shown->isQuestion) {
            m_model->accept();
        } else {
            m_model->retry();
        }
    });
    connect(m_close, &QPushButton::clicked, m_model, &SyncBindingPromptModel::dismiss);
    connect(m_model, &SyncBindingPromptModel::phaseChanged, this,
            &SyncBindingPromptBar::layoutPresentation);
    layoutPresentation();
}

void SyncBindingPromptBar::showDocument(const std::optional<QString>& url, bool isBound) {
    if (m_shownURL && *m_shownURL == url) {
        boundDidChange(isBound);
        return;
    }
    m_shownURL = url;
    m_isBound = isBound;
    m_model->stopObserving();
    m_model->documentDidChange(url, isBound);
    m_model->observe();
}

void SyncBindingPromptBar::boundDidChange(bool isBound) {
    if (isBound == m_isBound) {
        return;
    }
    m_isBound = isBound;
    m_model->isBoundDidChange(isBound);
}

void SyncBindingPromptBar::layoutPresentation() {
    const auto shown = m_model->presentation();
    if (!shown) {
        hide();
        return;
    }
    m_title->setText(shown->title);
    m_body->setText(shown->body);
    m_primary->setVisible(shown->primary.has_value());
    m_primary->setText(shown->primary.value_or(QString()));
    m_secondary->setVisible(shown->secondary.has_value());
    m_secondary->setText(shown->secondary.value_or(QString()));
    m_close->setVisible(shown->dismissible);
    show();
}

SyncBindingPromptBar* SyncBindingPromptBar::attach(ContentView& view) {
    auto* bar = new SyncBindingPromptBar(SyncBindingPromptModel::standardServices(), &view);
    DocumentSession& session = view.session();
    view.setBindingPromptBar(bar);
    const auto update = [bar, &session] {
        bar->showDocument(session.loadedURL(), session.isBound());
    };
    QObject::connect(&session, &DocumentSession::loadedURLChanged, bar, update);
    QObject::connect(&session, &DocumentSession::documentStateChanged, bar,
                     [bar, &session] { bar->boundDidChange(session.isBound()); });
    update();
    return bar;
}

}  // namespace vivevod
