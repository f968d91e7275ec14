/*
 * Builds the rows of the chat panel: message bubbles, attachment chips with their preview sheet,
 * tool activity, a thinking indicator and an error row. A row is created from a message and later
 * updated through setMessage(), which skips unchanged data and, for a growing reply, swaps the
 * text without rebuilding the bubble. Assistant text passes through markdownHtml(), and a clicked
 * link goes through openLink() to the installed opener. Rows paint their own rounded backgrounds
 * under child widgets. Animations drive plain members that the paint or fade code reads, and the
 * sweep and pulse run while their widgets are shown.
 */
#include "assistant/ChatRows.h"

#include "assistant/CitationChipsRow.h"
#include "assistant/PanelStyle.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorSignals.h"
#include "editor/view/SymbolPainter.h"
#include "renderkit/InlineMarkdown.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QBuffer>
#include <QDateTime>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace vivevod {

using namespace panelstyle;

namespace {

// A label coloured through its palette (rows that are repainted in place).
QLabel* paletteLabel(const QString& text, const QFont& font, const QColor& colour,
                     QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Hands out a mutable reference to one function-local opener, which lets setLinkOpener() replace
// the default that opens the desktop's handler.
chatrows::LinkOpener& linkOpener() {
    static chatrows::LinkOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// The scheme is checked again at the click, so the rule holds whatever the label's HTML contains.
// An empty opener turns clicks into no-ops.
void openLink(const QString& link) {
    const QUrl url(link);
    if (chatrows::isOpenableLink(url) && linkOpener()) {
        linkOpener()(url);
    }
}

}  // namespace

namespace chatrows {

// A name without an entry still gets a readable label by turning underscores into spaces:
// "scan_all_scenes" shows as "scan all scenes".
QString toolLabel(const QString& name) {
    static const std::map<QString, QString> labels = {
        {QStringLiteral("read_script"), QStringLiteral("Reading your script")},
        {QStringLiteral("edit_script_content"), QStringLiteral("Editing the script")},
        {QStringLiteral("edit_logline"), QStringLiteral("Updating the logline")},
        {QStringLiteral("get_current_logline"), QStringLiteral("Reading the logline")},
        {QStringLiteral("get_character_info"), QStringLiteral("Looking up a character")},
        {QStringLiteral("set_character_info"), QStringLiteral("Updating a character")},
        {QStringLiteral("find_similar_scenes"), QStringLiteral("Searching scenes")},
        {QStringLiteral("list_dialogue"), QStringLiteral("Listing dialogue")},
        {QStringLiteral("compute_structure"), QStringLiteral("Computing story structure")},
        {QStringLiteral("compute_character_voice_profile"), QStringLiteral("Profiling voice")},
        {QStringLiteral("find_off_voice_lines"), QStringLiteral("Checking voice consistency")},
        {QStringLiteral("memory_agent"), QStringLiteral("Recalling project memory")},
    };
    const auto it = labels.find(name);
    if (it != labels.end()) {
        return it->second;
    }
    QString label = name;
    return label.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// A live group is named after its newest tool, with an ellipsis; a finished one shows its single
// tool's label or the count. Two finished tools give "Used 2 tools". An empty list falls through
// to the count as well, live or not.
QString toolGroupTitle(const std::vector<QString>& names, bool live) {
    if (live && !names.empty()) {
        return toolLabel(names.back()) + QChar(0x2026);
    }
    if (names.size() == 1) {
        return toolLabel(names.front());
    }
    return QStringLiteral("Used %1 tools").arg(names.size());
}

// An allow-list of schemes, compared in lower case. A link without a scheme, such as
// "example/page", or one with "file:" is refused.
bool isOpenableLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

// Each styled run is a slice of the plain text, wrapped in tags from the inside out. A bold run
// "a<b" becomes "<b>a&lt;b</b>". The pre-wrap span keeps repeated spaces, which HTML would
// otherwise collapse.
QString markdownHtml(const QString& content) {
    const StyledText styled = InlineMarkdown::parse(content);
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    for (const StyledText::Run& run : styled.runs()) {
        // Escaping has to come before the tags are added: afterwards it would escape the tags
        // themselves, and without it markup in the reply would be taken as HTML.
        QString text = styled.text().mid(run.start, run.length).toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        const StyledText::Attributes& a = run.attributes;
        if (a.code) {
            text = QStringLiteral("<code>") + text + QStringLiteral("</code>");
        }
        if (a.stronglyEmphasized) {
            text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        }
        if (a.emphasized) {
            text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        }
        if (a.strikethrough) {
            text = QStringLiteral("<s>") + text + QStringLiteral("</s>");
        }
        if (a.underline) {
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
        }
        // A link shows as one only when it may be opened; the rest stay plain text.
        if (!a.link.isEmpty() && isOpenableLink(QUrl(a.link))) {
            // Escaping the address also covers double quotes, so a quote inside a link can't end
            // the href attribute early.
            text = QStringLiteral("<a href=\"") + a.link.toHtmlEscaped() + QStringLiteral("\">") +
                   text + QStringLiteral("</a>");
        }
        html += text;
    }
    return html + QStringLiteral("</span>");
}

// Units are steps of 1024, and kilobytes are rounded to whole numbers: 300 bytes show as "0 KB",
// 1536 as "2 KB", 1048576 as "1.0 MB" and 1572864 as "1.5 MB".
QString formattedByteCount(std::int64_t byteCount) {
    const double k = double(byteCount) / 1024.0;
    if (k < 1024) {
        return QString::asprintf("%.0f KB", k);
    }
    return QString::asprintf("%.1f MB", k / 1024.0);
}

void setLinkOpener(LinkOpener opener) {
    linkOpener() = std::move(opener);
}

}  // namespace chatrows

// --- AttachmentChip

AttachmentChip::AttachmentChip(const VevozAttachment& attachment, std::function<void()> onRemove,
                               QWidget* parent)
    : QWidget(parent), m_attachment(attachment), m_onRemove(std::move(onRemove)) {
    // The remove callback decides the chip's mode. With one, the chip gets a remove button and
    // doesn't react to clicks on its body; without one, it shows a hand cursor and a click asks
    // for the preview.
    const Theme& t = theme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, m_onRemove ? 4 : 8, 4);
    row->setSpacing(6);
    auto* thumbnail = new QLabel(this);
    thumbnail->setFixedSize(18, 18);
    thumbnail->setAlignment(Qt::AlignCenter);
    const bool image = attachment.mediaType.startsWith(QLatin1String("image/"));
    // Stays null when the media type isn't an image, the base64 is malformed or the image format
    // can't be read. Those cases share the text fallback below.
    QImage picture;
    if (image) {
        const auto bytes = QByteArray::fromBase64Encoding(attachment.base64Data.toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (bytes) {
            picture.loadFromData(*bytes);
        }
    }
    if (!picture.isNull()) {
        QPixmap square(36, 36);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 36, 36), 6, 6);
        painter.setClipPath(clip);
        painter.drawImage(
            QRectF(0, 0, 36, 36),
            picture.scaled(36, 36, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        painter.end();
        // Set after painting: the 36 pixels now cover 18 logical units, the label's size, and stay
        // sharp on dense screens. Set before, the ratio would have scaled the painter's
        // coordinates as well.
        square.setDevicePixelRatio(2);
        thumbnail->setPixmap(square);
        thumbnail->setObjectName(QStringLiteral("thumbnail"));
    } else {
        // No symbol of the painter fits a photo or a page: the media kind in small capitals.
        thumbnail->setText(image ? QStringLiteral("IMG") : QStringLiteral("DOC"));
        thumbnail->setFont(systemFont(6.5, QFont::DemiBold));
        thumbnail->setObjectName(image ? QStringLiteral("photo") : QStringLiteral("doc"));
        QPalette palette = thumbnail->palette();
        palette.setColor(QPalette::WindowText, QColor(t.chromeMutedText));
        thumbnail->setPalette(palette);
    }
    row->addWidget(thumbnail);
    auto* name = paletteLabel(QString(), systemFont(11), t.chromeText, this);
    name->setMaximumWidth(180);
    // Eliding in the middle keeps the start of the name and its extension readable; the width
    // matches the label's maximum.
    name->setText(name->fontMetrics().elidedText(attachment.filename, Qt::ElideMiddle, 180));
    row->addWidget(name);
    if (m_onRemove) {
        m_remove = new QToolButton(this);
        m_remove->setAutoRaise(true);
        m_remove->setFixedSize(16, 16);
        m_remove->setIconSize(QSize(9, 9));
        m_remove->setIcon(SymbolPainter::icon(QStringLiteral("xmark"), t.chromeMutedText, 9));
        m_remove->setToolTip(QStringLiteral("Remove attachment"));
        connect(m_remove, &QToolButton::clicked, this, [this] {
            // The local copy keeps the function alive while it runs, since deleting the chip
            // destroys m_onRemove with it.
            const std::function<void()> remove = m_onRemove;
            remove();  // may delete this chip
        });
        row->addWidget(m_remove);
    } else {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Preview ") + attachment.filename);
    }
}

void AttachmentChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& t = theme();
    QPainterPath shape;
    // The quarter-unit inset keeps the 0.5 wide border inside the widget, where its outer half
    // would otherwise be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
    painter.fillPath(shape, QColor(t.panelBackground));
    painter.setPen(QPen(QColor(t.panelBorder), 0.5));
    painter.drawPath(shape);
}

void AttachmentChip::mouseReleaseEvent(QMouseEvent* event) {
    // The release must land inside the chip, so pressing and then dragging off it cancels the
    // preview.
    if (!m_onRemove && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit previewRequested(m_attachment);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- AttachmentPreviewSheet

AttachmentPreviewSheet::AttachmentPreviewSheet(const VevozAttachment& attachment, QWidget* parent)
    : QDialog(parent) {
    // Builds the sheet in one pass: header, line, then a body chosen by media type. The body
    // pointer stays null until an image or a PDF has really loaded, so each failure and each
    // unsupported type ends in the same error label.
    setWindowTitle(attachment.filename);
    const Theme& t = theme();
    resize(720, 540);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(t.panelBackground));
    setPalette(palette);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(8);
    auto* name =
        paletteLabel(attachment.filename, systemFont(13, QFont::DemiBold), t.chromeText, this);
    header->addWidget(name);
    header->addWidget(paletteLabel(chatrows::formattedByteCount(attachment.byteCount),
                                   systemFont(11), t.chromeMutedText, this));
    header->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this);
    connect(shortcut, &QShortcut::activated, this, &QDialog::accept);
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    QWidget* body = nullptr;
    const auto bytes = QByteArray::fromBase64Encoding(attachment.base64Data.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (bytes && attachment.mediaType.startsWith(QLatin1String("image/"))) {
        QImage image;
        if (image.loadFromData(*bytes)) {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignCenter);
            label->setContentsMargins(16, 16, 16, 16);
            // Scales to fit inside 688 by 476 with the proportions kept: 1376 by 688 becomes 688
            // by 344. Smaller pictures are enlarged, so 100 by 100 becomes 476 by 476. The width
            // is the sheet's 720 less the two margins of 16.
            label->setPixmap(QPixmap::fromImage(
                image.scaled(688, 476, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            body = label;
        }
    } else if (bytes && attachment.mediaType == QLatin1String("application/pdf")) {
        auto* document = new QPdfDocument(this);
        // The document goes on reading from this buffer while pages are drawn, so the buffer
        // belongs to the sheet instead of living on the stack, and it must be open before load().
        auto* buffer = new QBuffer(this);
        buffer->setData(*bytes);
        buffer->open(QIODevice::ReadOnly);
        document->load(buffer);
        // A damaged or locked PDF doesn't reach Ready, and one without pages has nothing to show;
        // both leave the body null.
        if (document->status() == QPdfDocument::Status::Ready && document->pageCount() > 0) {
            auto* view = new QPdfView(this);
            view->setDocument(document);
            view->setPageMode(QPdfView::PageMode::MultiPage);
            view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
            body = view;
        }
    }
    // Recorded before the error label takes the body's place, since afterwards the pointer is set
    // in either case.
    m_showsContent = body != nullptr;
    if (!body) {
        body = paletteLabel(QStringLiteral("Couldn't decode this attachment for preview."),
                            systemFont(12), t.chromeMutedText, this);
        static_cast<QLabel*>(body)->setAlignment(Qt::AlignCenter);
        body->setObjectName(QStringLiteral("previewError"));
    }
    body->setMinimumSize(480, 360);
    column->addWidget(body, 1);
}

// --- ThinkingIndicator

ThinkingIndicator::ThinkingIndicator(QWidget* parent) : QWidget(parent) {
    // The width is three dots of 5, two gaps of 4 and a margin of 2 on either side, 27 in total.
    // The timer repaints about 30 times a second; the dots' state comes from the clock, so a late
    // tick causes no drift.
    setFixedSize(3 * 5 + 2 * 4 + 4, 10);
    auto* timer = new QTimer(this);
    timer->setInterval(33);
    connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    timer->start();
}

// Gives a dot's opacity and scale at a moment of a 1.2 second cycle, with each further dot running
// 0.18 seconds behind. The triangle wave w rises from 0 to 0.5 and back. For dot 0 at 0 seconds
// the result is opacity 0.35 and scale 0.85; at 0.6 seconds it is 1.0 and 1.175. The time must be
// at least 0.18 * index, because fmod keeps a negative sign.
std::pair<double, double> ThinkingIndicator::dot(int index, double seconds) {
    const double p = std::fmod(seconds - 0.18 * index, 1.2) / 1.2;
    const double w = p < 0.5 ? p : 1 - p;
    const double opacity = 2 * w * 0.65 + 0.35;
    return {opacity, (opacity - 0.35) * 0.5 + 0.85};
}

void ThinkingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Seconds since 1 January 2001, 00:00 UTC.
    const double t = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    const QColor colour = theme().chromeMutedText;
    for (int i = 0; i < 3; ++i) {
        const auto [opacity, scale] = dot(i, t);
        // Centres lie 9 apart, a dot and a gap: 4.5, 13.5 and 22.5. The largest radius is 2.5 *
        // 1.175, about 2.94, so a swollen dot stays inside the 27 by 10 widget.
        const QPointF centre(2 + 2.5 + i * 9.0, 5);
        painter.setOpacity(opacity);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, 2.5 * scale, 2.5 * scale);
    }
}

// --- MessageBubble

MessageBubble::MessageBubble(const ChatMessage& message, VevozChatStore& store, QObject* jumpTarget,
                             QWidget* parent)
    : QWidget(parent), m_store(&store), m_jumpTarget(jumpTarget), m_message(message) {
    // Two animations feed applyFade(): this one moves the height of the faded band at the foot of
    // a streaming reply, the other moves m_textShown from 0 to 1 when the text changes. They can
    // overlap, so neither sets the effects directly.
    m_bandAnimation.setDuration(250);
    m_bandAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_bandAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_band = v.toDouble();
        applyFade();
    });
    m_textAnimation.setDuration(textTransitionMilliseconds);
    m_textAnimation.setEasingCurve(QEasingCurve::OutCubic);
    m_textAnimation.setStartValue(0.0);
    m_textAnimation.setEndValue(1.0);
    connect(&m_textAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_textShown = v.toDouble();
        applyFade();
    });
    connect(&m_textAnimation, &QVariantAnimation::finished, this, [this] {
        m_textShown = 1;
        // The finished snapshot is hidden and its pixels are released, but the label stays for the
        // next fade.
        if (m_previousText) {
            m_previousText->hide();
            m_previousText->setPixmap(QPixmap());
        }
        applyFade();
    });
    // Comes last because rebuild() ends in followStreaming(), which may start the band animation
    // configured above.
    rebuild();
}

// Needs an existing m_text. The old look has to be grabbed before setText() replaces it, and the
// label itself then holds the new text for the whole fade.
void MessageBubble::crossFadeText(const QString& html) {
    // A reply streams in many small changes: while one fade runs, the text as it was before it
    // keeps fading out and the newer text shows under it (one snapshot per fade, not per chunk).
    const bool fading = m_textAnimation.state() == QAbstractAnimation::Running;
    // Text that is hidden or has no size yet has no picture to fade from, so it changes at once.
    if (!fading && m_text->isVisible() && !m_text->size().isEmpty()) {
        const QPixmap before = m_text->grab();  // the text as it shows now
        // The overlay has to share m_text's parent for the geometry below to fit, so a new one is
        // made when the parent differs. It lets the mouse through, which keeps selection and links
        // of the new text working during the fade.
        if (!m_previousText || m_previousText->parentWidget() != m_text->parentWidget()) {
            m_previousText = new QLabel(m_text->parentWidget());
            m_previousText->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_previousText->setGraphicsEffect(new QGraphicsOpacityEffect(m_previousText));
        }
        m_previousText->setPixmap(before);
        // The overlay is outside the layout and placed by hand. Its size is in logical units: on a
        // screen of ratio 2, a 400 by 80 pixel grab covers 200 by 40.
        m_previousText->setGeometry(
            QRect(m_text->geometry().topLeft(), before.deviceIndependentSize().toSize()));
        m_previousText->show();
        m_previousText->raise();
        m_textShown = 0;
        m_textAnimation.start();
    }
    m_text->setText(html);
    applyFade();
}

void MessageBubble::followStreaming() {
    const bool fades = m_text && m_message.role == ChatMessage::Role::assistant;
    const double target = fades && m_message.isStreaming ? streamingFadeBand : 0.0;
    // The new target is compared with where a running animation is going, not with the current
    // band. Otherwise each chunk of a stream would restart the animation from its present value
    // and it would hardly advance.
    const double heading = m_bandAnimation.state() == QAbstractAnimation::Running
                               ? m_bandAnimation.endValue().toDouble()
                               : m_band;
    if (target == heading) {
        applyFade();
        return;
    }
    m_bandAnimation.stop();
    // Starting from the current band avoids a jump when the stream ends while the band is still
    // opening.
    m_bandAnimation.setStartValue(m_band);
    m_bandAnimation.setEndValue(target);
    m_bandAnimation.start();
}

// The newest lines fade out: opaque down to the band, then linearly to transparent at the foot.
// During a change of the text the new text comes in as the old one goes.
void MessageBubble::applyFade() {
    if (!m_text) {
        return;
    }
    const double foot = m_text->height();
    // With a height of 200 and a band of 40 the mask is opaque down to 160 and clear at 200. Text
    // shorter than the band starts fading at its top edge, thanks to the clamp at 0.
    QLinearGradient mask(0, std::max(0.0, foot - m_band), 0, foot);
    mask.setColorAt(0, Qt::black);
    mask.setColorAt(1, Qt::transparent);
    if (m_previousText) {
        if (auto* before =
                qobject_cast<QGraphicsOpacityEffect*>(m_previousText->graphicsEffect())) {
            // The overlay gets the complement of the new text's opacity, so at 0.3 shown it is
            // still at 0.7. A band of 0 uses plain black, an opaque mask, in place of the
            // gradient.
            before->setOpacity(1 - m_textShown);
            before->setOpacityMask(m_band > 0 ? QBrush(mask) : QBrush(Qt::black));
        }
    }
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_text->graphicsEffect());
    // Nothing is left to fade. The effect is switched off rather than removed, so the label paints
    // directly again and the object is ready for the next change.
    if (m_band <= 0 && m_textShown >= 1) {
        if (fade) {
            fade->setEnabled(false);
        }
        return;
    }
    if (!fade) {
        fade = new QGraphicsOpacityEffect(m_text);
        m_text->setGraphicsEffect(fade);
    }
    fade->setOpacity(m_textShown);
    fade->setOpacityMask(m_band > 0 ? QBrush(mask) : QBrush(Qt::black));
    fade->setEnabled(true);
}

bool MessageBubble::eventFilter(QObject* watched, QEvent* event) {
    // The mask is measured from the label's foot, so it must be recomputed when wrapping or new
    // text changes the height. The event itself is passed on.
    if (watched == m_text && event->type() == QEvent::Resize) {
        applyFade();
    }
    return QWidget::eventFilter(watched, event);
}

// Chooses the cheapest update: nothing when message and citations are unchanged, a text swap when
// a reply that already has text changes, and a full rebuild for the rest. The text swap keeps the
// label, so a stream doesn't recreate widgets for each chunk.
void MessageBubble::setMessage(const ChatMessage& message) {
    std::vector<AICitation> citations;
    if (m_store && message.role == ChatMessage::Role::assistant) {
        // Citations are kept in the store by message id, apart from the message, so they are
        // looked up on each call. A change in them alone is enough to cause a rebuild.
        const auto it = m_store->citationsByMessageID().find(message.id);
        if (it != m_store->citationsByMessageID().end()) {
            citations = it->second;
        }
    }
    if (message == m_message && citations == m_citations && m_column) {
        return;
    }
    // A growing reply only changes its text.
    if (m_text && message.role == ChatMessage::Role::assistant && !message.content.isEmpty() &&
        !m_message.content.isEmpty() && message.attachments == m_message.attachments &&
        citations == m_citations) {
        m_message = message;
        crossFadeText(chatrows::markdownHtml(message.content));
        // Runs after m_message is replaced, since it reads the streaming flag from there; the last
        // update of a reply is what closes the band.
        followStreaming();
        return;
    }
    m_message = message;
    rebuild();
}

std::vector<AttachmentChip*> MessageBubble::chips() const {
    std::vector<AttachmentChip*> list;
    for (AttachmentChip* chip : findChildren<AttachmentChip*>()) {
        list.push_back(chip);
    }
    return list;
}

std::vector<CitationChip*> MessageBubble::citationChips() const {
    std::vector<CitationChip*> list;
    for (CitationChip* chip : findChildren<CitationChip*>()) {
        list.push_back(chip);
    }
    return list;
}

void MessageBubble::rebuild() {
    // A widget refuses a second layout, so the old one goes first, then the direct children with
    // what is inside them. The raw pointers are cleared right after, as they pointed into that
    // tree and applyFade() and paintEvent() test them.
    delete layout();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    m_text = nullptr;
    m_bubble = nullptr;
    const Theme& t = theme();
    const bool user = m_message.role == ChatMessage::Role::user;
    if (m_store && m_message.role == ChatMessage::Role::assistant) {
        const auto it = m_store->citationsByMessageID().find(m_message.id);
        m_citations =
            it != m_store->citationsByMessageID().end() ? it->second : std::vector<AICitation>{};
    } else {
        m_citations.clear();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    // Indexed by the role's numeric value, so the order of these texts has to follow the order of
    // ChatMessage::Role.
    static const char* const headers[] = {"You", "Vevoz", "System", ""};
    auto* header = paletteLabel(QString::fromLatin1(headers[int(m_message.role)]),
                                systemFont(11, QFont::DemiBold), t.chromeMutedText, this);
    outer->addWidget(header, 0, user ? Qt::AlignRight : Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row);
    auto* content = new QWidget(this);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    const Qt::Alignment align = user ? Qt::AlignRight : Qt::AlignLeft;
    // The stretch pushes the writer's messages to the right and the others to the left, and the
    // spacing of 24 keeps a gap on the opposite side even when the text fills the row.
    if (user) {
        row->addSpacing(24);
        row->addStretch(1);
        row->addWidget(content, 0);
    } else {
        row->addWidget(content, 0);
        row->addStretch(1);
        row->addSpacing(24);
    }
    for (const VevozAttachment& attachment : m_message.attachments) {
        // Without a remove callback the chip is in its preview mode; its request is passed on as
        // the bubble's own signal.
        auto* chip = new AttachmentChip(attachment, nullptr, content);
        connect(chip, &AttachmentChip::previewRequested, this,
                &MessageBubble::attachmentPreviewRequested);
        m_column->addWidget(chip, 0, align);
    }
    // A user message made of files alone gets no bubble. m_bubble and m_text then stay null, and
    // painting and fading return early.
    const bool filesAlone = user && m_message.content.isEmpty() && !m_message.attachments.empty();
    if (!filesAlone) {
        m_bubble = new QWidget(content);
        m_bubble->setObjectName(QStringLiteral("bubble"));
        auto* inside = new QVBoxLayout(m_bubble);
        inside->setContentsMargins(12, 9, 12, 9);
        if (m_message.content.isEmpty() && m_message.isStreaming) {
            inside->addWidget(new ThinkingIndicator(m_bubble));
        } else {
            m_text = paletteLabel(QString(), systemFont(13), t.chromeText, m_bubble);
            m_text->setWordWrap(true);
            m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
            // Assistant replies alone are shown as rich text. Other roles use plain text, so
            // something like "<b>" typed by the writer appears literally.
            if (m_message.role == ChatMessage::Role::assistant) {
                m_text->setTextFormat(Qt::RichText);
                // With the label's own link handling off, a click arrives as linkActivated and
                // passes the scheme check in openLink().
                m_text->setOpenExternalLinks(false);
                connect(m_text, &QLabel::linkActivated, m_text, &openLink);
                m_text->setText(chatrows::markdownHtml(m_message.content));
                m_text->installEventFilter(this);
            } else {
                m_text->setTextFormat(Qt::PlainText);
                m_text->setText(m_message.content);
            }
            inside->addWidget(m_text);
        }
        // Beside a stretch rather than aligned, so that its height is reckoned for the width it
        // is given: the row below it (citations, files) may make the column wider than the
        // bubble, and an aligned bubble would then be laid out one line too short.
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        if (user) {
            line->addStretch(1);
        }
        line->addWidget(m_bubble);
        if (!user) {
            line->addStretch(1);
        }
        m_column->addLayout(line);
    }
    if (!m_citations.empty()) {
        auto* chips = new CitationChipsRow(m_citations, content);
        for (CitationChip* chip : chips->chips()) {
            const QString cited = chip->citation().citedText;
            // The click may come long after the answer, when the document is already closed. The
            // guarded pointer is then null, the cast gives null and the click does nothing.
            const QPointer<QObject> target = m_jumpTarget;
            connect(chip, &CitationChip::clicked, chip, [cited, target] {
                // The editor of the document the answer was about reveals the cited scene.
                if (auto* controller = qobject_cast<EditorController*>(target.data())) {
                    emit EditorSignals::shared().jumpToCitation(controller, cited);
                }
            });
        }
        m_column->addWidget(chips);
    }
    // Done once the label exists: a reply rebuilt while streaming needs its band, and other
    // messages need it closed.
    followStreaming();
    update();
}

// Paints the bubble's background on the whole row, beneath the children; m_bubble itself is a
// plain container that supplies the area.
void MessageBubble::paintEvent(QPaintEvent*) {
    if (!m_bubble) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& t = theme();
    // geometry() is relative to the bubble's parent, so it is mapped from there into this widget's
    // coordinates before painting.
    const QRectF area =
        QRectF(m_bubble->geometry().translated(m_bubble->parentWidget()->mapTo(this, QPoint(0, 0))))
            .adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(area, 12, 12);
    if (m_message.role == ChatMessage::Role::user) {
        painter.fillPath(shape, withAlpha(t.accent, 0.18));
    } else {
        painter.fillPath(shape, QColor(t.vevozAssistantBubble));
        painter.setPen(QPen(QColor(t.panelBorder), 0.5));
        painter.drawPath(shape);
    }
}

// --- ToolActivityRow

namespace {

// The first line of a tool group: one button whose label is a row of small views.
class ToolActivityTitleButton : public QToolButton {
  public:
    using QToolButton::QToolButton;
    // A tool button reckons its size from its text and icon, which are unused here, so the size
    // comes from the layout inside it. Otherwise the row of parts would be cut off.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The grey dot before a finished tool group's title.
class ToolActivityDot : public QWidget {
  public:
    explicit ToolActivityDot(QWidget* parent) : QWidget(parent) { setFixedSize(4, 4); }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

  private:
    QColor m_color;
};

}  // namespace

// --- ShimmerText

ShimmerText::ShimmerText(const QString& text, const QColor& baseColor, const QColor& highlightColor,
                         QWidget* parent)
    : QWidget(parent), m_text(text), m_base(baseColor), m_highlight(highlightColor) {
    setFont(systemFont(11, QFont::Normal, true));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One sweep runs from -1 to 1 in 1.4 seconds and repeats without end. It isn't started here
    // but in showEvent(), so a hidden row costs no repaints.
    m_sweep.setStartValue(-1.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(1400);
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toDouble();
        update();
    });
}

void ShimmerText::setText(const QString& text) {
    if (text != m_text) {
        m_text = text;
        // The size policy is fixed, so the layout has to ask for the new size hint, or a longer
        // title would be clipped.
        updateGeometry();
        update();
    }
}

void ShimmerText::setColors(const QColor& baseColor, const QColor& highlightColor) {
    m_base = baseColor;
    m_highlight = highlightColor;
    update();
}

QSize ShimmerText::sizeHint() const {
    const QFontMetrics metrics(font());
    // The slant of the last letter reaches past its advance.
    return {metrics.horizontalAdvance(m_text) + metrics.averageCharWidth() / 2, metrics.height()};
}

void ShimmerText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double y = height() / 2.0;
    // The gradient is one text width long and moves with the phase. At width 100 its bright centre
    // is at -50 for phase -1, at 50 for phase 0 and at 150 for phase 1. At both ends the text has
    // the dimmed base colour throughout, so the loop restarts without a visible jump.
    QLinearGradient band(QPointF(m_phase * w, y), QPointF((m_phase + 1) * w, y));
    band.setColorAt(0, withAlpha(m_base, 0.55));
    band.setColorAt(0.5, m_highlight);
    band.setColorAt(1, withAlpha(m_base, 0.55));
    painter.setPen(QPen(QBrush(band), 1));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void ShimmerText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Guards against restarting a sweep that is already running.
    if (m_sweep.state() != QAbstractAnimation::Running) {
        m_sweep.start();
    }
}

void ShimmerText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_sweep.stop();
    // Back to the phase where the highlight lies left of the text, so the first frame after
    // showing again is plain.
    m_phase = -1.0;
}

// --- PulsingSparkle

PulsingSparkle::PulsingSparkle(QWidget* parent) : QWidget(parent) {
    setFixedSize(10, 10);
    // The pulse goes from full to 0.35 at half time and back. Equal start and end values make the
    // endless loop seamless.
    m_pulse.setStartValue(1.0);
    m_pulse.setKeyValueAt(0.5, 0.35);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(1000);
    m_pulse.setLoopCount(-1);
    m_pulse.setEasingCurve(QEasingCurve::InOutSine);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
    });
}

void PulsingSparkle::setColor(const QColor& color) {
    m_color = color;
    update();
}

void PulsingSparkle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // A four-pointed star with concave sides.
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    QPainterPath star;
    // The path visits the top, right, bottom and left tips. Each curve has the centre as its
    // control point, which pulls the sides inward.
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c, QPointF(c.x() + r, c.y()));
    star.quadTo(c, QPointF(c.x(), c.y() + r));
    star.quadTo(c, QPointF(c.x() - r, c.y()));
    star.quadTo(c, QPointF(c.x(), c.y() - r));
    // With a radius of 5 this adds a disc of radius 1.1 to fill out the thin middle. Uniting it
    // with the star paints the overlap once, so the centre isn't denser when the opacity is low.
    QPainterPath body;
    body.addEllipse(c, r * 0.22, r * 0.22);
    painter.fillPath(star.united(body), m_color);
}

void PulsingSparkle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pulse.state() != QAbstractAnimation::Running) {
        m_pulse.start();
    }
}

void PulsingSparkle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pulse.stop();
    // Reset so that the sparkle starts from full opacity when shown again.
    m_opacity = 1.0;
}

// --- ToolActivityRow

ToolActivityRow::ToolActivityRow(const ChatMessage& message, bool live, QWidget* parent)
    : QWidget(parent), m_message(message), m_live(live) {
    // Creates the parts for both states once, the sparkle and shimmer for a running group and the
    // dot and title for a finished one. refresh() then switches between them, so going from live
    // to finished needs no new row.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_button = new ToolActivityTitleButton(this);
    m_button->setAutoRaise(true);
    m_button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    auto* line = new QHBoxLayout(m_button);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    m_sparkle = new PulsingSparkle(m_button);
    m_shimmer = new ShimmerText(QString(), QColor(), QColor(), m_button);
    m_dot = new ToolActivityDot(m_button);
    m_title = new QLabel(m_button);
    m_title->setFont(systemFont(11, QFont::Normal, true));
    m_chevron = new QLabel(m_button);
    for (QWidget* part : {static_cast<QWidget*>(m_sparkle), static_cast<QWidget*>(m_shimmer), m_dot,
                          static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_chevron)}) {
        // Clicks on the parts have to reach the button beneath them, or pressing the title or the
        // chevron wouldn't open the list.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(part, 0, Qt::AlignVCenter);
    }
    connect(m_button, &QToolButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        refresh();
    });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    m_list = new QWidget(this);
    new QVBoxLayout(m_list);
    m_list->layout()->setContentsMargins(12, 0, 0, 0);
    m_list->layout()->setSpacing(2);
    column->addWidget(m_list);
    refresh();
}

// m_expanded isn't touched, so a list the user opened keeps its state when the message changes.
void ToolActivityRow::setMessage(const ChatMessage& message, bool live) {
    if (message == m_message && live == m_live) {
        return;
    }
    m_message = message;
    m_live = live;
    refresh();
}

// Brings the whole row in line with the message, the live flag, m_expanded and the theme. It may
// be called repeatedly, because it sets each part afresh and rebuilds the list.
void ToolActivityRow::refresh() {
    const Theme& t = theme();
    const std::size_t n = m_message.toolNames.size();
    const QString title = chatrows::toolGroupTitle(m_message.toolNames, m_live);
    // There is something to unfold only in a finished group of two or more tools; for one tool the
    // title already says it.
    m_button->setEnabled(!m_live && n >= 2);
    m_button->setAccessibleName(title);
    m_sparkle->setColor(t.accent);
    m_sparkle->setVisible(m_live);
    m_shimmer->setText(title);
    m_shimmer->setColors(t.chromeText, t.accent);
    m_shimmer->setVisible(m_live);
    static_cast<ToolActivityDot*>(m_dot)->setColor(withAlpha(t.chromeMutedText, 0.6));
    m_dot->setVisible(!m_live);
    m_title->setText(title);
    // Inside the button's style sheet a palette colour would not hold.
    m_title->setStyleSheet(QStringLiteral("color:%1;").arg(css(QColor(t.chromeMutedText))));
    m_title->setVisible(!m_live);
    // The chevron points down while the list is open.
    m_chevron->setPixmap(SymbolPainter::icon(m_expanded ? QStringLiteral("chevron.down")
                                                        : QStringLiteral("chevron.right"),
                                             t.chromeMutedText, 8)
                             .pixmap(8, 8));
    m_chevron->setVisible(n > 1);
    m_button->updateGeometry();
    // The old lines are deleted first, and the layout drops deleted widgets by itself. Without
    // this, each call would append the names again.
    for (QWidget* child : m_list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    // While the group is live the list stays closed, but m_expanded is kept, so a list opened
    // earlier comes back when the group finishes.
    const bool open = m_expanded && !m_live && n > 1;
    if (open) {
        for (const QString& name : m_message.toolNames) {
            m_list->layout()->addWidget(
                paletteLabel(QStringLiteral("\u00B7 ") + chatrows::toolLabel(name), systemFont(10),
                             t.chromeMutedText, m_list));
        }
    }
    m_list->setVisible(open);
}

// --- ChatErrorRow

ChatErrorRow::ChatErrorRow(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
    // Puts a mark beside a column holding the fixed heading, the reason and a retry button. The
    // reason's label is kept as a member so that setMessage() can change it without building the
    // row again.
    const Theme& t = theme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* mark = paletteLabel(QStringLiteral("\u25C6"), systemFont(12), QColor(255, 59, 48), this);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(paletteLabel(QStringLiteral("Vevoz couldn't finish that turn"),
                                   systemFont(11, QFont::DemiBold), t.chromeText, this));
    m_message = paletteLabel(message, systemFont(11), t.chromeMutedText, this);
    m_message->setWordWrap(true);
    // Plain text shows the reason literally, including angle brackets, and it can be selected for
    // copying.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);
    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_retry->setFont(systemFont(11));
    // The callback is copied into the connection and stays the same for the row's lifetime; an
    // empty one makes the button do nothing.
    connect(m_retry, &QPushButton::clicked, this, [onRetry] {
        if (onRetry) {
            onRetry();
        }
    });
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
}

void ChatErrorRow::setMessage(const QString& message) {
    m_message->setText(message);
}

void ChatErrorRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red(255, 59, 48);
    QPainterPath shape;
    // As with the chip, the inset leaves room for the 0.5 wide border, drawn in the same red as
    // the mark at a quarter of its strength.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
    painter.fillPath(shape, withAlpha(red, 0.08));
    painter.setPen(QPen(withAlpha(red, 0.25), 0.5));
    painter.drawPath(shape);
}

}  // namespace vivevod
