#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vivevod {

class UserDefaults;

// Set by the update interface just before it quits the application to install an update, so
// the quit asks no confirmation; cleared (with onTerminationCancelled called) when that quit is
// cancelled. Main thread only.
struct UpdaterQuitCoordinator {
    static UpdaterQuitCoordinator& shared();

    bool isUpdaterInitiatedTermination = false;
    std::function<void()> onTerminationCancelled;

    // A quit was cancelled: clears the flag and tells the update interface when it had started
    // the quit.
    void terminationWasCancelled();
};

// The software-update check. The feed is an appcast (RSS with one <item> per release, each with
// an <enclosure url=... sparkle:version=... sparkle:shortVersionString=...
// sparkle:edSignature=... length=...>) at the address in the preference "vivevod.updateFeedURL";
// without a feed address no check can run. A check fetches the feed, picks the newest release
// and reports it when it is newer than this build.
//
// Nothing downloaded is ever run: a package is only offered after its Ed25519 signature
// (sparkle:edSignature, base64) verifies against the public key this build was made with, and
// installing means handing the verified file to the writer.
//
// Main thread only.
class AppUpdater : public QObject {
    Q_OBJECT
  public:
    struct Release {
        QString version;       // the build number compared with this build's
        QString shortVersion;  // shown to the writer
        QUrl packageURL;
        QByteArray signature;  // raw Ed25519 signature of the package
        qint64 length = 0;
        friend bool operator==(const Release&, const Release&) = default;
    };

    static constexpr char feedURLKey[] = "vivevod.updateFeedURL";

    // The process-wide updater, created on first use.
    static AppUpdater& shared();

    AppUpdater(UserDefaults& defaults, QByteArray publicKey, QObject* parent = nullptr);
    ~AppUpdater() override;

    // "<short version> (<build>)", for example "0.1.0 (1)"; "?" for a missing part.
    static QString currentVersion();

    // Whether this build carries the key that packages are verified against (an Ed25519 public
    // key of 32 bytes); without it nothing can ever be offered.
    bool hasSigningKey() const { return m_publicKey.size() == 32; }
    // True when a feed address is set and no check is running.
    bool canCheckForUpdates() const;
    // A check whose result is only reported when an update exists.
    void checkForUpdatesInBackground();
    // A check whose every outcome is reported (the "Check for Updates…" command).
    void checkForUpdates();

    // Downloads the release's package and verifies it; verified() or failed() follows.
    void downloadAndVerify(const Release& release, const QString& destinationPath);

    // -- Pure steps, for the checks above and for tests --
    static std::optional<Release> newestRelease(const QByteArray& appcast);
    // Compares dotted version numbers numerically ("1.10" is above "1.9").
    static int compareVersions(const QString& a, const QString& b);
    static bool verifySignature(const QByteArray& data, const QByteArray& signature,
                                const QByteArray& publicKey);

  signals:
    void updateAvailable(const vivevod::AppUpdater::Release& release);
    void noUpdateAvailable();
    void checkFailed(const QString& message);
    void verified(const QString& path);
    void verificationFailed(const QString& message);

  private:
    void check(bool userInitiated);

    UserDefaults& m_defaults;
    QByteArray m_publicKey;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_running;
};

}  // namespace vivevod

Q_DECLARE_METATYPE(vivevod::AppUpdater::Release)
