/*
 * Drives a recovery kit from a fresh code to a finished enrolment and carries out its side
 * effects: clipboard, file, printer and telemetry. The start methods put a new flow in place,
 * perform() moves it from stage to stage, and an accepted code starts runEnrollment(), which for a
 * replacement goes on to runRevocation(). Flow changes go through setFlow(), which signals only a
 * real difference. Both server steps work from a snapshot of the flow and apply their result only
 * if the current flow still equals it, so the stage has to be set before a step is started.
 */
#include "RecoveryKitModel.h"

#include "RecoveryKitPage.h"
#include "SyncUiLogging.h"

#include "RecoveryCode.h"
#include "SyncTelemetry.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace vivevod {

namespace {

class SystemRecoveryKitArtifacts final : public RecoveryKitArtifacts {
  public:
    void copyText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }

    std::optional<QString> chooseSaveLocation(const QString& proposedName) override {
        QFileDialog dialog(QApplication::activeWindow(), QStringLiteral("Save Recovery Kit"),
                           QDir::home().filePath(proposedName),
                           QStringLiteral("Plain text (*.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Added when the typed name has no suffix: "kit" is returned as "kit.txt".
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().first();
    }

    void print(const RecoveryKitDocument& document) override {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer, QApplication::activeWindow());
        dialog.setWindowTitle(QStringLiteral("Print Recovery Kit"));
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        // The dialog has written the chosen printer and page settings into `printer`, so the page
        // is drawn only after it was accepted.
        RecoveryKitPage::print(document, printer);
    }

    void showAlert(const QString& title, const QString& message) override {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
};

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The server steps, each holding its closure (and what that holds) until it has finished: the
// model may be gone by then.
QCoro::Task<std::optional<RecoveryKitStepError>> enrollHeld(
    RecoveryKitModel::Enroll enroll, std::shared_ptr<RecoveryCodeKEKSource> source) {
    co_return co_await enroll(std::move(source));
}

QCoro::Task<std::optional<QString>> revokeWrapsHeld(RecoveryKitModel::Revoke revoke,
                                                    QStringList ids) {
    co_return co_await revoke(std::move(ids));
}

}  // namespace

std::shared_ptr<RecoveryKitArtifacts> RecoveryKitArtifacts::system() {
    return std::make_shared<SystemRecoveryKitArtifacts>();
}

// The staging file lies in the target's own folder because rename() replaces a file in one step
// only within a file system. For "kit.txt" it is named ".kit.txt." followed by a fresh UUID. Each
// failure after it was created removes it again, so no copy of the code is left behind under a
// hidden name.
std::expected<void, QString> writeOwnerOnlyFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString staging =
        QDir(folder).filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QByteArray stagingPath = QFile::encodeName(staging);
    // O_EXCL makes the call fail if anything, even a symbolic link, already has the staging name,
    // so the bytes go only into a file created here. Mode 0600 keeps it closed to other users from
    // its first moment.
    const int fd = ::open(stagingPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(errnoText());
    }
    // For failures while the descriptor is open. The reason is passed in as finished text, so
    // errno has been read before close() and unlink() can change it.
    auto failWith = [&](QString why) -> std::expected<void, QString> {
        ::close(fd);
        ::unlink(stagingPath.constData());
        return std::unexpected(std::move(why));
    };
    // The mode given to open() is narrowed by the umask only; set it outright.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        return failWith(errnoText());
    }
    qsizetype written = 0;
    // write() may take fewer bytes than it was given: if 600 of 1000 are taken, the next round
    // starts at offset 600 with 400 left. Empty input skips the loop and produces an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return failWith(errnoText());
        }
        written += n;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the target name
    // pointing at an incomplete file.
    if (::fsync(fd) != 0) {
        return failWith(errnoText());
    }
    // failWith is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        ::unlink(stagingPath.constData());
        return std::unexpected(errnoText());
    }
    if (::rename(stagingPath.constData(),
                 QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        // Taken before unlink(), which may set errno itself.
        const QString why = errnoText();
        ::unlink(stagingPath.constData());
        return std::unexpected(why);
    }
    return {};
}

// The default capture forwards just the offered and declined events and ignores other values. Both
// it and the artifacts can be replaced through their setters.
RecoveryKitModel::RecoveryKitModel(QObject* parent)
    : QObject(parent),
      m_capture([](TelemetryEvent event) {
          if (event == TelemetryEvent::syncRecoveryKitOffered) {
              SyncTelemetry::shared().recordRecoveryKitOffered();
          } else if (event == TelemetryEvent::syncRecoveryKitDeclined) {
              SyncTelemetry::shared().recordRecoveryKitDeclined();
          }
      }),
      m_artifacts(RecoveryKitArtifacts::system()) {}

RecoveryKitModel::~RecoveryKitModel() {
    // Lets a step that is still waiting in settle() come back without a result, so it returns
    // without touching the destroyed model.
    m_runs.end();
}

void RecoveryKitModel::setFlow(std::optional<RecoveryKitFlow> flow) {
    // Compares the whole flow, including the attempt count and the failure texts. Setting an equal
    // flow is silent, which lets perform() hand back an unchanged copy at no cost to listeners.
    if (!(flow == m_flow)) {
        m_flow = std::move(flow);
        emit flowChanged();
    }
}

void RecoveryKitModel::setEntry(const QString& entry) {
    if (entry != m_entry) {
        m_entry = entry;
        emit entryChanged();
    }
}

void RecoveryKitModel::setPushedOffer(bool pushed) {
    if (pushed != m_isPushedOffer) {
        m_isPushedOffer = pushed;
        emit isPushedOfferChanged();
    }
}

void RecoveryKitModel::setPreviousRecoveryWrapIds(QStringList ids) {
    if (ids != m_previousRecoveryWrapIds) {
        m_previousRecoveryWrapIds = std::move(ids);
        emit previousRecoveryWrapIdsChanged();
    }
}

void RecoveryKitModel::setEnroll(Enroll enroll) {
    // std::function values cannot be compared, so the signal goes out even when the same closure
    // is set again.
    m_enroll = std::move(enroll);
    emit effectsChanged();
}

void RecoveryKitModel::setRevokeOldWraps(Revoke revoke) {
    m_revokeOldWraps = std::move(revoke);
    emit effectsChanged();
}

std::optional<RecoveryKitPresentation> RecoveryKitModel::presentation() const {
    if (!m_flow) {
        return std::nullopt;
    }
    return RecoveryKitPresentation::make(*m_flow);
}

// When the random source fails, the start methods return false before they change anything, so a
// kit already on the card stays there.
std::optional<RecoveryCode> RecoveryKitModel::newCode() {
    auto code = RecoveryCode::generate();
    if (!code) {
        qCCritical(lcRecoveryKit, "no recovery code could be made: the random source failed");
        return std::nullopt;
    }
    return *code;
}

// Replaces whatever flow was there and clears what belonged to it: the typed entry, the wraps to
// revoke and the pushed mark. offerKit() sets that mark again after this returns.
bool RecoveryKitModel::startFirstKit(const RecoveryKitAvailability& availability,
                                     const QString& accountEmail) {
    if (!availability.isOffer()) {
        qCInfo(lcRecoveryKit, "recovery kit not offerable: %s",
               qUtf8Printable(availability.text()));
        return false;
    }
    const auto code = newCode();
    if (!code) {
        return false;
    }
    setFlow(RecoveryKitFlow::start(accountEmail, *code, RecoveryKitFlow::Purpose::firstKit,
                                   QDateTime::currentDateTime()));
    setEntry(QString());
    setPreviousRecoveryWrapIds({});
    setPushedOffer(false);
    return true;
}

// Asks for no availability, unlike the other two starts.
bool RecoveryKitModel::startEnrollmentKit(const QString& accountEmail) {
    const auto code = newCode();
    if (!code) {
        return false;
    }
    RecoveryKitFlow flow = RecoveryKitFlow::start(
        accountEmail, *code, RecoveryKitFlow::Purpose::enrollment, QDateTime::currentDateTime());
    // Set on the local copy before setFlow(), so listeners never see this kit at the offer stage.
    flow.stage = RecoveryKitFlow::Stage::of(RecoveryKitFlow::Stage::Kind::kit);
    setFlow(flow);
    setEntry(QString());
    setPreviousRecoveryWrapIds({});
    setPushedOffer(false);
    return true;
}

bool RecoveryKitModel::startReissue(const RecoveryKitReissueAvailability& availability,
                                    const QString& accountEmail) {
    if (!availability.isOffer()) {
        qCInfo(lcRecoveryKit, "reissue not offerable: %s", qUtf8Printable(availability.text()));
        return false;
    }
    const auto code = newCode();
    if (!code) {
        return false;
    }
    setFlow(RecoveryKitFlow::start(accountEmail, *code, RecoveryKitFlow::Purpose::reissue,
                                   QDateTime::currentDateTime()));
    setEntry(QString());
    // Kept beside the flow until runRevocation() needs them, after the new code has been enrolled.
    setPreviousRecoveryWrapIds(availability.previousRecoveryWrapIds);
    return true;
}

// Marks the kit as offered by the app rather than asked for. Only a kit that really started is
// counted, and the mark makes dismiss() count a refusal later.
bool RecoveryKitModel::offerKit(const RecoveryKitAvailability& availability,
                                const QString& accountEmail) {
    const bool started = startFirstKit(availability, accountEmail);
    if (started) {
        setPushedOffer(true);
        if (m_capture) {
            m_capture(TelemetryEvent::syncRecoveryKitOffered);
        }
    }
    return started;
}

// Ends the flow from any stage. A pushed offer counts as declined unless it reached done, and
// clearing the mark keeps a second call from counting again. A server step still under way is not
// cancelled, but it finds the flow gone and drops its result.
void RecoveryKitModel::dismiss() {
    if (m_isPushedOffer) {
        const bool done = m_flow && m_flow->stage.kind == RecoveryKitFlow::Stage::Kind::done;
        if (!done && m_capture) {
            m_capture(TelemetryEvent::syncRecoveryKitDeclined);
        }
        setPushedOffer(false);
    }
    setFlow(std::nullopt);
    setEntry(QString());
    setPreviousRecoveryWrapIds({});
}

// Works on a copy of the flow and checks the stage for each change, so an action that arrives
// late, such as a second click on createKit, leaves the flow as it is.
void RecoveryKitModel::perform(RecoveryKitAction action) {
    if (!m_flow) {
        return;
    }
    using Kind = RecoveryKitFlow::Stage::Kind;
    using A = RecoveryKitAction;
    RecoveryKitFlow flow = *m_flow;
    // The model is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures would die with the lambda when perform() returns. The returned task is
    // dropped by the callers below; a QCoro task starts at once and runs on without it.
    auto startStep = [](RecoveryKitModel* model, bool enrollment) -> QCoro::Task<> {
        if (enrollment) {
            co_await model->runEnrollment();
        } else {
            co_await model->runRevocation();
        }
    };
    switch (action) {
        case A::createKit:
            if (flow.stage.kind == Kind::offer) {
                flow.stage = RecoveryKitFlow::Stage::of(Kind::kit);
            }
            setFlow(flow);
            break;
        case A::savedIt:
            if (flow.stage.kind == Kind::kit) {
                flow.stage = RecoveryKitFlow::Stage::of(Kind::confirm);
                flow.hasAcknowledgedSaving = true;
                flow.confirmFailure.reset();
            }
            // The code has to be typed afresh after each look at the kit, so the entry is emptied
            // when entering the confirm stage and when leaving it for the code.
            setEntry(QString());
            setFlow(flow);
            break;
        case A::showCodeAgain:
            if (flow.stage.kind == Kind::confirm) {
                flow.stage = RecoveryKitFlow::Stage::of(Kind::kit);
                flow.hasAcknowledgedSaving = false;
                flow.confirmFailure.reset();
            }
            setEntry(QString());
            setFlow(flow);
            break;
        case A::confirmCode: {
            const bool accepted = flow.confirm(m_entry);
            // Stored whether accepted or not: a refusal has to reach the card, and runEnrollment()
            // returns at once unless m_flow is already at enrolling.
            setFlow(flow);
            if (accepted) {
                startStep(this, true);
            }
            break;
        }
        // Tries again with the same code, which is still in the flow, so the kit already saved
        // remains the right one.
        case A::retryEnrollment:
            if (flow.stage.kind == Kind::failed) {
                flow.stage = RecoveryKitFlow::Stage::of(Kind::enrolling);
                setFlow(flow);
                startStep(this, true);
            }
            break;
        // Repeats only the revocation; the new code was enrolled before this stage could be
        // reached.
        case A::retryRevocation:
            if (flow.stage.kind == Kind::revokeFailed) {
                flow.stage = RecoveryKitFlow::Stage::of(Kind::revokingOld);
                setFlow(flow);
                startStep(this, false);
            }
            break;
        case A::copyKit:
            copyKit();
            break;
        case A::saveKit:
            saveKit();
            break;
        case A::printKit:
            printKit();
            break;
        case A::notNow:
        case A::finish:
            dismiss();
            break;
    }
}

// Built anew from the flow on each call, with the flow's own creation time, so copies saved or
// printed at different moments carry the same date. None without a flow.
std::optional<RecoveryKitDocument> RecoveryKitModel::kit() const {
    if (!m_flow) {
        return std::nullopt;
    }
    return RecoveryKitDocument::make(m_flow->accountEmail, m_flow->code, m_flow->createdAt,
                                     m_flow->purpose);
}

void RecoveryKitModel::copyKit() {
    if (const auto document = kit()) {
        // Only the code goes to the clipboard, not the whole text of the kit.
        m_artifacts->copyText(document->code);
    }
}

void RecoveryKitModel::saveKit() {
    const auto document = kit();
    if (!document) {
        return;
    }
    // The dialog runs its own event loop, during which the model may change or be destroyed. After
    // it, only the document, the location and this shared pointer are used, no members.
    const std::shared_ptr<RecoveryKitArtifacts> artifacts = m_artifacts;
    const auto location = artifacts->chooseSaveLocation(QStringLiteral("Vivevod Recovery Kit.txt"));
    if (!location) {
        return;
    }
    const auto written = writeOwnerOnlyFile(*location, document->plainText().toUtf8());
    if (!written) {
        qCCritical(lcRecoveryKit, "saving recovery kit failed: %s",
                   qUtf8Printable(written.error()));
        // The message names the file without its folder. Both values go into a single arg() call,
        // which fills the places in one pass, so a "%2" inside a file name is left as it is.
        artifacts->showAlert(
            QStringLiteral("The recovery kit couldn't be saved"),
            QStringLiteral("Vivevod couldn't write “%1”: %2. Your code is still on screen — "
                           "save it somewhere else, copy it or print it.")
                .arg(QFileInfo(*location).fileName(), written.error()));
    }
}

void RecoveryKitModel::printKit() {
    if (const auto document = kit()) {
        const std::shared_ptr<RecoveryKitArtifacts> artifacts = m_artifacts;
        artifacts->print(*document);
    }
}

// Enrols the confirmed code and moves the flow to done, to revokingOld for a replacement, or to
// failed. The guard makes a call at any other stage do nothing.
QCoro::Task<> RecoveryKitModel::runEnrollment() {
    using Kind = RecoveryKitFlow::Stage::Kind;
    if (!m_flow || m_flow->stage.kind != Kind::enrolling) {
        co_return;
    }
    const RecoveryKitFlow snapshot = *m_flow;
    if (!m_enroll) {
        RecoveryKitFlow failed = snapshot;
        // No request was made, so a write on the server is ruled out for certain.
        failed.stage = RecoveryKitFlow::Stage::failed(
            {QStringLiteral("Sync isn't finished setting up on this computer yet."), true});
        setFlow(failed);
        qCInfo(lcRecoveryKit, "confirmation succeeded with no enroller wired");
        co_return;
    }
    const Enroll enroll = m_enroll;
    auto source =
        std::make_shared<RecoveryCodeKEKSource>(snapshot.code, QStringLiteral("Recovery kit"));
    const auto settled = co_await m_runs.settle(enrollHeld(enroll, source));
    // The run was ended while waiting, and the model may no longer exist: nothing of it may be
    // touched here.
    if (!settled) {
        co_return;
    }
    const std::optional<RecoveryKitStepError>& error = *settled;
    RecoveryKitFlow next = snapshot;
    if (error) {
        qCCritical(lcRecoveryKit, "recovery wrap upload failed (server write ruled out: %d): %s",
                   int(error->serverWriteRuledOut), qUtf8Printable(error->description));
        next.stage =
            RecoveryKitFlow::Stage::failed({error->description, error->serverWriteRuledOut});
    } else {
        next.stage = RecoveryKitFlow::Stage::of(
            snapshot.purpose == RecoveryKitFlow::Purpose::reissue ? Kind::revokingOld : Kind::done);
    }
    // True if the kit was dismissed or replaced during the upload, for instance when m_flow is now
    // empty. The typed entry is not part of the flow, so a change to it does not discard the
    // result.
    if (!(m_flow == std::optional<RecoveryKitFlow>(snapshot))) {
        qCInfo(lcRecoveryKit,
               "recovery kit moved on under an in-flight enrollment; result dropped");
        co_return;
    }
    // Must come before runRevocation(), which checks for revokingOld itself. If a listener
    // dismisses the kit on this signal, that check stops the revocation.
    setFlow(next);
    if (next.stage.kind == Kind::revokingOld) {
        co_await runRevocation();
    }
}

// Second half of a replacement, reached only once the new code is enrolled, so a failure here
// leaves a working new kit and ends in revokeFailed, from which retryRevocation can start it
// again.
QCoro::Task<> RecoveryKitModel::runRevocation() {
    using Kind = RecoveryKitFlow::Stage::Kind;
    if (!m_flow || m_flow->stage.kind != Kind::revokingOld) {
        co_return;
    }
    const RecoveryKitFlow snapshot = *m_flow;
    if (!m_revokeOldWraps) {
        RecoveryKitFlow failed = snapshot;
        failed.stage = RecoveryKitFlow::Stage::revokeFailed(
            {QStringLiteral("Vivevod couldn't switch off the old code on this computer.")});
        setFlow(failed);
        qCInfo(lcRecoveryKit, "reissue enrolled but no revoke closure wired; old code left live");
        co_return;
    }
    const Revoke revoke = m_revokeOldWraps;
    // Copied before waiting, because dismiss() and the start methods overwrite the member while
    // the request is out.
    const QStringList ids = m_previousRecoveryWrapIds;
    const auto settled = co_await m_runs.settle(revokeWrapsHeld(revoke, ids));
    if (!settled) {
        co_return;
    }
    const std::optional<QString>& error = *settled;
    RecoveryKitFlow next = snapshot;
    if (error) {
        qCCritical(lcRecoveryKit, "reissue revoke of the old recovery wrap failed: %s",
                   qUtf8Printable(*error));
        next.stage = RecoveryKitFlow::Stage::revokeFailed({*error});
    } else {
        next.stage = RecoveryKitFlow::Stage::of(Kind::done);
    }
    if (!(m_flow == std::optional<RecoveryKitFlow>(snapshot))) {
        qCInfo(lcRecoveryKit, "recovery kit moved on under an in-flight revoke; result dropped");
        co_return;
    }
    setFlow(next);
}

}  // namespace vivevod
