#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vivevod {

class UserDefaults;

// Set by the update interface while the updater asks the application to quit for an
// installation, so the quit asks no confirmation; cleared (with onTerminationCancelled called)
// when that quit is cancelled. retryHandler asks for the quit again. Main thread only.
struct UpdaterQuitCoordinator {
    static UpdaterQuitCoordinator& shared();

    bool isUpdaterInitiatedTermination = false;
    std::function<void()> retryHandler;
    std::function<void()> onTerminationCancelled;

    // A quit was cancelled: clears the flag and tells the update interface when it had started
    // the quit. The two callables stay stored.
    void terminationWasCancelled();
};

// What the updater reports to the application's update interface, one call per step of an
// update cycle, and how the interface answers. Every cycle the updater starts ends with
// dismissUpdateInstallation(). Main thread only.
class UpdateUserDriver {
  public:
    enum class Choice { skip, install, dismiss };
    struct Item {
        QString version;         // the build number compared with this build's
        QString displayVersion;  // shown to the writer
        bool critical = false;
    };

    virtual ~UpdateUserDriver() = default;

    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const Item& item, bool userInitiated,
                                 std::function<void(Choice)> reply) = 0;
    virtual void showUpdateReleaseNotes(const QByteArray& notes) = 0;
    virtual void showUpdateNotFound(std::function<void()> acknowledge) = 0;
    virtual void showUpdaterError(const QString& message, std::function<void()> acknowledge) = 0;
    // The writer asked for a check in a build that carries no update feed or no signing key:
    // updates are not available in it. Not a failure.
    virtual void showUpdatesUnavailable(std::function<void()> acknowledge) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancel) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 length) = 0;
    virtual void showDownloadDidReceiveData(quint64 length) = 0;
    // The end of an accepted update on this platform: the package's signature verified, it was
    // saved at `path` and shown in the file manager. Nothing downloaded is run.
    virtual void showDownloadVerified(const QString& path, std::function<void()> acknowledge) = 0;
    virtual void dismissUpdateInstallation() = 0;
    virtual void showUpdateInFocus() = 0;
};

// The software updater. The feed is an appcast (RSS with one <item> per release, each with an
// <enclosure url=... sparkle:version=... sparkle:shortVersionString=... sparkle:edSignature=...
// length=...>, optionally <description> release notes as plain text and
// <sparkle:criticalUpdate/>) at the address this build was made with (UpdateConfiguration.h), or
// at the one in the preference "vivevod.updateFeedURL" when that is set (a mirror to test
// against). A build without a feed address or without the signing key offers no updates: no
// check runs, and a check the writer asks for is told so.
//
// A cycle: the feed is fetched (read as it arrives, never beyond 4 MiB, and given up when it has
// not all come within the check's deadline, however it trickles); the newest release newer
// than this build is offered to the driver; when the writer chooses to install, the package is
// downloaded (given up when it has not all come within the download's deadline, however it
// trickles) and its Ed25519 signature (sparkle:edSignature, base64) verified against the public
// key this build was made with. The package streams, as it arrives, into a new hidden file in
// the package folder (the Downloads folder unless set), never beyond the length its feed
// announces nor beyond 1 GiB: an answer that brings more is stopped there and fails. The
// signature is verified from that file. Only a verified package is given its name there: its
// own, or "name (2).ext", "name (3).ext"... when something already holds it, so nothing in the
// folder is ever replaced, and a failed download leaves nothing behind. It is shown in the file
// manager and never run. The feed's address and a package's must be
// HTTPS, or plain HTTP on the loopback interface (acceptableURL), and so must every address they
// redirect to, hop by hop, a redirect from HTTPS never going to plain HTTP: a redirect elsewhere
// is refused and the check or download fails saying so.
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
        QString notes;  // plain text, may be empty
        bool critical = false;
        friend bool operator==(const Release&, const Release&) = default;
    };

    static constexpr char feedURLKey[] = "vivevod.updateFeedURL";
    // Whether background checks run (on while unset) and their interval in seconds (an hour
    // while unset); the Updates pane writes them.
    static constexpr char automaticChecksKey[] = "vivevod.update.automaticChecks";
    static constexpr char checkIntervalKey[] = "vivevod.update.checkInterval";

    // The process-wide updater, created on first use with this build's feed and key.
    static AppUpdater& shared();

    // `feed`: the build's feed address (none: only the preference's).
    AppUpdater(UserDefaults& defaults, QByteArray publicKey, QUrl feed = {},
               QObject* parent = nullptr);
    ~AppUpdater() override;

    // "<short version> (<build>)", for example "0.1.0 (1)"; "?" for a missing part.
    static QString currentVersion();
    // This build's number, compared with the feed's versions.
    static QString currentBuild();

    void setUserDriver(UpdateUserDriver* driver) { m_driver = driver; }
    // Where verified packages are saved.
    void setPackageFolder(const QString& folder) { m_packageFolder = folder; }
    // Shows a verified package in the file manager.
    void setRevealPackage(std::function<void(const QString&)> reveal) {
        m_reveal = std::move(reveal);
    }
    // The build this updater compares with (tests use their own).
    void setCurrentBuild(const QString& build) { m_currentBuild = build; }
    // The longest a check waits for the whole feed (a minute unless set; tests shorten it).
    void setCheckDeadline(std::chrono::milliseconds deadline) { m_checkDeadline = deadline; }
    // The longest a download waits for the whole package (an hour unless set; tests shorten
    // it).
    void setPackageDeadline(std::chrono::milliseconds deadline) { m_packageDeadline = deadline; }

    // Whether this build carries the key that packages are verified against (an Ed25519 public
    // key of 32 bytes); without it nothing can ever be offered.
    bool hasSigningKey() const { return m_publicKey.size() == 32; }
    // Whether this build offers updates at all: it carries the signing key and a feed address is
    // known. Without them nothing is ever checked.
    bool updatesAvailable() const { return hasSigningKey() && feedURL().has_value(); }
    // True when a feed address is set that the updater may fetch from (acceptableURL), the
    // signing key is present and no cycle runs.
    bool canCheckForUpdates() const;
    bool cycleRunning() const { return m_cycle; }
    // A check whose result is only reported when an update exists.
    void checkForUpdatesInBackground();
    // A check whose every outcome is reported. While a cycle runs it brings it into focus.
    void checkForUpdates();

    // -- Pure steps, for the checks above and for tests --
    static std::optional<Release> newestRelease(const QByteArray& appcast);
    // Compares dotted version numbers numerically ("1.10" is above "1.9").
    static int compareVersions(const QString& a, const QString& b);
    static bool verifySignature(const QByteArray& data, const QByteArray& signature,
                                const QByteArray& publicKey);
    // The same over the whole of `package`, a regular file open for reading, which is mapped
    // rather than read into memory.
    static bool verifySignature(QFile& package, const QByteArray& signature,
                                const QByteArray& publicKey);
    // Whether the feed or a package may be fetched from `url`: HTTPS, or plain HTTP on the
    // loopback interface.
    static bool acceptableURL(const QUrl& url);
    // Whether a request to `from` may follow a redirect to `to`: an acceptable address, and not
    // from HTTPS to plain HTTP.
    static bool acceptableRedirect(const QUrl& from, const QUrl& to);
    // The file name a package is saved under: the last part of its address, or a name made of
    // the version when that part is empty or hidden. A `number` above 1 gives the name taken
    // when those before it are in use: "Vivevod-1.2 (2).deb", "vivevod-2 (3).tar.gz".
    static QString packageFileName(const Release& release, int number = 1);

  private:
    // The feed's address: the preference's when it is one, else the build's.
    std::optional<QUrl> feedURL() const;
    // Sends a GET whose redirects are followed only where acceptableRedirect allows; a refused
    // one aborts the reply (refusedRedirect).
    QNetworkReply* get(QNetworkRequest request);
    static bool refusedRedirect(const QNetworkReply* reply);
    void check(bool userInitiated);
    void offer(const Release& release, bool userInitiated);
    void download(const Release& release);
    // Moves what has arrived of the package into its file; stops the download as soon as more
    // arrives than the package may hold, or the file takes no more.
    void takePackageBytes(QNetworkReply* reply, quint64 generation);
    void finishDownload(QNetworkReply* reply, const Release& release, quint64 generation);
    void fail(const QString& message);
    void endCycle();

    UserDefaults& m_defaults;
    QByteArray m_publicKey;
    QUrl m_buildFeed;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_running;
    // The package being downloaded, while it is.
    struct PackageDownload;
    std::unique_ptr<PackageDownload> m_download;
    UpdateUserDriver* m_driver = nullptr;
    QString m_packageFolder;
    QString m_currentBuild;
    std::chrono::milliseconds m_checkDeadline = std::chrono::minutes(1);
    std::chrono::milliseconds m_packageDeadline = std::chrono::hours(1);
    std::function<void(const QString&)> m_reveal;
    bool m_cycle = false;
    // Counts cycles, so a late answer of an ended one is ignored.
    quint64 m_generation = 0;
};

}  // namespace vivevod

Q_DECLARE_METATYPE(vivevod::AppUpdater::Release)
