#pragma once

#include "model/ElementType.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace vivevod {

// The element-type toast: the name of a paragraph's new kind in small capitals on a glass
// backdrop, laid over the bottom centre of the editor while the editing model holds a toast
// value. It springs in, holds (1.2 s), fades (0.26 s) and then calls its expiry callback, which
// clears the value. A new toast (a new id) while one shows changes the label at once, springs in
// again and gets a full hold of its own; hiding it cancels the callback. Clicks pass through.
//
// GUI thread only.
class ElementTypeToast : public QWidget {
    Q_OBJECT
  public:
    static constexpr int holdMs = 1200;
    static constexpr int fadeMs = 260;

    explicit ElementTypeToast(QWidget* parent = nullptr);

    // The label of a kind ("SCENE HEADING", ...; the dual-dialogue kinds as their plain ones,
    // none as "ACTION").
    static QString label(ElementType type);

    // Shows the toast `id` for `type`; `onExpire` runs once it has faded out.
    void showToast(ElementType type, qint64 id, std::function<void()> onExpire);
    // Removes it without calling back.
    void dismiss();

    QString text() const { return m_text; }
    qint64 toastId() const { return m_id; }
    // 0 (hidden) ... 1 (fully shown).
    double visibility() const { return m_visibility; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void animateTo(double target, int durationMs, bool spring);
    void reposition();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString m_text;
    qint64 m_id = 0;
    double m_visibility = 0;
    QVariantAnimation* m_animation;
    QTimer m_hold;
    QTimer m_fade;
    std::function<void()> m_onExpire;
};

}  // namespace vivevod
