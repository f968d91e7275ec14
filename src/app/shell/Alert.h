#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vivevod {

// A modal alert: a message, an informative text and its buttons in order. run() answers the
// index of the chosen button (-1 when dismissed). Tests replace the presenter.
//
// Main thread only.
struct Alert {
    enum class Style { informational, warning };
    Style style = Style::informational;
    QString message;
    QString informative;
    QStringList buttons{QStringLiteral("OK")};

    int run() const;
    static std::function<int(const Alert&)>& presenter();
};

}  // namespace vivevod
