#pragma once

#include <QString>

#include <optional>

namespace vivevod {

// Who the hosted authentication client reports as signed in: the user id, or none before it is
// configured and while nobody is signed in. Main thread.
std::optional<QString> currentAccountUid();

}  // namespace vivevod
