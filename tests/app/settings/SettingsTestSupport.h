/*
 * Supplies the settings tests with preferences, theme store, voice capability and services that
 * leave the user's own settings alone. SettingsFixture wires them together: the theme store reads
 * and writes the temporary preferences, and the service callbacks record what they were asked in
 * its public members. A test changes these members directly and watches a pane, or the window from
 * makeView(), respond.
 */
#pragma once

#include "platform/UserDefaults.h"
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vivevod::test {

// Light whatever the desktop uses, so results do not vary with the machine.
class FixedAppearance : public SystemAppearance {
  public:
    Appearance appearance() const override { return Appearance::light; }
};

// The theme store's storage over the test's preferences.
class DefaultsThemeStorage : public ThemeStore::Storage {
  public:
    explicit DefaultsThemeStorage(UserDefaults& defaults) : m_defaults(defaults) {}
    std::optional<QString> string(const QString& key) const override {
        return m_defaults.stringForKey(key);
    }
    void setString(const QString& key, const QString& value) override {
        m_defaults.setString(key, value);
    }

  private:
    UserDefaults& m_defaults;
};

// A voice capability the test sets.
class SettableVoiceCapability : public VoiceCapabilitySource {
  public:
    std::optional<bool> isVoiceEnabled() const override { return m_enabled; }
    // Emits even when the value stays the same, so a listener has to cope with repeats. nullopt
    // means that the capability is not known.
    void set(std::optional<bool> enabled) {
        m_enabled = enabled;
        emit voiceEnabledChanged();
    }

  private:
    std::optional<bool> m_enabled;
};

// Preferences in a temporary folder, a theme store over them and hosted panes that are plain
// labels naming their category.
struct SettingsFixture {
    // The order of the members matters: each is built from those above it and destroyed before
    // them.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    DefaultsThemeStorage storage{defaults};
    FixedAppearance appearance;
    ThemeStore themes{&storage, appearance};
    SettableVoiceCapability voice;
    SettingsServices services;
    std::vector<bool> optIns;
    int updateChecks = 0;

    SettingsFixture() {
        // The slot is static and outlives the fixture, so a request left by an earlier test is
        // dropped. A test that needs one sets it after building the fixture.
        SettingsView::pendingCategory().reset();
        const auto label = [](const char* name) {
            return [name] {
                auto* pane = new QLabel(QString::fromLatin1(name));
                pane->setObjectName(QString::fromLatin1(name));
                return pane;
            };
        };
        services.accountPane = label("AccountPane");
        services.writingPane = label("WritingPane");
        services.voicePane = label("VoicePane");
        services.voiceCapability = &voice;
        // Captures this, so the fixture has to stay where it was built.
        services.checkForUpdates = [this] { ++updateChecks; };
        services.setAnalyticsOptIn = [this](bool enabled) { optIns.push_back(enabled); };
    }

    std::unique_ptr<SettingsView> makeView() {
        return std::make_unique<SettingsView>(
            SettingsView::Environment{defaults, themes, services});
    }

    static void settle() {
        QCoreApplication::processEvents();
        // The second pass picks up work queued while the first one ran.
        QCoreApplication::processEvents();
    }
};

inline QString detailName(const SettingsView& view) {
    return view.detail() ? view.detail()->objectName() : QString();
}

}  // namespace vivevod::test
