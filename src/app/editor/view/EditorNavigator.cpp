#include "editor/view/EditorNavigator.h"

#include "editor/engine/EditorLogging.h"
#include "editor/engine/LivePagination.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/TextLayoutQueries.h"
#include "model/CharacterStats.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace vivevod {

namespace {

// How far above a revealed line or page top the viewport starts, in points.
constexpr double kRevealTopMargin = 30;
// How long a reveal holds caret-following scrolls back.
constexpr int kRevealSuppressionMs = 300;
constexpr int kLoadSuppressionMs = 500;

}  // namespace

double EditorNavigator::scrollY() const {
    return m_view.geometry().viewYForScrollValue(m_view.verticalScrollBar()->value());
}

bool EditorNavigator::scrollToViewY(double y, std::source_location caller) {
    if (!std::isfinite(y)) {
        qCWarning(lcEditor, "%s: refused to scroll to a non-finite position",
                  caller.function_name());
        return false;
    }
    m_view.verticalScrollBar()->setValue(m_view.geometry().scrollValueForViewY(y));
    return true;
}

void EditorNavigator::scrollViewRectToVisible(const QRectF& viewRect) {
    const EditorPageGeometry& geometry = m_view.geometry();
    const double zoom = geometry.zoom();
    QScrollBar* vertical = m_view.verticalScrollBar();
    QScrollBar* horizontal = m_view.horizontalScrollBar();
    const QWidget* viewport = m_view.viewport();
    const double top = viewRect.top() * zoom + geometry.topInset();
    const double bottom = viewRect.bottom() * zoom + geometry.topInset();
    const int value = vertical->value();
    const int height = viewport->height();
    if (top < value) {
        vertical->setValue(int(std::floor(top)));
    } else if (bottom > value + height) {
        vertical->setValue(int(std::ceil(bottom - height)));
    }
    if (viewport->width() < EditorPageGeometry::viewWidth * zoom) {
        const double left = viewRect.left() * zoom;
        const double right = viewRect.right() * zoom;
        const int h = horizontal->value();
        if (left < h) {
            horizontal->setValue(int(std::floor(left)));
        } else if (right > h + viewport->width()) {
            horizontal->setValue(int(std::ceil(right - viewport->width())));
        }
    }
}

void EditorNavigator::ensureCaretVisible() {
    QRectF caret = m_view.caretRect().translated(m_view.geometry().containerOrigin());
    caret.adjust(-8, -8, 8, 8);
    scrollViewRectToVisible(caret);
}

void EditorNavigator::revealParagraphUnrecorded(qsizetype at) {
    EditorEngine& engine = m_view.engine();
    const qsizetype location = std::clamp<qsizetype>(at, 0, engine.textStorage().length());
    engine.setSelectedRange(TextRange{location, 0});
    m_view.setNeedsDisplay();
    const QRectF caret = m_view.caretRect();
    const QPointF origin = m_view.geometry().containerOrigin();
    QRectF rect(caret.x() + origin.x(), caret.y() + origin.y(), std::max(1.0, caret.width()),
                caret.height());
    rect.adjust(-32, -48, 32, 48);
    scrollViewRectToVisible(rect);
}

void EditorNavigator::revealParagraphAtTopUnrecorded(qsizetype at) {
    EditorEngine& engine = m_view.engine();
    const qsizetype location = std::clamp<qsizetype>(at, 0, engine.textStorage().length());
    engine.setSelectedRange(TextRange{location, 0});
    m_view.setNeedsDisplay();
    suppressTypewriterScroll(kRevealSuppressionMs);
    m_view.setFocus(Qt::OtherFocusReason);
    scrollToViewY(std::max(
        0.0, m_view.caretRect().y() + m_view.geometry().verticalInset() - kRevealTopMargin));
}

void EditorNavigator::revealPageUnrecorded(qsizetype page) {
    suppressTypewriterScroll(kRevealSuppressionMs);
    double top = 0;
    if (page > 1) {
        const std::vector<PageBreak> breaks = m_view.pageBreaks();
        const qsizetype n = std::min<qsizetype>(page, qsizetype(breaks.size()) + 1);
        if (n >= 2) {
            top = breaks[std::size_t(n - 2)].yPosition;
        }
    }
    scrollToViewY(std::max(0.0, top + m_view.geometry().verticalInset() - kRevealTopMargin));
}

void EditorNavigator::performNavigationJump(const std::function<void()>& jump) {
    const TextRange beforeSelection = m_view.engine().selectedRange();
    const double beforeScroll = scrollY();
    jump();
    const TextRange afterSelection = m_view.engine().selectedRange();
    if (afterSelection == beforeSelection && scrollY() == beforeScroll) {
        return;
    }
    m_history.record(beforeSelection.location, beforeSelection.end(), beforeScroll);
}

void EditorNavigator::revealParagraph(qsizetype at) {
    performNavigationJump([&] { revealParagraphUnrecorded(at); });
    m_view.setFocus(Qt::OtherFocusReason);
}

void EditorNavigator::revealParagraphAtTop(qsizetype at) {
    performNavigationJump([&] { revealParagraphAtTopUnrecorded(at); });
}

void EditorNavigator::revealPage(qsizetype page) {
    performNavigationJump([&] { revealPageUnrecorded(page); });
}

bool EditorNavigator::revealCue(const QString& named, bool forward) {
    EditorEngine& engine = m_view.engine();
    const TextStorage& storage = engine.textStorage();
    const qsizetype total = storage.length();
    if (total == 0) {
        return false;
    }
    const QString target = CharacterStats::cueName(named);
    const qsizetype caretEnd = std::clamp<qsizetype>(engine.selectedRange().end(), 0, total);
    const auto matches = [&](TextRange paragraph) {
        const auto type = textattr::storedElementType(storage.attributes(paragraph.location));
        if (type != ElementType::character) {
            return false;
        }
        QString text = storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        return CharacterStats::cueName(text) == target;
    };
    std::optional<qsizetype> found;
    if (forward) {
        qsizetype position = storage.paragraphRange(caretEnd).end();
        while (position < total) {
            const TextRange p = storage.paragraphRange(position);
            if (matches(p)) {
                found = p.location;
                break;
            }
            position = p.end();
        }
    } else {
        qsizetype position = 0;
        while (position < caretEnd && position < total) {
            const TextRange p = storage.paragraphRange(position);
            if (matches(p)) {
                found = p.location;
            }
            position = p.end();
        }
    }
    if (!found) {
        return false;
    }
    engine.setSelectedRange(TextRange{*found, 0});
    scrollViewRectToVisible(m_view.caretRect().translated(m_view.geometry().containerOrigin()));
    return true;
}

void EditorNavigator::suppressTypewriterScroll(int milliseconds) {
    m_typewriterScrollSuppressedUntil = QDateTime::currentDateTimeUtc().addMSecs(milliseconds);
}

void EditorNavigator::pinViewportToTopAfterLoad(bool titlePageShown) {
    if (m_skipLoadScrollReset) {
        m_skipLoadScrollReset = false;
        m_loadPinsViewportToTop = false;
        return;
    }
    m_loadPinsViewportToTop = true;
    if (titlePageShown) {
        suppressTypewriterScroll(kLoadSuppressionMs);
    }
    QPointer<EditorCanvas> view(&m_view);
    QTimer::singleShot(0, &m_view, [this, view] {
        if (view && m_loadPinsViewportToTop) {
            m_loadPinsViewportToTop = false;
            view->verticalScrollBar()->setValue(0);
        }
    });
}

}  // namespace vivevod
