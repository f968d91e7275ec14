#pragma once

#include <QString>

class QWidget;

namespace vivevod {

// The identifiers that tell the application's top-level windows apart, carried as each window's
// objectName. A window without one of these belongs to no group and is ignored by the window
// logic. No window of the application is restored at the next start. Constants only.
namespace WindowIdentifier {

inline constexpr char startup[] = "startup";  // the start window
inline constexpr char editor[] = "editor";    // every document window
inline constexpr char oob[] = "oob";          // first-run onboarding
inline constexpr char about[] = "vivevod.about";
inline constexpr char updateCheck[] = "vivevod.update-check";

// The identifier of `window` (its objectName; empty for none or a null window).
QString of(const QWidget* window);
bool is(const QWidget* window, const char* identifier);

}  // namespace WindowIdentifier

}  // namespace vivevod
