/*
 * Reads the pages of a PDF through a helper process, writing page indexes as text lines to its
 * input and taking framed answers from its output. Answers are matched to requests by order alone,
 * so the queue of requested pages must mirror what the process still owes. The process, its unread
 * bytes and that queue live and die together in stopHelper(); the page count outlasts them. After
 * a failure the next page asked for starts a new helper, so one bad page does not end the
 * document.
 */
#include "platform/PdfDocumentText.h"

#include "platform/PdfPageText.h"
#include "platform/PdfTextProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcPdf, "ziri.roredodaz.vivevod.platform.pdf", QtWarningMsg)

const QString kHelperName = QStringLiteral("vivevod-pdftext");
// How often a wait for the helper looks at the cancellation test.
constexpr int kPollMilliseconds = 25;

}  // namespace

PdfDocumentText::PdfDocumentText(QString path, Budget budget)
    : m_path(std::move(path)), m_budget(budget) {}

PdfDocumentText::~PdfDocumentText() {
    stopHelper();
}

QString PdfDocumentText::helperPath() {
    QStringList candidates;
    // applicationDirPath() needs an application object; without one, only the build's path can be
    // a candidate. The first executable file in the list wins.
    if (QCoreApplication::instance() != nullptr) {
        const QString dir = QCoreApplication::applicationDirPath();
        candidates << dir + u'/' + kHelperName
                   << dir + QStringLiteral("/../libexec/vivevod/") + kHelperName;
    }
#ifdef VIVEVOD_PDFTEXT_BUILD_PATH
    candidates << QStringLiteral(VIVEVOD_PDFTEXT_BUILD_PATH);
#endif
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return info.absoluteFilePath();
        }
    }
    return QString();
}

std::unique_ptr<PdfDocumentSource> PdfDocumentText::open(const QString& path, Budget budget) {
    std::unique_ptr<PdfDocumentText> document(new PdfDocumentText(path, budget));
    // The empty function means that opening cannot be cancelled; only the open budget limits the
    // wait.
    if (!document->startHelper({})) {
        return nullptr;
    }
    return document;
}

PdfDocumentOpener PdfDocumentText::opener(Budget budget) {
    return [budget](const QString& path) { return open(path, budget); };
}

int PdfDocumentText::pageCount() const {
    // The count is -1 until a helper has opened the document.
    return std::max(m_pageCount, 0);
}

std::unique_ptr<PdfPageSource> PdfDocumentText::page(int index) const {
    return interruptiblePage(index, {});
}

bool PdfDocumentText::startHelper(const std::function<bool()>& isCancelled) const {
    // An earlier helper goes first, so that its leftover bytes and queued requests cannot be taken
    // for the new one's.
    stopHelper();
    const QString helper = helperPath();
    if (helper.isEmpty()) {
        qCWarning(lcPdf) << "the PDF text helper" << kHelperName << "is not installed";
        return false;
    }
    m_helper = std::make_unique<QProcess>();
    m_helper->setProcessChannelMode(QProcess::SeparateChannels);
    m_helper->setStandardErrorFile(QProcess::nullDevice());
    m_helper->start(helper, {m_path});
    if (!m_helper->waitForStarted(int(m_budget.open.count()))) {
        qCWarning(lcPdf) << "the PDF text helper did not start:" << m_helper->errorString();
        stopHelper();
        return false;
    }
    const std::optional<QByteArray> answer = nextAnswer(isCancelled, m_budget.open);
    const std::optional<int> count = answer ? pdftext::decodeOpened(*answer) : std::nullopt;
    if (!count || *count < 0) {
        qCInfo(lcPdf) << "cannot open a PDF document of" << m_path.size() << "characters' path";
        stopHelper();
        return false;
    }
    // A restarted helper must report the count the first one gave, since callers already hold
    // indexes based on it. At the first start the count is still -1 and the test is passed over.
    if (m_pageCount >= 0 && *count != m_pageCount) {
        qCWarning(lcPdf) << "the PDF's page count changed while it was read";
        stopHelper();
        return false;
    }
    m_pageCount = *count;
    return true;
}

void PdfDocumentText::stopHelper() const {
    if (!m_helper) {
        return;
    }
    if (m_helper->state() != QProcess::NotRunning) {
        // Closing the input lets the helper end by itself. It gets 100 ms for that, then is killed
        // and waited for up to 1000 ms more, so a stop can block the caller for about 1.1 seconds.
        m_helper->closeWriteChannel();
        if (!m_helper->waitForFinished(100)) {
            m_helper->kill();
            m_helper->waitForFinished(1000);
        }
    }
    m_helper.reset();
    m_received.clear();
    m_requested.clear();
    m_released = false;
}

// Looks for a complete frame before testing cancellation or the deadline, so an answer that
// arrived together with an earlier one is returned without waiting. Every path that returns
// nothing has stopped the helper, which also empties m_requested; callers must not expect the
// queue or m_helper to survive a failure.
std::optional<QByteArray> PdfDocumentText::nextAnswer(const std::function<bool()>& isCancelled,
                                                      std::chrono::milliseconds time) const {
    const QDeadlineTimer deadline(time);
    m_lastFault = PdfPageFault::unavailable;
    while (true) {
        bool oversized = false;
        if (std::optional<QByteArray> payload =
                pdftext::takeFrame(m_received, m_budget.bytes, oversized)) {
            return payload;
        }
        // The buffer itself is bounded as well, so an answer still incomplete cannot grow past the
        // budget. With the default of 8 MiB the message reads 8192 KiB.
        if (oversized || m_received.size() > m_budget.bytes + 4) {
            qCWarning(lcPdf) << "PDF page skipped: its text is larger than" << m_budget.bytes / 1024
                             << "KiB";
            stopHelper();
            m_lastFault = PdfPageFault::overSize;
            return std::nullopt;
        }
        if (isCancelled && isCancelled()) {
            stopHelper();
            return std::nullopt;
        }
        if (deadline.hasExpired()) {
            qCWarning(lcPdf) << "the PDF text helper did not answer within" << time.count()
                             << "ms; the page or document is skipped";
            stopHelper();
            m_lastFault = PdfPageFault::overTime;
            return std::nullopt;
        }
        // A helper that has ended may have left its last output unread, so that is drained and
        // searched once more before the answer is given up.
        if (m_helper->state() == QProcess::NotRunning) {
            m_received += m_helper->readAllStandardOutput();
            bool over = false;
            if (std::optional<QByteArray> payload =
                    pdftext::takeFrame(m_received, m_budget.bytes, over)) {
                return payload;
            }
            qCWarning(lcPdf) << "the PDF text helper ended without an answer, exit code"
                             << m_helper->exitCode();
            stopHelper();
            return std::nullopt;
        }
        // Waits in slices of at most 25 ms so that cancellation is noticed soon; with 10 ms left
        // the slice is 10. The floor of 1 matters because Qt takes a negative timeout as no limit
        // at all.
        const qint64 wait = std::min<qint64>(kPollMilliseconds, deadline.remainingTime());
        if (m_helper->waitForReadyRead(int(std::max<qint64>(wait, 1))) ||
            m_helper->bytesAvailable() > 0) {
            m_received += m_helper->readAllStandardOutput();
        }
    }
}

void PdfDocumentText::releaseReader() const {
    // Does not wait for the helper to end. The process object stays until the next announcement or
    // page request stops it, because nothing more can be written to its closed input.
    if (m_helper && !m_released) {
        m_helper->closeWriteChannel();
        m_released = true;
    }
}

void PdfDocumentText::announcePage(int index) const {
    if (m_released) {
        stopHelper();
    }
    // Announcing does not start a helper. Without a running one the call has no effect, and the
    // page is requested when it is actually asked for.
    if (index < 0 || index >= m_pageCount || !m_helper) {
        return;
    }
    m_helper->write(QByteArray::number(index) + '\n');
    m_helper->waitForBytesWritten(0);  // sent now, not at the next wait
    m_requested.push_back(index);
}

std::unique_ptr<PdfPageSource> PdfDocumentText::interruptiblePage(
    int index, const std::function<bool()>& isCancelled) const {
    m_lastFault = PdfPageFault::unavailable;
    if (index < 0 || index >= m_pageCount) {
        return nullptr;
    }
    if (m_released) {
        stopHelper();
    }
    // Pages announced but passed over come first: their answers are read and dropped.
    while (m_helper && !m_requested.empty() && m_requested.front() != index) {
        // With pages 1, 2 and 3 queued and 3 asked for, the answers for 1 and 2 are read and
        // dropped, each with a time budget of its own. A page that was not announced drains the
        // whole queue. The entry is popped before the wait because a failing nextAnswer() clears
        // the queue, which also ends this loop.
        m_requested.pop_front();
        if (!nextAnswer(isCancelled, m_budget.time) && isCancelled && isCancelled()) {
            return nullptr;
        }
    }
    // A fault met while dropping answers belongs to a page passed over, not to this one.
    m_lastFault = PdfPageFault::unavailable;
    if (!m_helper && !startHelper(isCancelled)) {
        return nullptr;
    }
    // The queue is empty when the page was not announced or its request was lost with a stopped
    // helper; otherwise this page is already at the front and must not be requested twice.
    if (m_requested.empty()) {
        m_helper->write(QByteArray::number(index) + '\n');
        m_requested.push_back(index);
    }
    m_requested.pop_front();
    const std::optional<QByteArray> answer = nextAnswer(isCancelled, m_budget.time);
    if (!answer) {
        return nullptr;
    }
    // The outer optional is empty when the bytes do not decode; the helper is then stopped, as its
    // later output cannot be relied on. The inner one is empty when a well-formed answer holds no
    // page; the helper then keeps running with its queue intact.
    std::optional<std::optional<PdfPageWords>> page = pdftext::decodePage(*answer);
    if (!page) {
        qCWarning(lcPdf) << "the PDF text helper's answer for a page does not decode";
        stopHelper();
        return nullptr;
    }
    if (!*page) {
        return nullptr;
    }
    if ((*page)->glyphsLeftOut > 0) {
        qCInfo(lcPdf) << "PDF page" << index + 1 << ":" << (*page)->glyphsLeftOut
                      << "glyphs that cannot be read in order were left out";
    }
    return std::make_unique<PdfPageText>((*page)->words, (*page)->mediaBox);
}

}  // namespace vivevod
