/*
 * Drives the settings pane as a user would and checks what it shows, stores and clears.
 * PaneFixture owns the preferences, the clip cache and the canned answers, and passes them as
 * Services to the panes it makes, so it must outlive them. A test seeds the fixture, calls
 * shownPane, finds widgets by object name or text, and sends keys and clicks. Results are read
 * back from the preferences or the cache as well as from the widgets. Voices, probe answers and
 * dialogs may arrive through the event loop, so several checks wait instead of looking once.
 */
#include "AudioEngine.h"
#include "VoiceCacheKey.h"
#include "casting/VoiceSettingsPane.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

VoiceDescriptor voice(const char* name) {
    VoiceDescriptor result;
    result.voiceId = QStringLiteral("espeak:") + QString::fromUtf8(name);
    result.name = QString::fromUtf8(name);
    result.language = QStringLiteral("en");
    return result;
}

// A pane over its own preferences and clip cache, with a fixed voice list and cloud answer.
struct PaneFixture {
    // The directory comes first because the paths of defaults and cache are built from it, and
    // members are initialised in this order.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<VoiceCache> cache =
        VoiceCache::forRoot(dir.filePath(QStringLiteral("voice")),
                            [] { return QDateTime::fromSecsSinceEpoch(1700000000); });
    // Not in alphabetical order, so showsStoredValues can tell that the pane sorts them. An unset
    // optional stands for a voice list that could not be had.
    std::optional<std::vector<VoiceDescriptor>> voices =
        std::vector<VoiceDescriptor>{voice("Zed"), voice("Amy"), voice("Mia")};
    // Three states: unset gives the pane no probe at all, otherwise the probe answers with this
    // value.
    std::optional<bool> cloud;

    void storeLines(const QString& projectId, int lines, qsizetype bytesEach) {
        for (int i = 0; i < lines; ++i) {
            SynthesisRequest request;
            request.voiceId = QStringLiteral("v1");
            request.text = QStringLiteral("Line %1 of %2").arg(i).arg(projectId);
            const SynthesizedAudio audio{QByteArray(bytesEach, 'a'), QStringLiteral("wav"),
                                         std::nullopt, std::nullopt};
            QVERIFY(cache->store(audio, VoiceCacheKey(request, "m", false, false), request, "m",
                                 1.0, projectId));
        }
    }

    // Builds a pane that is neither shown nor told to load. The callbacks read voices and cloud
    // when they run, but whether there is a probe is settled here, so cloud must be set before
    // this call.
    std::unique_ptr<VoiceSettingsPane> makePane() {
        VoiceSettingsPane::Services services;
        services.defaults = &defaults;
        services.cache = cache;
        services.voices = [this]() -> QCoro::Task<std::optional<std::vector<VoiceDescriptor>>> {
            co_return voices;
        };
        if (cloud) {
            services.cloudProbe = [this]() -> QCoro::Task<bool> { co_return *cloud; };
        }
        return std::make_unique<VoiceSettingsPane>(std::move(services));
    }

    // Shown and loaded, with the voices and the usage in.
    std::unique_ptr<VoiceSettingsPane> shownPane() {
        // The window must be exposed first, then the voice list must be in within 5000 ms. Null
        // tells the caller that one of the two waits timed out. The probe's answer is not waited
        // for.
        auto pane = makePane();
        pane->resize(520, 640);
        pane->show();
        if (!QTest::qWaitForWindowExposed(pane.get())) {
            return nullptr;
        }
        if (!QTest::qWaitFor([&] { return pane->voicesLoaded(); }, 5000)) {
            return nullptr;
        }
        return pane;
    }
};

// An answer the test gives when it chooses.
template <typename T>
QCoro::Task<T> answerOf(std::shared_ptr<OneShot<T>> shot) {
    // The shared pointer is a by-value parameter, so the coroutine frame holds its own copy and
    // stays valid when the lambda that called it is destroyed with the pane. Awaiting inside a
    // capturing lambda would not give that.
    co_return co_await shot->wait();
}

// Finds a descendant at any depth by type and object name. The result is null if there is none, so
// renaming a widget in the pane breaks the tests that look it up.
template <typename T>
T* named(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Picks `text` in `combo` with the keyboard, as the writer would.
void pick(QComboBox* combo, const QString& text) {
    const int target = combo->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    combo->setFocus();
    // Home goes to the first entry whatever was selected, and target presses of Down then reach
    // the wanted one: index 2 takes two. Keys are used because a combo box reports a user's choice
    // through its activated signal, which setting the index from code does not emit.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < target; ++i) {
        QTest::keyClick(combo, Qt::Key_Down);
    }
    QCOMPARE(combo->currentText(), text);
}

QPushButton* buttonTitled(QWidget* root, const QString& title) {
    for (auto* button : root->findChildren<QPushButton*>()) {
        if (button->text() == title && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

QMessageBox* openConfirmation() {
    QMessageBox* box = nullptr;
    // The click that opens the dialog has already returned when this wait starts, so the pane has
    // to open it without blocking. The cast gives null for any other kind of modal window, and the
    // wait then goes on until it times out.
    const bool opened = QTest::qWaitFor([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr;
    });
    return opened ? box : nullptr;
}

}  // namespace

class VoiceSettingsPaneTest : public QObject {
    Q_OBJECT

  private slots:
    // What the pane shows of stored values: caps that are not a choice show 2 GB, "elevenlabs"
    // shows Cloud, an unknown narrator matches no choice; the tier needs the cloud probe.
    void showsStoredValues() {
        PaneFixture f;
        f.defaults.setInteger(key(VoiceDefaults::cacheCapBytesKey), 8589934592LL);
        f.defaults.setString(key(VoiceDefaults::defaultTierKey), QStringLiteral("elevenlabs"));
        f.defaults.setString(key(VoiceDefaults::defaultNarratorKey), QStringLiteral("Amy"));
        f.defaults.setString(key(VoiceDefaults::defaultDeliveryKey), QStringLiteral("steady"));
        f.defaults.setDouble(key(VoiceDefaults::defaultPaceKey), 1.25);
        auto pane = f.shownPane();
        QVERIFY(pane);
        QCOMPARE(named<QComboBox>(pane.get(), "voiceCacheCap")->currentText(),
                 QStringLiteral("8 GB"));
        QCOMPARE(named<QComboBox>(pane.get(), "voiceTier")->currentText(), QStringLiteral("Cloud"));
        // No probe was given, so the stored choice is shown but cannot be changed.
        QVERIFY(!named<QComboBox>(pane.get(), "voiceTier")->isEnabled());
        auto* narrator = named<QComboBox>(pane.get(), "voiceNarrator");
        // Three voices plus "Chosen per script" in front, which is why Amy is at index 1.
        QCOMPARE(narrator->count(), 4);
        QCOMPARE(narrator->itemText(1), QStringLiteral("Amy"));  // sorted by name
        QCOMPARE(narrator->currentText(), QStringLiteral("Amy"));
        QCOMPARE(named<QComboBox>(pane.get(), "voiceDelivery")->currentText(),
                 QStringLiteral("Steady"));
        QCOMPARE(named<QComboBox>(pane.get(), "voicePace")->currentText(), QStringLiteral("1.25×"));

        // 3 * 1024^3 bytes is a positive cap, but the pane has no 3 GB entry to select, so the
        // default is shown.
        f.defaults.setInteger(key(VoiceDefaults::cacheCapBytesKey), 3 * 1073741824LL);
        f.defaults.setString(key(VoiceDefaults::defaultNarratorKey), QStringLiteral("Gone"));
        f.cloud = true;
        auto second = f.shownPane();
        QCOMPARE(named<QComboBox>(second.get(), "voiceCacheCap")->currentText(),
                 QStringLiteral("2 GB"));
        // Nothing is selected, rather than falling back to entry 0, which would claim that no
        // narrator is stored.
        QCOMPARE(named<QComboBox>(second.get(), "voiceNarrator")->currentIndex(), -1);
        QTRY_VERIFY(named<QComboBox>(second.get(), "voiceTier")->isEnabled());

        // A failing voice list leaves only "Chosen per script".
        f.voices.reset();
        auto third = f.shownPane();
        QCOMPARE(named<QComboBox>(third.get(), "voiceNarrator")->count(), 1);
    }

    // The writer's picks are stored at once, in the stored forms.
    void picksAreStored() {
        PaneFixture f;
        f.defaults.setString(key(VoiceDefaults::defaultNarratorKey), QStringLiteral("Mia"));
        f.cloud = true;
        auto pane = f.shownPane();
        QVERIFY(pane);
        // A disabled combo box ignores keys, so the pick has to wait for the probe's answer.
        QTRY_VERIFY(named<QComboBox>(pane.get(), "voiceTier")->isEnabled());
        pick(named<QComboBox>(pane.get(), "voiceTier"), QStringLiteral("Cloud"));
        QCOMPARE(f.defaults.stringForKey(key(VoiceDefaults::defaultTierKey)),
                 QStringLiteral("cloud"));
        pick(named<QComboBox>(pane.get(), "voiceNarrator"), QStringLiteral("Chosen per script"));
        // This choice removes the key instead of storing its label.
        QVERIFY(!f.defaults.objectForKey(key(VoiceDefaults::defaultNarratorKey)));
        pick(named<QComboBox>(pane.get(), "voiceNarrator"), QStringLiteral("Zed"));
        QCOMPARE(f.defaults.stringForKey(key(VoiceDefaults::defaultNarratorKey)),
                 QStringLiteral("Zed"));
        pick(named<QComboBox>(pane.get(), "voiceDelivery"), QStringLiteral("Expressive"));
        QCOMPARE(f.defaults.stringForKey(key(VoiceDefaults::defaultDeliveryKey)),
                 QStringLiteral("expressive"));
        pick(named<QComboBox>(pane.get(), "voicePace"), QStringLiteral("0.75×"));
        QCOMPARE(f.defaults.doubleForKey(key(VoiceDefaults::defaultPaceKey)), 0.75);
        pick(named<QComboBox>(pane.get(), "voiceCacheCap"), QStringLiteral("512 MB"));
        // Cap labels count in binary units: 512 * 1024 * 1024 = 536870912.
        QCOMPARE(*f.defaults.objectForKey(key(VoiceDefaults::cacheCapBytesKey)),
                 JSONValue(std::int64_t(536870912)));
    }

    // Usage per script (entries without lines left out), clearing one script, and the clear-all
    // confirmation: Cancel keeps everything, the destructive button clears.
    void storage() {
        PaneFixture f;
        VoiceDefaults(f.defaults).setScriptTitle(QStringLiteral("Pilot"), QStringLiteral("p1"));
        {
            auto empty = f.shownPane();
            QCOMPARE(named<QLabel>(empty.get(), "voiceUsageSummary")->text(),
                     QStringLiteral("Nothing cached yet"));
            QVERIFY(!named<QPushButton>(empty.get(), "clearAllVoiceAudio")->isEnabled());
        }
        // 1500 bytes are shown as "2 KB": sizes count in thousands, and 1.5 is rounded up to a
        // whole KB.
        f.storeLines(QStringLiteral("p1"), 1, 1500);
        {
            auto one = f.shownPane();
            QCOMPARE(named<QLabel>(one.get(), "voiceUsageSummary")->text(),
                     QStringLiteral("2 KB across 1 script"));
            bool detail = false;
            for (auto* text : one->findChildren<QLabel*>()) {
                detail = detail || text->text() == QStringLiteral("1 line · 2 KB");
            }
            QVERIFY(detail);
        }
        f.storeLines(QStringLiteral("p2"), 2, 1000);
        // A script whose clips were deleted by hand is not listed: its entries are pruned.
        f.storeLines(QStringLiteral("p3"), 1, 4000);
        const QDir gone(f.cache->root() + QStringLiteral("/p3"));
        // Only the clips are deleted; any other file in the project's folder stays, so the entries
        // have to be dropped because their clips are missing.
        for (const QString& clip : gone.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
            QVERIFY(QFile::remove(gone.filePath(clip)));
        }
        auto pane = f.shownPane();
        QCOMPARE(pane->usage().size(), std::size_t(2));
        QVERIFY(named<QLabel>(pane.get(), "voiceUsageSummary")
                    ->text()
                    .endsWith(QLatin1String("across 2 scripts")));
        // A single script is cleared by the click itself, without a confirmation, so the usage can
        // be read on the next line.
        QTest::mouseClick(named<QPushButton>(pane.get(), "clearAudio.p1"), Qt::LeftButton);
        QCOMPARE(pane->usage().size(), std::size_t(1));
        QCOMPARE(pane->usage().front().projectId, QStringLiteral("p2"));

        QTest::mouseClick(named<QPushButton>(pane.get(), "clearAllVoiceAudio"), Qt::LeftButton);
        QMessageBox* box = openConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Clear all voice audio?"));
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(f.cache->entries(QStringLiteral("p2")).size(), std::size_t(2));

        QTest::mouseClick(named<QPushButton>(pane.get(), "clearAllVoiceAudio"), Qt::LeftButton);
        // The box is looked up afresh, since the pointer from the first round belongs to a dialog
        // that has closed.
        box = openConfirmation();
        QVERIFY(box);
        QTest::mouseClick(buttonTitled(box, QStringLiteral("Clear All Voice Audio")),
                          Qt::LeftButton);
        QTRY_VERIFY(pane->usage().empty());
        QVERIFY(f.cache->usage().empty());
        QCOMPARE(named<QLabel>(pane.get(), "voiceUsageSummary")->text(),
                 QStringLiteral("Nothing cached yet"));
    }

    // Removing the last allowed script brings the caption back and its consent records go.
    void cloudScripts() {
        PaneFixture f;
        VoiceDefaults voiceDefaults(f.defaults);
        const std::map<QString, QString> terms{
            {QStringLiteral("gemini"), QStringLiteral("Terms.")}};
        voiceDefaults.recordCloudConsent(QStringLiteral("p1"), QStringLiteral("Pilot"), terms);
        auto pane = f.shownPane();
        QCOMPARE(pane->cloudAllowed().size(), std::size_t(1));
        QVERIFY(buttonTitled(pane.get(), QStringLiteral("Remove")));
        QTest::mouseClick(named<QPushButton>(pane.get(), "removeCloudScript.p1"), Qt::LeftButton);
        QVERIFY(pane->cloudAllowed().empty());
        bool caption = false;
        // Visibility is checked as well as the text, because a caption that exists but is hidden
        // must not count.
        for (auto* text : pane->findChildren<QLabel*>()) {
            caption = caption ||
                      (text->isVisible() && text->text().startsWith(QLatin1String("None yet.")));
        }
        QVERIFY(caption);
        // There is one vendor in terms, and it needs consent again.
        QCOMPARE(voiceDefaults.vendorsNeedingConsent(QStringLiteral("p1"), terms).size(),
                 std::size_t(1));
    }

    // A pane closed while its cloud probe and voice list are still out: its loads end with it,
    // and the answers arriving later change nothing.
    void closedWhileLoading() {
        PaneFixture f;
        using Voices = std::optional<std::vector<VoiceDescriptor>>;
        auto probe = std::make_shared<OneShot<bool>>();
        auto list = std::make_shared<OneShot<Voices>>();
        VoiceSettingsPane::Services services;
        services.defaults = &f.defaults;
        services.cache = f.cache;
        services.cloudProbe = [probe] { return answerOf(probe); };
        services.voices = [list] { return answerOf(list); };
        auto pane = std::make_unique<VoiceSettingsPane>(std::move(services));
        // load() is called directly, since this pane is not shown. The check after it makes sure
        // that both answers are still open when the pane is destroyed.
        pane->load();
        QVERIFY(probe->isPending() && list->isPending());
        QVERIFY(!pane->voicesLoaded());
        pane.reset();
        // The test still holds both shots, so they can be completed after the pane is gone.
        // processEvents then runs what the completions may have queued, while the test is still
        // active.
        probe->complete(true);
        list->complete(std::vector<VoiceDescriptor>{voice("Amy")});
        QCoreApplication::processEvents();
    }

    void capTexts() {
        // capText takes GB of 1024 MB, so 0.5 gives 512 MB, while byteCount works in powers of
        // 1000: 1234567890 gives 1.23 GB. Closing zeros are dropped, as 3000000 gives "3 MB" and
        // not "3.0 MB".
        QCOMPARE(VoiceSettingsPane::capText(0.5), QStringLiteral("512 MB"));
        QCOMPARE(VoiceSettingsPane::capText(4), QStringLiteral("4 GB"));
        QCOMPARE(VoiceSettingsPane::usageDetail({QStringLiteral("p"), 3400000, 12}),
                 QStringLiteral("12 lines · 3.4 MB"));
        QCOMPARE(VoiceSettingsPane::byteCount(1), QStringLiteral("1 byte"));
        QCOMPARE(VoiceSettingsPane::byteCount(3000000), QStringLiteral("3 MB"));
        QCOMPARE(VoiceSettingsPane::byteCount(1234567890), QStringLiteral("1.23 GB"));
    }

    // Pictures are written only when VIVEVOD_RENDER_DIR is set; without it the test still checks
    // that the pane can be drawn in both palettes.
    void renders() {
        // The palette belongs to the whole application, so it is kept here and put back at the
        // end; otherwise later tests would run with the dark one.
        const QPalette light = QApplication::palette();
        const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
        for (const bool dark : {false, true}) {
            if (dark) {
                // This constructor takes the button colour, then the window colour, and derives
                // the other roles; the ones that need their own colour are set below.
                QPalette palette(QColor(0x3a, 0x3b, 0x40), QColor(0x26, 0x27, 0x2b));
                for (const auto role :
                     {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                    palette.setColor(role, QColor(0xec, 0xec, 0xee));
                }
                palette.setColor(QPalette::Base, QColor(0x1d, 0x1e, 0x21));
                palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9b, 0xa0));
                QApplication::setPalette(palette);
            }
            PaneFixture f;
            VoiceDefaults voiceDefaults(f.defaults);
            voiceDefaults.setScriptTitle(QStringLiteral("The Night Train"), QStringLiteral("p1"));
            voiceDefaults.allowCloud(QStringLiteral("p1"), QStringLiteral("The Night Train"));
            f.storeLines(QStringLiteral("p1"), 3, 40000);
            auto pane = f.shownPane();
            QVERIFY(pane);
            const QImage image = pane->grab().toImage();
            QVERIFY(!image.isNull());
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                image.save(QDir(folder).filePath(dark ? QStringLiteral("voice-pane-dark.png")
                                                      : QStringLiteral("voice-pane-light.png")));
            }
        }
        QApplication::setPalette(light);
    }
};

VIVEVOD_REGISTER_TEST(VoiceSettingsPaneTest);
#include "VoiceSettingsPaneTest.moc"
