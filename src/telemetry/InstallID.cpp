/*
 * Gives an install one lasting identity: the id is created on first use, and later calls return
 * the stored text.
 */
#include "InstallID.h"

#include "platform/UserDefaults.h"

#include <QUuid>

namespace vivevod {

QString InstallID::getOrCreate(UserDefaults& defaults) {
    const QString key = QString::fromLatin1(defaultsKey);
    if (const std::optional<JSONValue> stored = defaults.objectForKey(key)) {
        // A stored value that is empty or not text is replaced below.
        if (const QString* text = stored->asString(); text && !text->isEmpty()) {
            return *text;
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setString(key, id);
    return id;
}

}  // namespace vivevod
