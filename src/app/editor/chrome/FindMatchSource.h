#pragma once

#include "editor/engine/TextRange.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// The find state of a document window as the editor views read it: whether the find bar is
// shown, its query, the matches and the current one. The status bar shows the match position and
// the scroll map the matches' bands. The find subsystem provides it and emits changed() after
// every change; a view without one shows no match.
//
// GUI thread only.
class FindMatchSource : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    virtual bool isVisible() const = 0;
    virtual QString query() const = 0;
    virtual std::vector<TextRange> matches() const = 0;
    virtual std::optional<qsizetype> currentIndex() const = 0;

  signals:
    void changed();
};

}  // namespace vivevod
