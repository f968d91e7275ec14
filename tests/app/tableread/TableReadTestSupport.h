#pragma once

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsServices.h"
#include "window/ActiveDocument.h"
#include "window/DocumentSession.h"
#include "window/PendingOpenList.h"

#include <QFile>
#include <QTemporaryDir>

namespace vivevod::tableread_test {

// Voice features on or off, as the account's capability would say.
class Capability : public VoiceCapabilitySource {
  public:
    std::optional<bool> enabled;
    std::optional<bool> isVoiceEnabled() const override { return enabled; }
    void set(std::optional<bool> value) {
        enabled = value;
        emit voiceEnabledChanged();
    }
};

// The process-wide stand-ins of one test: defaults and registries.
struct World {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    DocumentIdentityRegistry identity{dir.filePath(QStringLiteral("identity.json"))};
    OpenDocumentRegistry openDocuments;
    ActiveDocument active;
    World() { PendingOpenList::clear(); }
    QString path(const QString& name) const { return dir.filePath(name); }
    DocumentSession::Environment environment() {
        DocumentSession::Environment env;
        env.defaults = &defaults;
        env.identity = &identity;
        env.openDocuments = &openDocuments;
        env.activeDocument = &active;
        return env;
    }
    QString write(const QString& name, const QByteArray& text) const {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path(name);
    }
};

// Two short scenes.
inline const QByteArray& twoScenes() {
    static const QByteArray text =
        "INT. KITCHEN - NIGHT\n\n"
        "Anna waits by the door.\n\n"
        "ANNA\nIs anyone there?\n\n"
        "EXT. GARDEN - NIGHT\n\n"
        "Ben steps out of the dark.\n\n"
        "BEN\nOnly me. I brought the lamp.\n\n"
        "ANNA\nThen light it, please.\n";
    return text;
}

}  // namespace vivevod::tableread_test
