/*
 * Gives the table read tests a voice capability they can switch, a world that writes script files
 * for one test, and a fixed script of two scenes.
 */
#pragma once

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsServices.h"
#include "support/SessionWorld.h"
#include "window/ActiveDocument.h"
#include "window/DocumentSession.h"
#include "window/PendingOpenList.h"

#include <QFile>
#include <QTemporaryDir>

namespace vivevod::tableread_test {

// Voice features on or off, as the account's capability would say.
class Capability : public VoiceCapabilitySource {
  public:
    // Empty is a third state beside on and off, and the one a new Capability starts in.
    std::optional<bool> enabled;
    std::optional<bool> isVoiceEnabled() const override { return enabled; }
    void set(std::optional<bool> value) {
        // Stored before the signal goes out, so a slot that asks isVoiceEnabled() gets the new
        // value. The signal is sent even when the value is the same as before.
        enabled = value;
        emit voiceEnabledChanged();
    }
};

// The session services of one test, and its files.
struct World : testsupport::SessionWorld {
    QString write(const QString& name, const QByteArray& text) const {
        // The file is closed when this local goes out of scope, so the caller gets the path of a
        // fully written file. An existing file of that name is overwritten.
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
