/*
 * Gathers the secrets a session can open its vault with, and the dialogs that ask the writer for
 * them. The device secret comes from the keychain without any question. The recovery code is
 * fetched on demand: the deferred source asks through a once-only holder, whose provider may block
 * a worker thread while the main thread runs the alert. Prompts attach to the window the anchor
 * provider picks, and the passkey helpers choose authenticator, prompt and relying party.
 */
#include "SessionKEKSources.h"

#include "SessionLogging.h"

#include "CloudFunctions.h"
#include "Fido2Authenticator.h"
#include "PasskeyPRFKEKSource.h"
#include "PlatformPasskeyAuthenticator.h"
#include "VaultCrypto.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <future>

namespace vivevod {

QString localHostName(const QString& fallback) {
    const QString name = QHostInfo::localHostName().trimmed();
    return name.isEmpty() ? fallback : name;
}

// ---- the device secret

std::expected<std::shared_ptr<DeviceSecretKEKSource>, QString> DeviceSecretKEKSource::make(
    const SyncKeychainSecItemAPI& secItem) {
    const SyncKeychainItem item(session_keychain::deviceSecretService,
                                session_keychain::deviceSecretAccount,
                                SyncKeychainAccessibility::deviceOnly, std::nullopt, secItem);
    // The outcome has two layers: an error ends the call, while a successful read may still hold
    // no item. Only the latter, or an item of the wrong size, leads to a new secret, so a keychain
    // that fails to answer never gets its existing secret overwritten.
    const auto stored = item.read();
    if (!stored) {
        return std::unexpected(stored.error().description());
    }
    QByteArray secret;
    // A stored item of 16 bytes, for instance, counts as unusable and is replaced below.
    if (*stored && (*stored)->size() == 32) {
        secret = **stored;
    } else {
        auto fresh = vaultcrypto::randomBytes(32);
        if (!fresh) {
            return std::unexpected(fresh.error().detail);
        }
        // Stored before any source is built on it: a secret that existed only in memory would be
        // gone at the next start, and whatever had been wrapped with it could not be opened by
        // this source again.
        if (const auto written = item.write(*fresh); !written) {
            vaultcrypto::cleanse(*fresh);
            return std::unexpected(written.error().description());
        }
        secret = *fresh;
    }
    return std::shared_ptr<DeviceSecretKEKSource>(
        new DeviceSecretKEKSource(localHostName(QStringLiteral("This Computer")), secret));
}

std::expected<VaultKEKSecret, VaultError> DeviceSecretKEKSource::secret(
    const std::optional<QByteArray>& params) {
    // Given params belong to an existing wrap and must come back unchanged, because the same
    // secret with other params would not match it.
    if (params) {
        return VaultKEKSecret{m_secret, *params};
    }
    auto fresh = vaultcrypto::randomBytes(32);
    if (!fresh) {
        return std::unexpected(VaultError(fresh.error()));
    }
    return VaultKEKSecret{m_secret, *fresh};
}

// ---- the recovery code, asked once

std::optional<RecoveryCode> RecoveryCodeOnce::code() {
    // Held while the provider waits for the writer, so a second thread blocks here and then takes
    // the cached answer instead of raising a second alert.
    std::lock_guard lock(m_mutex);
    if (m_asked) {
        return m_cached;
    }
    // A separate flag is needed because an empty m_cached is also a valid answer, the declined
    // one.
    m_asked = true;
    m_cached = m_provider->requestRecoveryCode();
    return m_cached;
}

VaultSourceError DeferredRecoveryCodeKEKSource::declined() {
    return VaultSourceError{QStringLiteral("recovery-code"), 1,
                            QStringLiteral("the recovery code was not given"), true, true};
}

std::expected<VaultKEKSecret, VaultError> DeferredRecoveryCodeKEKSource::secret(
    const std::optional<QByteArray>& params) {
    const std::optional<RecoveryCode> code = m_once->code();
    if (!code) {
        return std::unexpected(VaultError(declined()));
    }
    // Built anew for each call from the remembered code, so several wraps with different params
    // can be tried after a single prompt.
    RecoveryCodeKEKSource source(*code, m_label);
    return source.secret(params);
}

QString RecoveryCodeRejection::message() const {
    if (kind == Kind::notThisLibrary) {
        return QStringLiteral(
            "That's a valid recovery code, but not one for this library. It may belong to another "
            "account, or it may have been replaced.");
    }
    // With got 24 and expected 25, the first case reads "That's 24 characters; a recovery code has
    // 25."
    switch (error.kind) {
        case RecoveryCodeError::Kind::wrongLength:
            return QStringLiteral(
                       "That's %1 characters; a recovery code has %2. Check for a missing "
                       "or repeated group.")
                .arg(error.got)
                .arg(error.expected);
        case RecoveryCodeError::Kind::invalidCharacter:
            return QStringLiteral(
                "That code contains a character recovery codes never use. Check "
                "for a mistyped letter.");
        case RecoveryCodeError::Kind::checksumMismatch:
            return QStringLiteral(
                "That code isn't quite right — one character is off. Check it "
                "against the card and try again.");
    }
    return {};
}

std::expected<RecoveryCode, RecoveryCodeError> parseTypedRecoveryCode(const QString& typed) {
    return RecoveryCode::parse(typed);
}

// ---- the anchor window

PasskeyAnchorProvider& PasskeyAnchorProvider::shared() {
    static PasskeyAnchorProvider provider;
    return provider;
}

QWidget* PasskeyAnchorProvider::presentationAnchor() {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The placeholder is skipped here so that it can only be chosen as the last resort below.
        if (window->isVisible() && window != m_placeholder) {
            return window;
        }
    }
    // The QPointer turns null if the widget is destroyed, in which case a new one is made.
    if (!m_placeholder) {
        m_placeholder = new QWidget(nullptr, Qt::FramelessWindowHint);
        m_placeholder->setGeometry(0, 0, 1, 1);
    }
    return m_placeholder;
}

// ---- the recovery-code alert

RecoveryCodeDialog::RecoveryCodeDialog(QWidget* parent, const QString& informative)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recovery Code"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Enter your recovery code"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    m_informative = new QLabel(
        informative.isEmpty()
            ? QStringLiteral("Type the 25-character code from your Vivevod recovery kit.")
            : informative,
        this);
    m_informative->setWordWrap(true);
    m_informative->setFixedWidth(280);
    layout->addWidget(m_informative);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("recoveryCodeField"));
    m_field->setPlaceholderText(QStringLiteral("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"));
    m_field->setFixedSize(280, 24);
    layout->addWidget(m_field);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* unlock =
        buttons->addButton(QStringLiteral("Unlock"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Pressing Enter in the code field therefore submits the code.
    unlock->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_field->setFocus();
}

QString RecoveryCodeDialog::informativeText() const {
    return m_informative->text();
}

// Each round shows one dialog and returns at once. It ends in a code, a decline or, for a
// malformed code, another round that inherits the same callback, so `done` runs once for the whole
// chain and not once per dialog.
void RecoveryCodePrompt::present(QWidget* parent,
                                 std::function<void(std::optional<RecoveryCode>)> done,
                                 const QString& message) {
    auto* dialog = new RecoveryCodeDialog(parent, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog that goes away unanswered (its window closed under it) counts as declined, so
    // that nobody waits for it for ever.
    auto answered = std::make_shared<bool>(false);
    // Captures only the shared flag and the callback, since the dialog is already being torn down
    // when this signal arrives.
    QObject::connect(dialog, &QObject::destroyed, [answered, done] {
        if (!*answered) {
            *answered = true;
            done(std::nullopt);
        }
    });
    // Sets the flag before anything else, because the dialog is deleted after closing and its
    // destroyed signal would otherwise report a decline on top of the real answer. The parent is
    // held in a QPointer, as it may disappear while the alert is open; the next round then gets a
    // null parent.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, parent = QPointer<QWidget>(parent), done, answered](int result) {
                         *answered = true;
                         if (result != QDialog::Accepted) {
                             done(std::nullopt);
                             return;
                         }
                         const auto parsed = parseTypedRecoveryCode(dialog->field()->text());
                         if (parsed) {
                             done(*parsed);
                             return;
                         }
                         const RecoveryCodeRejection rejection{RecoveryCodeRejection::Kind::typo,
                                                               parsed.error()};
                         present(parent, done, rejection.message());
                     });
    dialog->open();
}

std::optional<RecoveryCode> RecoveryCodePrompt::requestRecoveryCode() {
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        // Waiting here would stop the very loop that has to show the alert.
        qCCritical(lcSyncSession, "recovery code asked for on the main thread; not asking");
        // Callers cannot tell this from a decline, and RecoveryCodeOnce would remember it as the
        // answer.
        return std::nullopt;
    }
    // Shared because a std::promise cannot be copied, while the std::function that carries it must
    // be copyable.
    auto answer = std::make_shared<std::promise<std::optional<RecoveryCode>>>();
    std::future<std::optional<RecoveryCode>> future = answer->get_future();
    // The caller is on another thread than qApp, so the call is queued to the main loop, where
    // widgets must be created.
    QMetaObject::invokeMethod(qApp, [answer] {
        present(PasskeyAnchorProvider::shared().presentationAnchor(),
                [answer](std::optional<RecoveryCode> code) { answer->set_value(std::move(code)); });
    });
    // Blocks until `done` has set the value. A promise accepts just one value and throws on a
    // second, which is why present() must answer exactly once.
    return future.get();
}

// ---- passkeys

std::shared_ptr<PasskeyAuthenticator> SessionPasskeys::authenticator() {
    // Checked on every call, so a security key plugged in since the last one is picked up.
    if (Fido2Authenticator::keyPresent()) {
        return std::make_shared<Fido2Authenticator>();
    }
    return std::make_shared<PlatformPasskeyAuthenticator>();
}

// Reads the anchor window and builds a dialog, so it has to be called on the main thread.
std::shared_ptr<PasskeyPrompt> SessionPasskeys::prompt() {
    return std::make_shared<PasskeyPromptDialog>(
        PasskeyAnchorProvider::shared().presentationAnchor());
}

// An origin that yields no relying party gives an empty string, which callers have to check for.
QString SessionPasskeys::relyingParty() {
    return PasskeyPRFKEKSource::relyingPartyFor(CloudFunctions::webOrigin().toString())
        .value_or(QString());
}

}  // namespace vivevod
