/*
 * Keeps the onboarding's due flag and its held document as function-local statics, made on first
 * use and shared by the whole process.
 */
#include "onboarding/OOBSessionFlag.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>

namespace vivevod {

OOBSessionFlag& OOBSessionFlag::shared() {
    // The application object must exist by then, since its arguments are read here.
    static OOBSessionFlag flag{isDue(UserDefaults::standard(), QCoreApplication::arguments())};
    return flag;
}

bool OOBSessionFlag::isDue(const UserDefaults& defaults, const QStringList& arguments) {
    if (!defaults.boolForKey(completeKey)) {
        return true;
    }
    return arguments.contains(launchArgument);
}

std::optional<QUrl>& oobPendingDocumentURL() {
    static std::optional<QUrl> url;
    return url;
}

}  // namespace vivevod
