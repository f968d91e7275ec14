#pragma once

#include "AuthCoordinator.h"
#include "BackendTestEnvironment.h"
#include "FakeBrowser.h"
#include "InMemoryTelemetrySink.h"
#include "TelemetryClient.h"
#include "onboarding/OOBSessionFlag.h"
#include "onboarding/OOBView.h"
#include "onboarding/OnboardingServices.h"
#include "platform/UserDefaults.h"
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/WindowManager.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vivevod::test {

class LightAppearance : public SystemAppearance {
  public:
    Appearance appearance() const override { return Appearance::light; }
};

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

// The onboarding over preferences of its own, a theme store, a sign-in coordinator with the fake
// browser against the fake service, a telemetry client that records what it sends (opted in),
// and a sync area that records what it is asked (unless the test leaves it unregistered). Editor
// windows, the start window and the onboarding's completion are recorded, not opened.
// A fresh launch: the onboarding is due and nothing is held.
struct OnboardingFixture {
    explicit OnboardingFixture(BackendTestEnvironment& environment, bool syncRegistered = true)
        : env(environment), browser(environment.production) {
        browser.install(auth);
        auth.setActivator([] {});
        auth.setWaitTimes(std::chrono::seconds(10), std::chrono::seconds(10));
        telemetry.configure(sink, QStringLiteral("install-1"), true, &defaults);
        if (syncRegistered) {
            services.setSyncPreferenceOn = [this](SyncTelemetry::Via via) {
                preferenceCalls.push_back(via);
            };
            services.declineSync = [this](SyncTelemetry::Via via) { declines.push_back(via); };
            services.beginEnrollment = [this] { ++enrolments; };
        }
        WindowManager::shared().editorFactory = [this](const std::optional<QUrl>& url) {
            opened.append(url);
        };
        PendingOpenURLs::shared().clear();
        oobPendingDocumentURL().reset();
        OOBSessionFlag::shared().active = true;
        CommandSignals& commands = CommandSignals::shared();
        QObject::connect(&commands, &CommandSignals::showStartup, &listener,
                         [this] { ++startWindows; });
        QObject::connect(&commands, &CommandSignals::oobCompleted, &listener,
                         [this](const QUrl& held) { completions.append(held); });
    }
    ~OnboardingFixture() {
        WindowManager::shared().editorFactory = nullptr;
        PendingOpenURLs::shared().clear();
        delete view.data();
    }

    OOBFlow::Environment environment() {
        OOBFlow::Environment e{defaults, themes, auth, services};
        e.telemetry = &telemetry;
        e.setAnalyticsOptIn = [this](bool on) {
            optIns.push_back(on);
            telemetry.setOptIn(on);
        };
        e.recordSyncPromptShown = [this] { ++promptsShown; };
        e.privacy = privacy;
        return e;
    }

    // The onboarding window as the application presents it.
    OOBView* present() {
        QWidget* window = OOBView::present([this] { return new OOBView(environment()); });
        view = qobject_cast<OOBView*>(window);
        [&] { QVERIFY(QTest::qWaitForWindowExposed(window)); }();
        return view;
    }

    void startAuth() {
        auth.start();
        QTRY_VERIFY(auth.state().kind != AuthState::Case::loading);
    }

    // The wire names sent, then forgotten.
    QStringList takeEvents() {
        const QStringList names = sink->eventNames();
        taken = sink->events();
        sink->clear();
        return names;
    }
    // The properties of the last event named `name` among those last taken, as text.
    std::map<QString, QString> lastProperties(const QString& name) const {
        std::map<QString, QString> found;
        for (const auto& event : taken) {
            if (event.event == name) {
                found = event.properties;
            }
        }
        return found;
    }

    BackendTestEnvironment& env;
    // What the build sends, as the analytics step tells it (no analytics service unless set).
    vivevod::PrivacyDisclosure privacy;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    DefaultsThemeStorage storage{defaults};
    LightAppearance appearance;
    QObject listener;  // ends the connections with the fixture
    ThemeStore themes{&storage, appearance};
    FakeBrowser browser;
    AuthCoordinator auth;
    std::shared_ptr<InMemoryTelemetrySink> sink = std::make_shared<InMemoryTelemetrySink>();
    std::vector<InMemoryTelemetrySink::Captured> taken;
    TelemetryClient telemetry;
    OnboardingServices services;
    std::vector<SyncTelemetry::Via> preferenceCalls;
    std::vector<SyncTelemetry::Via> declines;  // "Not now" taken as sync off
    int enrolments = 0;
    int promptsShown = 0;
    std::vector<bool> optIns;
    QList<std::optional<QUrl>> opened;
    int startWindows = 0;
    QList<QUrl> completions;  // the documents held back, empty for none
    QPointer<OOBView> view;
};

// Renders `widget`; when VIVEVOD_ONBOARDING_PNG names a folder, writes it there as "<name>.png"
// for a person to look at.
inline QImage render(QWidget* widget, const QString& name) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString folder = qEnvironmentVariable("VIVEVOD_ONBOARDING_PNG");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

}  // namespace vivevod::test
