/*
 * Drives the assistant panel with synthetic key and mouse events against a fake backend service,
 * then reads the widgets, the stores and the recorded request bodies to see what came of them. The
 * signed-in service lives for the whole run, while init() builds a fresh folder, chat store,
 * thread store and panel before each test. A typical chat test queues a reply, types into the
 * composer, lets waitForTurn() run the event loop until the turn is over, and only then inspects
 * rows and requests. Tests that need a document window or an editor build one locally around the
 * same stores. Modal dialogs block their caller, so the code that answers one is armed before the
 * call that opens it.
 */
#include "AssistantTestSupport.h"
#include "AuthCoordinator.h"
#include "BackendTestEnvironment.h"
#include "FakeBrowser.h"
#include "VevozSystemPrompt.h"
#include "app/window/WindowTestSupport.h"
#include "assistant/AssistantWindows.h"
#include "assistant/ChatRows.h"
#include "assistant/CitationChipsRow.h"
#include "assistant/DocumentAssistant.h"
#include "assistant/ProposalDecorations.h"
#include "assistant/ProposalEngine.h"
#include "assistant/ThreadStore.h"
#include "assistant/VevozChatPanel.h"
#include "assistant/VevozChatStore.h"
#include "assistant/VevozPanelView.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "find/FindBarView.h"
#include "find/TitlePageEditorView.h"
#include "renderkit/AppearancePalette.h"
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace vivevod;
using namespace vivevod::assistanttest;
using namespace std::chrono_literals;

namespace {

using Piece = test::FakeBackendService::StreamPiece;

// A fixed light or dark appearance of the system, so that colours that follow it render as in
// a light or a dark desktop.
struct FixedAppearance : SystemAppearance {
    // Read on each call of appearance(), so a test can switch between light and dark by assigning
    // here, without installing the object again.
    Appearance value = Appearance::light;
    Appearance appearance() const override { return value; }
};

// Acts on the next application-modal message box once it is on screen.
void whenAlertShows(std::function<void(QMessageBox&)> act) {
    // Call this before the code that opens the alert: the alert blocks its caller in a nested
    // event loop, and the timer fires inside that loop. A poll ends only after it has found a box,
    // so one call answers one alert, and a poll whose alert does not come stays armed for the next
    // one.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // The cast gives null both when no modal widget is active and when the active one is not a
        // message box, so the poll just tries again 20 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            // Deletion is deferred, so the timer and the lambda that holds act stay alive while
            // act runs. Stopping before the call matters too: act may spin the event loop, and a
            // second tick would then act on the same box again.
            poll->deleteLater();
            poll->stop();
            act(*box);
        }
    });
    poll->start();
}

// Acts on the next application-modal dialog of type T once it is on screen.
template <class T>
void whenModalShows(std::function<void(T&)> act) {
    // Works as whenAlertShows does and has the same rule of arming first. Dialogs of other types
    // fail the cast and are left alone, so T decides which dialog gets the answer.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            poll->deleteLater();
            poll->stop();
            act(*dialog);
        }
    });
    poll->start();
}

// Searches the dialog's whole widget tree for an exact match of the text. Callers must expect
// nullptr and close the dialog some other way then, or the blocked call behind it would not
// return.
QPushButton* pushButtonNamed(QWidget& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Asks the box for its own buttons rather than searching its children, so just the real answers of
// the alert are candidates. The text must match exactly; without a match the result is nullptr.
QAbstractButton* buttonNamed(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Where the rendered images go when asked for (VIVEVOD_RENDER_DIR); none: they are only drawn.
void saveImage(QWidget& widget, const QString& name) {
    // The widget is painted even when no folder is set, so the painting code runs in an ordinary
    // test run too. A QVERIFY in a helper like this returns from the helper alone: the failure is
    // recorded, but the calling test goes on.
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(image.save(QDir(folder).filePath(name)));
    }
}

}  // namespace

// The assistant column driven with real key and mouse events against the fake service, and the
// proposals' buttons in an editor view.
class AssistantPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendTestEnvironment> m_env;
    // Holds both the thread store's data and the files that tests attach. The folder is deleted
    // with this object, which happens when the next init() replaces it, so writes must be finished
    // by then.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lent to the thread store as a raw pointer, so it has to outlive m_threads; cleanup() resets
    // the thread store and leaves this object for init() to replace.
    std::unique_ptr<ActiveDocument> m_active;
    // This store and m_threads hold raw pointers to each other, which is why init() links them in
    // two steps and cleanup() cuts the link before destroying either.
    std::unique_ptr<VevozChatStore> m_chat;
    std::unique_ptr<ThreadStore> m_threads;
    // Works on references to both stores, so it is declared after them and is the first to go in
    // cleanup().
    std::unique_ptr<VevozPanelView> m_panel;

    test::FakeBackendService& service() { return m_env->production; }
    // Dereferences without a check, so it may be used only while the panel is signed in: after
    // setSignedIn(false) chatPanel() is null, as starterPromptsAndGate() verifies.
    VevozChatPanel& chat() { return *m_panel->chatPanel(); }
    // Sends one key event per character, so the text takes the same path as real typing. An empty
    // string types nothing and just presses Return, which the attachment test uses to send files
    // alone.
    void typeAndReturn(const QString& text) {
        chat().input()->setFocus();
        QTest::keyClicks(chat().input(), text);
        QTest::keyClick(chat().input(), Qt::Key_Return);
    }
    // Waits for both conditions because a turn is over only when no reply is streaming and the
    // loop object is gone. The macro keeps the event loop running meanwhile, which is what lets
    // the service's pieces arrive; after 10 seconds it records a failure.
    void waitForTurn() {
        QTRY_VERIFY_WITH_TIMEOUT(!m_chat->isStreaming() && !m_chat->loop(), 10000);
    }
    // Sets the file's length without writing content, so a file of 32 MB costs next to nothing to
    // make. The files hold no real image or PDF data; the tests tell them apart by name and size
    // alone.
    QString file(const QString& name, qsizetype size) {
        const QString path = m_dir->filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.resize(size);
        }
        return path;
    }

  private slots:
    void initTestCase() {
        m_env = std::make_unique<test::BackendTestEnvironment>();
        // The uid is the same one that init() hands the thread store as its account, so the
        // service session and the stored threads belong to one user.
        QVERIFY(m_env->signIn({QStringLiteral("uid-panel"), std::nullopt, true}));
    }
    void init() {
        // The service outlives the tests, so whatever an earlier one left behind is dropped first.
        // Tests count request bodies from zero, and a leftover stream or fault would be served to
        // the wrong turn.
        service().clearRequests();
        service().clearQueuedChatStreams();
        service().setChatStream({});
        service().clearFaults();
        m_dir = std::make_unique<QTemporaryDir>();
        m_active = std::make_unique<ActiveDocument>();
        m_chat = std::make_unique<VevozChatStore>();
        ThreadStore::Environment environment;
        environment.dataFolder = m_dir->path();
        // Answers with a constant instead of asking the session, so the thread store sees the same
        // account throughout the test.
        environment.account = [] { return std::optional<QString>(QStringLiteral("uid-panel")); };
        environment.activeDocument = m_active.get();
        environment.chat = m_chat.get();
        // The environment is moved into the store and must not be used after this line. It already
        // carries the chat store's pointer; the way back, from chat to threads, can be set only
        // now that the thread store exists.
        m_threads = std::make_unique<ThreadStore>(std::move(environment));
        m_chat->setThreads(m_threads.get());
        m_panel = std::make_unique<VevozPanelView>(*m_chat, m_threads.get(), nullptr);
        m_panel->resize(340, 640);
        // Comes before show() so that the panel appears with its chat, which the tests reach
        // through chat(), and not with the sign-in page.
        m_panel->setSignedIn(true);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }
    void cleanup() {
        // The order matters. The panel goes first because it refers to both stores; then a turn
        // that is still running is stopped, and the thread store may finish writing into the
        // temporary folder. The chat store lets go of the threads before they are destroyed, so it
        // is not left with a dangling pointer.
        m_panel.reset();
        m_chat->stop();
        QTRY_VERIFY(!m_threads->hasPendingWrites());
        m_chat->setThreads(nullptr);
        m_threads.reset();
        m_chat.reset();
    }

    // Return sends the typed text into a new thread; the answer streams into an assistant
    // bubble as Markdown; a blank field sends nothing.
    void sendAndStream() {
        QVERIFY(chat().emptyState());
        service().queueChatStream(
            stream({QStringLiteral("o:Try **bold**"), QStringLiteral("o: moves.")}, 150ms));
        typeAndReturn(QStringLiteral("Help with act one"));
        // These three checks run straight after the key press and before waitForTurn(), so they
        // see the turn while it is under way: the field is already empty and the send button has
        // become a stop button.
        QVERIFY(chat().input()->toPlainText().isEmpty());
        QVERIFY(m_chat->isStreaming());
        QCOMPARE(chat().sendButton()->toolTip(), QStringLiteral("Stop"));
        waitForTurn();
        QCOMPARE(m_chat->messages().size(), std::size_t(2));
        const std::vector<QWidget*> rows = chat().rows();
        QCOMPARE(rows.size(), std::size_t(2));
        auto* answer = qobject_cast<MessageBubble*>(rows.back());
        QVERIFY(answer && answer->textLabel());
        // The bubble's label holds HTML, so finding the b element shows that the Markdown was
        // converted and not shown as typed.
        QVERIFY(answer->textLabel()->text().contains(QStringLiteral("<b>bold</b>")));
        QVERIFY(!chat().emptyState());
        QCOMPARE(m_threads->threads().size(), std::size_t(1));
        QCOMPARE(m_threads->threads().front().messages.size(), std::size_t(2));

        // The number of requests so far is the baseline: after two presses of Return on a blank
        // field it must not have grown.
        const std::size_t requests = service().requestsTo(QStringLiteral("/v1/me/ai/chat")).size();
        typeAndReturn(QStringLiteral("   "));
        QTest::keyClick(chat().input(), Qt::Key_Return);
        QVERIFY(!chat().sendButton()->isEnabled());
        // Gives a request that was sent by mistake time to reach the service; without the pause
        // the count below could pass simply because nothing had arrived yet.
        QTest::qWait(50);
        QCOMPARE(service().requestsTo(QStringLiteral("/v1/me/ai/chat")).size(), requests);
        QCOMPARE(m_chat->messages().size(), std::size_t(2));
    }

    // A failed turn shows the error row; Retry sends the same prompt again and the row goes.
    void errorAndRetry() {
        // One fault is queued, so it meets the first request only and the retry gets the stream
        // queued further down.
        service().queueFault(QStringLiteral("/v1/me/ai/chat"),
                             {0ms, 500, QByteArray("{\"error\":\"boom\"}"), std::nullopt});
        typeAndReturn(QStringLiteral("Summarize"));
        waitForTurn();
        QTRY_VERIFY(chat().errorRow());
        service().queueChatStream(stream({QStringLiteral("o:Done.")}));
        QTest::mouseClick(chat().errorRow()->retryButton(), Qt::LeftButton);
        waitForTurn();
        QVERIFY(!chat().errorRow());
        const auto bodies = chatBodies(service());
        // One body comes from the failed turn and one from the retry. The last message of the
        // second must be the original prompt, which shows that Retry resends it without the user
        // typing it again.
        QCOMPARE(bodies.size(), std::size_t(2));
        QCOMPARE(member(messagesOf(bodies.back()).back(), "content"), QStringLiteral("Summarize"));
    }

    // The intake keeps to the limits of one turn with its fixed messages; a chip's remove button
    // takes the file off; files alone go out as content blocks.
    void attachmentsWithinAndBeyondTheLimits() {
        // Twelve files against a limit of ten: the first ten are kept, the other two are dropped
        // and the message stays under the composer.
        std::vector<QString> pngs;
        for (int i = 0; i < 12; ++i) {
            pngs.push_back(file(QStringLiteral("p%1.png").arg(i), 10));
        }
        // Replaces the file dialog, so the click on the attach button returns these paths at once.
        // The lambda refers to the local list, so the button may be clicked only while this
        // function runs.
        chat().setFileChooser([&pngs] { return pngs; });
        QTest::mouseClick(chat().attachButton(), Qt::LeftButton);
        QCOMPARE(chat().pendingAttachments().size(), std::size_t(10));
        QCOMPARE(chat().attachmentError(),
                 std::optional<QString>(QStringLiteral("Max 10 attachments per turn.")));

        auto* chip = chat().findChildren<AttachmentChip*>().front();
        QTest::mouseClick(chip->removeButton(), Qt::LeftButton);
        QCOMPARE(chat().pendingAttachments().size(), std::size_t(9));
        // Nine files are pending here. The text file is refused by type, A.PDF takes the tenth
        // place although its extension is in capitals, and b.png finds the list full. The message
        // is still the one about the text file: the first problem of a batch is the one reported.
        chat().addAttachments({file(QStringLiteral("notes.txt"), 3),
                               file(QStringLiteral("A.PDF"), 5), file(QStringLiteral("b.png"), 5)});
        QCOMPARE(chat().attachmentError(),
                 std::optional<QString>(QStringLiteral("Unsupported file type: .txt")));
        QCOMPARE(chat().pendingAttachments().size(), std::size_t(10));
        QCOMPARE(chat().pendingAttachments().back().mediaType, QStringLiteral("application/pdf"));

        // Each removal changes the list, so the front is read afresh every time round instead of
        // iterating over a list that shrinks.
        while (!chat().pendingAttachments().empty()) {
            chat().removeAttachment(chat().pendingAttachments().front().id);
        }
        // Tests both sides of the size limit: one byte above it is refused, while a file of
        // exactly the maximum is accepted, so one file remains.
        chat().addAttachments(
            {file(QStringLiteral("big.png"), VevozChatPanel::maxAttachmentBytes + 1),
             file(QStringLiteral("edge.png"), VevozChatPanel::maxAttachmentBytes)});
        QCOMPARE(chat().attachmentError(),
                 std::optional<QString>(QStringLiteral("big.png is too large (max 32 MB).")));
        QCOMPARE(chat().pendingAttachments().size(), std::size_t(1));
        // The 32 MB already pending and these 20 MB make 52 MB, above the total of 50, so more.png
        // is refused. The ten bytes of small.gif still fit and are added: a refused file does not
        // stop those after it.
        chat().addAttachments({file(QStringLiteral("more.png"), 20 * 1024 * 1024),
                               file(QStringLiteral("small.gif"), 10)});
        QCOMPARE(chat().attachmentError(),
                 std::optional<QString>(QStringLiteral("Total attachment size exceeds 50 MB.")));
        QCOMPARE(chat().pendingAttachments().size(), std::size_t(2));
        // A name without a dot has an empty extension, so the message ends right after its own
        // dot.
        chat().addAttachments({file(QStringLiteral("x"), 1)});
        QCOMPARE(chat().attachmentError(),
                 std::optional<QString>(QStringLiteral("Unsupported file type: .")));
        chat().addAttachments({});
        // Takes off edge.png, the 32 MB file at the front, and leaves small.gif. Once ok.webp is
        // added without trouble no message remains, and two files are pending for the turn below.
        chat().removeAttachment(chat().pendingAttachments().front().id);
        chat().addAttachments({file(QStringLiteral("ok.webp"), 4)});
        QCOMPARE(chat().attachmentError(), std::nullopt);

        service().queueChatStream(stream({QStringLiteral("o:Seen.")}));
        typeAndReturn(QString());  // files alone go out without text
        waitForTurn();
        QVERIFY(chat().pendingAttachments().empty());
        const auto bodies = chatBodies(service());
        QCOMPARE(bodies.size(), std::size_t(1));
        const JSONValue& sent = messagesOf(bodies.front()).back();
        const JSONValue::Array& blocks = *sent.asObject()->at(QStringLiteral("content")).asArray();
        // Two blocks for two files: no empty text block is sent along, and for the same reason the
        // bubble below has chips but no text label.
        QCOMPARE(blocks.size(), std::size_t(2));
        QCOMPARE(member(blocks[0], "type"), QStringLiteral("image"));
        auto* bubble = qobject_cast<MessageBubble*>(chat().rows().front());
        QVERIFY(bubble && !bubble->textLabel());
        QCOMPARE(bubble->chips().size(), std::size_t(2));

        // A click on a sent file shows it in a sheet over the panel's window, one at a time.
        const auto previews = [this] {
            return chat().window()->findChildren<AttachmentPreviewSheet*>();
        };
        QTest::mouseClick(bubble->chips().front(), Qt::LeftButton);
        QTRY_VERIFY(previews().size() == 1 && previews().front()->isVisible());
        // The guarded pointer turns null when the sheet is destroyed. That shows the second click
        // really replaced the first sheet, which a plain count of one could not tell.
        QPointer<AttachmentPreviewSheet> first = previews().front();
        QTest::mouseClick(bubble->chips().back(), Qt::LeftButton);
        QTRY_VERIFY(!first);
        QTRY_COMPARE(previews().size(), qsizetype(1));
        previews().front()->close();
        QTRY_VERIFY(previews().isEmpty());
    }

    // The threads popover makes, switches, renames and deletes threads; the chat follows.
    void switchAndRenameThreads() {
        // With no threads yet the popover offers a start button. It closes after each choice, so
        // the list pointer is good for one visit and is fetched again after every toggle.
        m_panel->toggleThreadList();
        ThreadListPopover* list = m_panel->threadList();
        QVERIFY(list && list->startButton());
        QTest::mouseClick(list->startButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_panel->threadList());
        const QString first = *m_threads->currentThreadID();
        // Gives the first thread one message, so that switching back to it later can be told from
        // staying in the empty new thread.
        m_threads->saveCurrentThread({AgentMessage::human(QStringLiteral("first talk"))});

        m_panel->toggleThreadList();
        list = m_panel->threadList();
        QTest::mouseClick(list->newButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_panel->threadList());
        QVERIFY(m_chat->messages().empty());
        QVERIFY(*m_threads->currentThreadID() != first);
        // The empty conversation offers the earlier one.
        QCOMPARE(chat().recentButtons().size(), std::size_t(1));

        m_panel->toggleThreadList();
        list = m_panel->threadList();
        QCOMPARE(list->rows().size(), std::size_t(2));
        // Stands in for the rename dialog. The answer with spaces and a line break is trimmed to
        // "Pilot"; the next one is blank after trimming, so it counts as no name and the title
        // stays.
        list->setRenamePrompt(
            [](const QString&) { return std::optional<QString>(QStringLiteral("  Pilot \n")); });
        list->rename(first);
        QCOMPARE(m_threads->thread(first)->title, QStringLiteral("Pilot"));
        list->setRenamePrompt(
            [](const QString&) { return std::optional<QString>(QStringLiteral(" \n ")); });
        list->rename(first);
        QCOMPARE(m_threads->thread(first)->title, QStringLiteral("Pilot"));
        // Finds the row by the thread's ID and not by its position, so the test does not depend on
        // how the popover sorts its rows.
        QToolButton* row = nullptr;
        for (QToolButton* r : list->rows()) {
            if (r->property("threadID").toString() == first) {
                row = r;
            }
        }
        QVERIFY(row);
        QVERIFY(row->text().startsWith(QStringLiteral("Pilot")));
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY(!m_panel->threadList());
        QCOMPARE(m_threads->currentThreadID(), first);
        QCOMPARE(m_chat->messages().size(), std::size_t(1));

        // Answers the confirmation without a dialog. Deleting the current thread must still leave
        // some thread current, and the chat must no longer show the deleted one's message.
        m_panel->setDeleteConfirmation([] { return true; });
        QTest::mouseClick(m_panel->deleteButton(), Qt::LeftButton);
        QVERIFY(!m_threads->thread(first));
        QVERIFY(m_threads->currentThreadID());
        QVERIFY(m_chat->messages().empty());
    }

    // Renaming asks in a dialog that holds the thread's title, with Save and Cancel: Save stores
    // the trimmed text, Cancel keeps the title.
    void renameDialogSavesOrCancels() {
        const ThreadModel thread = m_threads->makeNewThreadModel({}, {});
        m_panel->toggleThreadList();
        ThreadListPopover* list = m_panel->threadList();
        QVERIFY(list);
        QString shown;
        QStringList buttons;
        // Armed before rename(), which does not return until the dialog is closed. For that reason
        // the lambda may write to the locals of this function, and they are filled in when
        // rename() comes back.
        whenModalShows<QInputDialog>([&](QInputDialog& dialog) {
            shown = dialog.textValue();
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                buttons << button->text();
            }
            auto* field = dialog.findChild<QLineEdit*>();
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("  Pilot "));
            if (QPushButton* save = pushButtonNamed(dialog, QStringLiteral("Save"))) {
                QTest::mouseClick(save, Qt::LeftButton);
            } else {
                // Closes the dialog if there is no Save button, so the test ends with a failed
                // comparison of the title instead of hanging in the dialog.
                dialog.reject();
            }
        });
        list->rename(thread.id);
        QCOMPARE(shown, QStringLiteral("New Thread"));
        // The order of dialog buttons differs between platforms, so the texts are sorted before
        // they are compared.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save")}));
        QCOMPARE(m_threads->thread(thread.id)->title, QStringLiteral("Pilot"));

        whenModalShows<QInputDialog>([](QInputDialog& dialog) {
            auto* field = dialog.findChild<QLineEdit*>();
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("Other"));
            if (QPushButton* cancel = pushButtonNamed(dialog, QStringLiteral("Cancel"))) {
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else {
                // The fallback is the opposite of the one above: without a Cancel button the
                // dialog is accepted, the thread becomes "Other", and the comparison below fails
                // as it should.
                dialog.accept();
            }
        });
        list->rename(thread.id);
        QCOMPARE(m_threads->thread(thread.id)->title, QStringLiteral("Pilot"));
    }

    // A reply's citations wrap within the assistant column at its default width, in the order
    // they came; each chip keeps whole characters of its text.
    void citationChipsWrapInTheColumn() {
        m_panel->setFixedWidth(316);
        // One character to the reader, but two code points and four UTF-16 units. Cutting by units
        // could split it, which is what the third citation is there to catch.
        const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
        const QStringList cited = {
            QStringLiteral("INT. KITCHEN - DAY. Mara stirs the soup and waits."),
            QStringLiteral("Where were you?"),
            QString(31, QLatin1Char('x')) + thumb + QStringLiteral(" and more"),
            QStringLiteral("The door slams."),
            QStringLiteral("e\u0301").repeated(40),
            QStringLiteral("EXT. ROOFTOP - NIGHT. Rain on the tar paper.")};
        // Repeated, zero and negative numbers are included because a chip must carry the index
        // exactly as it came, without sorting, renumbering or merging.
        const QList<int> numbers = {3, 1, 1, 0, -2, 9};
        QStringList events{QStringLiteral("o:Here is where it happens.")};
        // Builds one event per citation after the text event. The JSON is made by the serializer,
        // so quotes and non-ASCII characters in the cited text are escaped properly.
        for (qsizetype i = 0; i < cited.size(); ++i) {
            events << QStringLiteral("citation:") +
                          JsonText::compactOr(
                              JSONValue(JSONValue::Object{
                                  {QStringLiteral("cited_text"), JSONValue(cited[i])},
                                  {QStringLiteral("index"), JSONValue(std::int64_t(numbers[i]))}}),
                              {});
        }
        service().queueChatStream(stream(events));
        typeAndReturn(QStringLiteral("Where is the soup?"));
        waitForTurn();
        auto* answer = qobject_cast<MessageBubble*>(chat().rows().back());
        QVERIFY(answer);
        QTRY_COMPARE(answer->citationChips().size(), std::size_t(cited.size()));
        // Lets layout requests that are still queued take effect, so the positions measured below
        // are the final ones.
        QCoreApplication::processEvents();
        saveImage(*m_panel, QStringLiteral("panel-citations.png"));

        QWidget* viewport = chat().findChild<QScrollArea*>()->viewport();
        std::vector<CitationChip*> chips = answer->citationChips();
        // Sorts the chips by where they stand, top to bottom and then left to right, in the
        // viewport's coordinates. Comparing the result with the arrival order below proves that
        // wrapping has not shuffled them.
        std::sort(chips.begin(), chips.end(), [viewport](CitationChip* a, CitationChip* b) {
            const QPoint pa = a->mapTo(viewport, QPoint(0, 0));
            const QPoint pb = b->mapTo(viewport, QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        std::set<int> lines;
        for (qsizetype i = 0; i < cited.size(); ++i) {
            CitationChip* chip = chips[std::size_t(i)];
            QCOMPARE(chip->citation().citedText, cited[i]);  // reading order is arrival order
            QCOMPARE(chip->citation().index, std::int64_t(numbers[i]));
            QVERIFY(chip->isVisible());
            const QRect area(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
            // QRect::right() is the last column inside the rectangle, so it must be strictly less
            // than the viewport's width: in a viewport 300 wide a chip may end at 299.
            QVERIFY2(area.left() >= 0 && area.right() < viewport->width(),
                     qPrintable(QStringLiteral("chip %1 at %2..%3 outside 0..%4")
                                    .arg(i)
                                    .arg(area.left())
                                    .arg(area.right())
                                    .arg(viewport->width())));
            // A chip may be narrower than it would like, but not lower: the column shortens its
            // width and leaves its height alone.
            QCOMPARE(chip->height(), chip->sizeHint().height());
            QVERIFY(chip->width() <= chip->sizeHint().width());
            // Chips on one line share a top edge, so the number of distinct tops is the number of
            // lines; more than one means that the chips did wrap.
            lines.insert(area.top());
        }
        QVERIFY(lines.size() > 1);
        // The reply above them has the height its text needs at the width it was given.
        QLabel* text = answer->textLabel();
        QCOMPARE(text->height(), text->heightForWidth(text->width()));
        // The number is the citation's index, 1. The 31 letters and the thumb make 32 characters,
        // and then the ellipsis replaces " and more". In UTF-16 units the kept text is 31 + 4 = 35
        // long, so the limit counts whole characters and the thumb keeps its skin tone.
        QCOMPARE(chips[2]->text(),
                 QStringLiteral("1 ") + QString(31, QLatin1Char('x')) + thumb + QChar(0x2026));
    }

    // The panel's turns open with the application's system prompt, which then goes to the
    // service in place of the backend client's own.
    void turnsCarryTheSystemPrompt() {
        const QString prompt = VevozPanelView::systemPromptText();
        QVERIFY(prompt.contains(QStringLiteral("Vevoz")));
        // The two prompts must differ, or the comparison with the sent message below could not
        // tell which of them went out.
        QVERIFY(prompt != VevozSystemPrompt::render(QString(), QStringLiteral("__end__")));
        service().queueChatStream(stream({QStringLiteral("o:Hi.")}));
        typeAndReturn(QStringLiteral("Hello"));
        waitForTurn();
        const auto bodies = chatBodies(service());
        QCOMPARE(bodies.size(), std::size_t(1));
        const JSONValue::Array& messages = messagesOf(bodies.front());
        // Exactly two messages: the system prompt is put in front once, and the user's text
        // follows unchanged.
        QCOMPARE(messages.size(), std::size_t(2));
        QCOMPARE(member(messages[0], "role"), QStringLiteral("system"));
        QCOMPARE(member(messages[0], "content"), prompt);
        QCOMPARE(member(messages[1], "content"), QStringLiteral("Hello"));
    }

    // The prompt is the application's resource, counted in characters in the log; a missing or
    // undecodable file gives no prompt and says so.
    void systemPromptLoading() {
        // Switches on the info messages of this one category, since the test expects to see them.
        // The guard after it restores the default rules even when a failed check leaves the
        // function early.
        QLoggingCategory::setFilterRules(
            QStringLiteral("ziri.roredodaz.vivevod.editor.vevoz.system.info=true"));
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        // An expected message has to be announced before the call that logs it. The test also
        // fails if the message does not come, so this checks the logging and not only silences it.
        QTest::ignoreMessage(
            QtInfoMsg,
            QRegularExpression(QStringLiteral("^loaded system prompt \\(\\d+ chars\\)$")));
        const QString loaded = VevozPanelView::loadSystemPromptText();
        QFile resource(VevozPanelView::systemPromptPath());
        QVERIFY(resource.open(QIODevice::ReadOnly));
        // Compared with the resource's own bytes decoded as UTF-8, so loading must neither trim
        // nor alter the text.
        QCOMPARE(loaded, QString::fromUtf8(resource.readAll()));
        QVERIFY(!loaded.isEmpty());
        QCOMPARE(VevozPanelView::systemPromptText(), loaded);

        const QString marked = m_dir->filePath(QStringLiteral("marked.txt"));
        QFile out(marked);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // An e with a combining accent, a space and a family emoji: three characters to a reader.
        // In UTF-16 they are 2 + 1 + 8 = 11 units, so the log must say 3 while size() below gives
        // 11.
        out.write(QStringLiteral("e\u0301 \U0001F469\u200D\U0001F469\u200D\U0001F467").toUtf8());
        // Closing flushes the buffered bytes to disk; a load before that could find the file still
        // empty.
        out.close();
        QTest::ignoreMessage(QtInfoMsg, "loaded system prompt (3 chars)");
        QCOMPARE(VevozPanelView::loadSystemPromptText(marked).size(), 11);

        // Escaped so that the dots stand for themselves, and anchored at both ends so that the
        // whole message has to match. The pattern serves twice, but each expected message needs
        // its own announcement.
        const QRegularExpression missing(QStringLiteral("^") +
                                         QRegularExpression::escape(QStringLiteral(
                                             "system_prompt.txt missing from bundle \u2014 Vevoz "
                                             "will fall back to server-embedded prompt")) +
                                         QStringLiteral("$"));
        QTest::ignoreMessage(QtCriticalMsg, missing);
        QCOMPARE(VevozPanelView::loadSystemPromptText(m_dir->filePath(QStringLiteral("none.txt"))),
                 QString());
        const QString garbled = m_dir->filePath(QStringLiteral("garbled.txt"));
        QFile bad(garbled);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The bytes FF and FE do not occur in valid UTF-8, so decoding has to fail. The file is
        // then treated like a missing one, with the same message and an empty prompt, and no
        // half-decoded text is returned.
        bad.write("You are \xff\xfe Vevoz");
        bad.close();
        QTest::ignoreMessage(QtCriticalMsg, missing);
        QCOMPARE(VevozPanelView::loadSystemPromptText(garbled), QString());
    }

    // A document window's assistant column is the panel: Ctrl+0 shows it, the summons focuses
    // its field, and a document's load makes the threads follow its script.
    void theWindowShowsThePanel() {
        wintest::World world;
        AssistantWindows windows(*m_chat);
        windows.setThreadStore(m_threads.get());
        // Called for each attached document, so that the panel gets that document's controller,
        // unlike the panel of init(), which has none. The new panel belongs to the parent widget
        // it is given.
        windows.setPanelFactory([this](DocumentAssistant& assistant, QWidget* parent) {
            auto* panel = new VevozPanelView(*m_chat, m_threads.get(),
                                             &assistant.session()->controller(), parent);
            panel->setSignedIn(true);
            return panel;
        });
        // Leaves a saved thread with one message but no current one, so the later restore has
        // something to find and its effect can be seen.
        m_threads->makeNewThreadModel({}, {});
        m_threads->saveCurrentThread({AgentMessage::human(QStringLiteral("kept"))});
        m_threads->setCurrentThreadID(std::nullopt);
        DocumentSession::Links links;
        links.assistant = &windows;
        ContentView view(world.environment(), links);
        windows.attach(view);
        auto* panel = qobject_cast<VevozPanelView*>(view.assistantColumn());
        QVERIFY(panel && panel->chatPanel());
        // Set before the window is shown, so the column starts hidden and it is Ctrl+0 that makes
        // it visible.
        world.defaults.setBool(WindowSettings::vevozPanelVisible, false);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTest::keyClick(&view, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(panel->isVisible());
        QVERIFY(view.session().performCommand(QStringLiteral("vivevod.summonVevoz")));
        QTRY_VERIFY(panel->chatPanel()->input()->hasFocus());
        view.session().document().loadElements(
            {paragraph(ElementType::action, QStringLiteral("Rain."))});
        // After the script is loaded, the saved thread becomes current again and its single
        // message is back in the chat.
        windows.restoreLatestThread();
        QVERIFY(m_threads->currentThreadID());
        QCOMPARE(m_chat->messages().size(), std::size_t(1));
        // Marks the changes made by loading as saved, so the document is not left modified when
        // the view is destroyed.
        view.session().controller().markSaved();
    }

    // With proposals pending, Ctrl+Return typed in the composer sends the message (as the Send
    // button's tooltip says) and leaves the proposals alone; typed in the script, it accepts
    // them all.
    void ctrlReturnInTheComposerSends() {
        // The tests that stage edits install the engine first, before they make a document.
        ProposalEngine::install();
        wintest::World world;
        AssistantWindows windows(*m_chat);
        windows.setThreadStore(m_threads.get());
        windows.setPanelFactory([this](DocumentAssistant& assistant, QWidget* parent) {
            auto* panel = new VevozPanelView(*m_chat, m_threads.get(),
                                             &assistant.session()->controller(), parent);
            panel->setSignedIn(true);
            return panel;
        });
        windows.installPendingEditKeyMonitor();
        DocumentSession::Links links;
        links.assistant = &windows;
        ContentView view(world.environment(), links);
        windows.attach(view);
        auto* panel = qobject_cast<VevozPanelView*>(view.assistantColumn());
        QVERIFY(panel && panel->chatPanel());
        world.defaults.setBool(WindowSettings::vevozPanelVisible, true);
        view.session().document().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - NIGHT")),
             paragraph(ElementType::action, QStringLiteral("Rain on the glass."))});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Tells the session that its window has become the key window; focused() is asked right
        // after that and must name this document's assistant.
        view.session().becameKey();
        DocumentAssistant* assistant = windows.focused();
        QVERIFY(assistant);
        // Stages the deletion of a line: the old text is named, there is no new text, and the
        // action is delete. Staging only records a proposal; the line stays in the script until
        // the proposal is accepted.
        QVERIFY(assistant
                    ->dispatch({DocumentCommand::StageScriptEdit{
                        {QStringLiteral("Rain on the glass."), std::nullopt, false,
                         ScriptEditAction::delete_, std::nullopt}}})
                    .success);
        QCOMPARE(assistant->pendingEdits().edits().size(), std::size_t(1));

        // Queued before the key press, so the turn that Ctrl+Return starts finds its answer
        // waiting.
        service().queueChatStream(stream({QStringLiteral("o:Noted.")}, 0ms));
        QPlainTextEdit* input = panel->chatPanel()->input();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("Why cut the rain?"));
        QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
        // The same chord means two things depending on focus. From the composer it must leave the
        // one proposal pending and empty the field because the message was sent; from the canvas
        // below it accepts the proposal, and the line disappears.
        QCOMPARE(assistant->pendingEdits().edits().size(), std::size_t(1));
        QVERIFY(input->toPlainText().isEmpty());
        waitForTurn();
        QVERIFY(!m_chat->messages().empty());
        QCOMPARE(m_chat->messages().front().content, QStringLiteral("Why cut the rain?"));

        EditorCanvas* canvas = view.editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(assistant->pendingEdits().edits().empty());
        QVERIFY(!view.session().document().textStorage().string().contains(
            QStringLiteral("Rain on the glass.")));
        view.session().controller().markSaved();
    }

    // The proposals' chords and Ctrl+/ are commands in the text fields too: typed in the find
    // bar's field or in a field of the title page, Ctrl+/ asks for the assistant, Ctrl+Shift+
    // Backspace rejects and Ctrl+Return accepts every proposal, and the field keeps its text.
    // The field's own chords stay the field's: Ctrl+Backspace deletes its last word.
    void proposalChordsWorkInTextFields() {
        ProposalEngine::install();
        wintest::World world;
        AssistantWindows windows(*m_chat);
        // Only the key monitor is installed here, with neither a thread store nor a panel factory:
        // the test is about where the chords arrive, not about the chat.
        windows.installPendingEditKeyMonitor();
        DocumentSession::Links links;
        links.assistant = &windows;
        ContentView view(world.environment(), links);
        windows.attach(view);
        view.session().document().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - NIGHT")),
             paragraph(ElementType::action, QStringLiteral("Rain on the glass.")),
             paragraph(ElementType::action, QStringLiteral("A kettle hums."))});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.session().becameKey();
        DocumentAssistant* assistant = windows.focused();
        QVERIFY(assistant);
        // Used once per text field. It insists on exactly one pending edit, so the proposal before
        // it must have been settled first.
        const auto stage = [&](const QString& old) {
            QVERIFY(assistant
                        ->dispatch({DocumentCommand::StageScriptEdit{
                            {old, std::nullopt, false, ScriptEditAction::delete_, std::nullopt}}})
                        .success);
            QCOMPARE(assistant->pendingEdits().edits().size(), std::size_t(1));
        };
        const auto script = [&] { return view.session().document().textStorage().string(); };
        // The signal belongs to a shared object and the spy counts from here on, so the expected
        // total is 1 after the find bar and 2 after the title page.
        QSignalSpy summoned(&CommandSignals::shared(), &CommandSignals::summonVevoz);

        stage(QStringLiteral("Rain on the glass."));
        CommandNames::post(CommandNames::showFind);
        auto* bar = view.findChild<FindBarView*>();
        QVERIFY(bar && bar->isVisible());
        QLineEdit* query = bar->queryField();
        query->setFocus();
        QTest::keyClicks(query, QStringLiteral("hot rain"));
        // Without Shift this is the field's own chord: it removes "rain", leaves "hot " with its
        // space, and must not touch the proposal. With Shift, a few lines on, it rejects the
        // proposal and leaves the field alone.
        QTest::keyClick(query, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(query->text(), QStringLiteral("hot "));
        QCOMPARE(assistant->pendingEdits().edits().size(), std::size_t(1));
        QTest::keyClick(query, Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(summoned.count(), 1);
        QTest::keyClick(query, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(assistant->pendingEdits().edits().empty());
        // Rejecting a deletion keeps the line in the script, whereas accepting one, as the title
        // page does below, removes it.
        QVERIFY(script().contains(QStringLiteral("Rain on the glass.")));
        QCOMPARE(query->text(), QStringLiteral("hot "));

        stage(QStringLiteral("A kettle hums."));
        CommandNames::post(CommandNames::editTitlePage);
        auto* titlePage = view.findChild<TitlePageEditorView*>();
        QVERIFY(titlePage && titlePage->isVisible());
        QLineEdit* title = titlePage->field(QStringLiteral("Title"));
        QVERIFY(title);
        title->setFocus();
        QTest::keyClicks(title, QStringLiteral("Kettle"));
        QTest::keyClick(title, Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(summoned.count(), 2);
        QTest::keyClick(title, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(assistant->pendingEdits().edits().empty());
        QVERIFY(!script().contains(QStringLiteral("A kettle hums.")));
        QCOMPARE(title->text(), QStringLiteral("Kettle"));
        // Return must not reach the dialog as its default action, so the title page is still open
        // after the chord. It is then closed explicitly, before the view goes.
        QVERIFY(titlePage->isVisible());
        titlePage->reject();
        view.session().controller().markSaved();
    }

    // A signed-out panel that its window keeps hidden lays its sign-in page out only when it
    // shows; then the page holds the sign-in button.
    void theHiddenGateIsLaidOutWhenShown() {
        QWidget window;
        auto* panel = new VevozPanelView(*m_chat, m_threads.get(), nullptr, &window);
        // The panel starts signed out without being told so. A null geometry means the layout has
        // not run yet, so building a hidden panel costs no layout work.
        QVERIFY(panel->signInGate()->layout()->geometry().isNull());
        // An explicit hide() makes the child stay hidden when its window is shown; without it
        // window.show() would show the panel as well.
        panel->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        panel->resize(316, 600);
        panel->show();
        QVERIFY(panel->loginButton()->isVisible());
        QVERIFY(!panel->loginButton()->geometry().isEmpty());
        QVERIFY(panel->signInGate()->rect().contains(panel->loginButton()->geometry()));
    }

    // The gate follows a sign-in started from it as the application wires it: a sign-in that
    // cannot start says why at once under the login button, and one that waits for the browser
    // shows "Signing in…" with "Cancel", which ends it.
    void gateFollowsTheSignIn() {
        test::FakeBrowser browser(m_env->production);
        AuthCoordinator auth;
        browser.install(auth);
        // Keeps the fake browser from completing the sign-in, so the flow stays in the waiting
        // state that the Cancel part of the test needs.
        browser.setPostsCallback(false);
        // Replaces the opener that install() set, after it and not before, to act as a desktop
        // where no browser can be opened. Installing the browser again further down brings the
        // working opener back.
        auth.setUrlOpener([](const QUrl&) { return false; });
        auth.setActivator([] {});
        // The signal reports later changes only, so the present state has to be handed over once
        // by hand. It also takes the panel from signed in, as init() left it, to the gate.
        m_panel->setSignInState(auth.state());
        connect(&auth, &AuthCoordinator::stateChanged, m_panel.get(),
                [&] { m_panel->setSignInState(auth.state()); });
        // Both actions refer to the local coordinator, so the buttons may be clicked only while
        // this function runs.
        m_panel->setSignInAction([&] { auth.beginBrowserSignIn(false, std::nullopt); });
        m_panel->setCancelSignInAction([&] { auth.cancelSignIn(); });
        QVERIFY(m_panel->signInGate()->isVisible());
        QVERIFY(!m_panel->signInStatusLabel()->isVisible());

        QTest::mouseClick(m_panel->loginButton(), Qt::LeftButton);
        QTRY_VERIFY(m_panel->signInStatusLabel()->isVisible());
        QCOMPARE(m_panel->signInStatusLabel()->text(),
                 QString::fromUtf8(AuthCoordinator::noBrowserMessage));
        QVERIFY(m_panel->loginButton()->isVisible());
        QVERIFY(!m_panel->cancelSignInButton()->isVisible());

        browser.install(auth);  // a browser that takes the page
        QTest::mouseClick(m_panel->loginButton(), Qt::LeftButton);
        // Checked without waiting: the click alone must move the coordinator into the started
        // state and update the gate.
        QCOMPARE(auth.state(), AuthState::authFlowStarted());
        QCOMPARE(m_panel->signInStatusLabel()->text(), QStringLiteral("Signing in\u2026"));
        QVERIFY(!m_panel->loginButton()->isVisible());
        QVERIFY(m_panel->cancelSignInButton()->isVisible());
        QTest::mouseClick(m_panel->cancelSignInButton(), Qt::LeftButton);
        QCOMPARE(auth.state(), AuthState::signedOut());
        // Cancelling also closes the local server that was waiting for the browser's answer, so
        // nothing is left listening after the gate has gone back to its login button.
        QVERIFY(!auth.hasLoopbackServer());
        QVERIFY(m_panel->loginButton()->isVisible());
        QVERIFY(!m_panel->signInStatusLabel()->isVisible());
        QVERIFY(!m_panel->cancelSignInButton()->isVisible());
    }

    // The gate reads as words to a screen reader: its mark and its login button say what they
    // are, not the pictures they show.
    void gateReadsAsWords() {
        m_panel->setSignedIn(false);
        QVERIFY(m_panel->signInGate()->isVisible());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(m_panel->loginButton())->text(QAccessible::Name),
            QStringLiteral("Log in to Vivevod"));
        // The first character must be a letter or a digit, and the rest may add spaces and simple
        // punctuation. "Log in to Vivevod" matches; a name that begins with a symbol or picture
        // does not, nor does an empty one.
        const QRegularExpression word(
            QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N} ,.'\u2019\u2026-]*$"));
        for (QLabel* label : m_panel->findChildren<QLabel*>()) {
            const QString name =
                QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
            // Only labels that have text and would show are checked, so empty or hidden ones need
            // no accessible name.
            if (!label->text().isEmpty() && label->isVisibleTo(m_panel.get())) {
                QVERIFY2(word.match(name).hasMatch(), qPrintable(name));
            }
        }
    }

    // The starter prompts fill the field and send nothing; signed out, the gate shows.
    void starterPromptsAndGate() {
        // The second starter button; its text must land in the field exactly as it stands, ready
        // for editing, with no message in the store.
        QToolButton* prompt = chat().starterButtons().at(1);
        QTest::mouseClick(prompt, Qt::LeftButton);
        QCOMPARE(chat().input()->toPlainText(), QStringLiteral("What's JANE's emotional arc?"));
        QVERIFY(m_chat->messages().empty());
        m_panel->setSignedIn(false);
        // The chat panel no longer exists once the user is signed out, so chat() must not be
        // called after this point.
        QVERIFY(!m_panel->chatPanel());
        QVERIFY(m_panel->signInGate()->isVisible());
        QVERIFY(!m_panel->threadsButton()->isVisible());
    }

    // Links of the model's output open only for web and mail addresses.
    void onlySafeLinksOpen() {
        QVERIFY(chatrows::isOpenableLink(QUrl(QStringLiteral("https://example.com"))));
        QVERIFY(chatrows::isOpenableLink(QUrl(QStringLiteral("mailto:a@b.c"))));
        QVERIFY(!chatrows::isOpenableLink(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!chatrows::isOpenableLink(QUrl(QStringLiteral("javascript:alert(1)"))));
        // One link of each kind goes through the Markdown conversion: the web link keeps its href,
        // the file link loses its address altogether. The hash sign stands in mid-line, so it is
        // plain text and no heading.
        const QString html = chatrows::markdownHtml(
            QStringLiteral("[a](https://x.org) [b](file:///tmp/y) # not a heading"));
        QVERIFY(html.contains(QStringLiteral("href=\"https://x.org\"")));
        QVERIFY(!html.contains(QStringLiteral("file:///")));
        QVERIFY(html.contains(QStringLiteral("# not a heading")));
        // While the group is live the title names its last tool; once finished, several tools are
        // merely counted.
        QCOMPARE(chatrows::toolGroupTitle(
                     {QStringLiteral("read_script"), QStringLiteral("edit_script_content")}, true),
                 QStringLiteral("Editing the script\u2026"));
        QCOMPARE(chatrows::toolGroupTitle({QStringLiteral("a"), QStringLiteral("b")}, false),
                 QStringLiteral("Used 2 tools"));
        // The unit is chosen before rounding: 1048575 bytes are just under a megabyte, so they are
        // shown in KB, and 1023.999 rounds to 1024. One byte more gives 1.0 MB.
        QCOMPARE(chatrows::formattedByteCount(1048575), QStringLiteral("1024 KB"));
        QCOMPARE(chatrows::formattedByteCount(1048576), QStringLiteral("1.0 MB"));
    }

    // Proposals on neighbouring lines: their capsules are taller than a line, so they stack
    // downwards instead of covering each other, and each button takes its own clicks.
    void capsulesOnNeighbouringLinesStack() {
        ProposalEngine::install();
        wintest::World world;
        wintest::Window window(world);
        window.engine.loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - NIGHT")),
             paragraph(ElementType::character, QStringLiteral("MARA")),
             paragraph(ElementType::dialogue, QStringLiteral("Where were you?")),
             paragraph(ElementType::parenthetical, QStringLiteral("(quietly)")),
             paragraph(ElementType::dialogue, QStringLiteral("Never mind."))});
        DocumentAssistant assistant(*window.session);
        EditorHost::Inputs in;
        in.controller = &window.controller();
        in.zoomFit = false;
        EditorHost host(window.engine, in, nullptr);
        host.resize(820, 560);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Held in a pointer so that the test can destroy the decorations at a chosen moment, while
        // the editor and the assistant they work with still exist.
        auto decorations = std::make_unique<ProposalDecorations>(host.editorParts(), assistant);
        // Staged out of text order on purpose. The capsules are listed as they were staged, so
        // index 0 is the parenthetical, 1 is MARA and 2 is the line of dialogue, while on screen
        // they must follow the text.
        for (const QString& line : {QStringLiteral("(quietly)"), QStringLiteral("MARA"),
                                    QStringLiteral("Where were you?")}) {
            QVERIFY(assistant
                        .dispatch({DocumentCommand::StageScriptEdit{
                            {line, std::nullopt, false, ScriptEditAction::delete_, std::nullopt}}})
                        .success);
        }
        QTRY_COMPARE(decorations->capsules().size(), std::size_t(3));
        std::vector<QRect> areas;
        for (ProposalCapsule* capsule : decorations->capsules()) {
            QVERIFY(capsule->isVisible());
            areas.push_back(capsule->geometry());
        }
        // Compares each pair once. The right edges must agree as well, so the capsules may avoid
        // each other only by moving down, not sideways.
        for (std::size_t a = 0; a < areas.size(); ++a) {
            QCOMPARE(areas[a].right(), areas[0].right());
            for (std::size_t b = a + 1; b < areas.size(); ++b) {
                QVERIFY2(!areas[a].intersects(areas[b]), "two capsules overlap");
            }
        }
        // In text order, top to bottom: MARA, then the line, then the parenthetical.
        QVERIFY(areas[1].top() < areas[2].top() && areas[2].top() < areas[0].top());
        QWidget* viewport = host.editor()->viewport();
        // The last one staged but the middle one on screen, with a neighbour above and below that
        // could cover it.
        ProposalCapsule* middle = decorations->capsules()[2];
        const QPoint reject = middle->mapTo(viewport, middle->rejectButton()->geometry().center());
        // The click goes to whatever lies on top at that point, so this first makes sure that the
        // button is not covered by another capsule.
        QCOMPARE(viewport->childAt(reject), middle->rejectButton());
        // Copied before the click, because the capsule goes away with its proposal and must not be
        // asked afterwards.
        const QUuid rejected = middle->proposalID();
        QTest::mouseClick(viewport->childAt(reject), Qt::LeftButton);
        QTRY_COMPARE(decorations->capsules().size(), std::size_t(2));
        QCOMPARE(assistant.pendingEdits().edits().size(), std::size_t(2));
        for (const auto& edit : assistant.pendingEdits().edits()) {
            QVERIFY(edit.id != rejected);
        }
        QVERIFY(window.text().contains(QStringLiteral("Where were you?")));
        decorations.reset();
        // The factory is shared by the whole process, so it is emptied here and the next test does
        // not inherit it.
        ScriptProposals::installFactory({});
    }

    // A live tool group pulses its sparkle and sweeps a bright band over its title, and cannot
    // be opened; once done it reads "Used 2 tools" after a grey dot and opens its list with a
    // click. One finished tool has no chevron and stays shut.
    void toolRowsLiveAndDone() {
        ChatMessage group;
        group.id = QUuid::createUuid();
        group.role = ChatMessage::Role::toolGroup;
        group.toolNames = {QStringLiteral("read_script"), QStringLiteral("edit_script_content")};
        QWidget frame;
        auto* layout = new QVBoxLayout(&frame);
        // The second argument says whether the group is live; setMessage() takes the same flag and
        // changes the row in place, which is how the test moves it between live and done.
        auto* row = new ToolActivityRow(group, true, &frame);
        layout->addWidget(row);
        frame.resize(300, 120);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        QVERIFY(row->sparkle()->isVisible() && row->shimmer()->isVisible());
        QVERIFY(!row->dot()->isVisible() && !row->title()->isVisible());
        QVERIFY(row->chevron()->isVisible());
        QCOMPARE(row->shimmer()->text(), QStringLiteral("Editing the script\u2026"));
        QVERIFY(row->shimmer()->isSweeping() && row->sparkle()->isPulsing());
        // The band travels left to right and the sparkle fades and comes back.
        QTRY_VERIFY(row->shimmer()->phase() > -0.5);
        // Two readings that differ prove that the animation runs; one value alone could come from
        // a band that stands still.
        const double later = row->shimmer()->phase();
        QTRY_VERIFY(row->shimmer()->phase() != later);
        QTRY_VERIFY(row->sparkle()->opacity() < 0.9);
        QVERIFY(row->shimmer()->width() >= row->shimmer()->sizeHint().width());
        QVERIFY(!row->titleButton()->isEnabled());
        QTest::mouseClick(row->titleButton(), Qt::LeftButton);
        QVERIFY(!row->isExpanded() && !row->toolList()->isVisible());

        // This tool has no title of its own, so its name is shown with the underscores turned into
        // spaces. As the last of three it decides the live title.
        group.toolNames.push_back(QStringLiteral("rewrite_cold_open"));
        row->setMessage(group, true);
        QCOMPARE(row->shimmer()->text(), QStringLiteral("rewrite cold open\u2026"));

        group.toolNames.pop_back();
        row->setMessage(group, false);
        QVERIFY(!row->shimmer()->isVisible() && !row->shimmer()->isSweeping());
        QVERIFY(!row->sparkle()->isVisible() && !row->sparkle()->isPulsing());
        QVERIFY(row->dot()->isVisible() && row->title()->isVisible());
        QCOMPARE(row->title()->text(), QStringLiteral("Used 2 tools"));
        QVERIFY(row->title()->font().italic());
        // The picture from the closed state is kept for comparison, to show that the chevron
        // changes when the list opens.
        const QImage closed = row->chevron()->pixmap().toImage();
        QTest::mouseClick(row->titleButton(), Qt::LeftButton);
        QVERIFY(row->isExpanded() && row->toolList()->isVisible());
        QVERIFY(row->chevron()->pixmap().toImage() != closed);
        QStringList lines;
        for (QLabel* line : row->toolList()->findChildren<QLabel*>()) {
            lines << line->text();
        }
        QCOMPARE(lines, (QStringList{QStringLiteral("\u00B7 Reading your script"),
                                     QStringLiteral("\u00B7 Editing the script")}));
        saveImage(frame, QStringLiteral("tool-row-done.png"));

        group.toolNames = {QStringLiteral("find_similar_scenes")};
        auto* single = new ToolActivityRow(group, false, &frame);
        layout->addWidget(single);
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        single->show();
        QCOMPARE(single->title()->text(), QStringLiteral("Searching scenes"));
        QVERIFY(!single->chevron()->isVisible() && !single->titleButton()->isEnabled());

        row->setMessage(group, true);
        // Waits until the band is near the middle of its sweep, so that the saved picture shows it
        // over the title and not outside it.
        QTRY_VERIFY(row->shimmer()->phase() > -0.2 && row->shimmer()->phase() < 0.2);
        saveImage(frame, QStringLiteral("tool-row-live.png"));
    }

    // While a reply streams in, the foot of its text fades out over 36 points; when the reply
    // ends the band collapses and the whole text shows.
    void streamingReplyFadesItsFoot() {
        ChatMessage reply;
        reply.id = QUuid::createUuid();
        reply.role = ChatMessage::Role::assistant;
        reply.isStreaming = true;
        MessageBubble bubble(reply, *m_chat, nullptr);
        bubble.resize(320, 200);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        QVERIFY(!bubble.textLabel());  // the thinking dots until the first text
        reply.content = QStringLiteral(
            "First line of the answer.\nSecond line.\nThird line, the "
            "newest, still arriving.");
        bubble.setMessage(reply);
        QVERIFY(bubble.textLabel());
        // The band grows by animation, so the check waits for its full height before the picture
        // is taken.
        QTRY_COMPARE(bubble.fadeBand(), MessageBubble::streamingFadeBand);
        const QImage streaming = bubble.grab().toImage();
        saveImage(bubble, QStringLiteral("reply-streaming.png"));
        // More text cross-fades in over 0.18 s: the new text starts hidden, the old one over it.
        QTRY_COMPARE(bubble.textTransition(), 1.0);
        reply.content += QStringLiteral(" And a fourth.");
        bubble.setMessage(reply);
        // No event loop runs between setMessage() and this check, so the transition has hardly
        // begun, yet the label already holds the new text. The wait before the change made sure
        // that the previous transition was over.
        QVERIFY(bubble.textTransition() < 0.5);
        QVERIFY(bubble.textLabel()->text().contains(QStringLiteral("fourth")));
        // About a third of the 0.18 seconds, so the picture catches the old and the new text
        // together.
        QTest::qWait(60);
        saveImage(bubble, QStringLiteral("reply-crossfading.png"));
        QTRY_COMPARE(bubble.textTransition(), 1.0);
        reply.isStreaming = false;
        bubble.setMessage(reply);
        QTRY_COMPARE(bubble.fadeBand(), 0.0);
        const QImage done = bubble.grab().toImage();
        QVERIFY(done != streaming);
    }

    // The quit alert asks its question with Quit and Cancel; only Quit answers true, whether the
    // writer cancels with the button, Escape or the window's close.
    void quitAlertAnswers() {
        QString question;
        QStringList buttons;
        // Armed first, because quitConfirmation() does not return until the alert is closed. Each
        // call below needs its own poll, since one is used up by a single alert.
        whenAlertShows([&](QMessageBox& box) {
            question = box.text();
            for (QAbstractButton* button : box.buttons()) {
                buttons << button->text();
            }
            QTest::mouseClick(buttonNamed(box, QStringLiteral("Quit")), Qt::LeftButton);
        });
        QVERIFY(VevozPanelView::quitConfirmation());
        QCOMPARE(question, QStringLiteral("Are you sure you want to quit Vivevod?"));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Quit")}));

        whenAlertShows([](QMessageBox& box) {
            QTest::mouseClick(buttonNamed(box, QStringLiteral("Cancel")), Qt::LeftButton);
        });
        QVERIFY(!VevozPanelView::quitConfirmation());
        whenAlertShows([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
        QVERIFY(!VevozPanelView::quitConfirmation());
        // Closing the window presses no button at all, and that too has to count as a refusal to
        // quit.
        whenAlertShows([](QMessageBox& box) { box.close(); });
        QVERIFY(!VevozPanelView::quitConfirmation());
        whenAlertShows([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
        QVERIFY(VevozPanelView::quitConfirmation());  // Return takes the default, Quit
    }

    // The capsule beside a proposal accepts or rejects it in its own document; undo brings the
    // capsule back. Renders the panel and the proposals, light and dark.
    void capsulesAndRendering() {
        ProposalEngine::install();
        wintest::World world;
        wintest::Window window(world);
        window.engine.loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - NIGHT")),
             paragraph(ElementType::action, QStringLiteral("Mara stirs the pot.")),
             paragraph(ElementType::character, QStringLiteral("MARA")),
             paragraph(ElementType::dialogue, QStringLiteral("Where were you?")),
             paragraph(ElementType::action, QStringLiteral("The door slams."))});
        DocumentAssistant assistant(*window.session);
        EditorHost::Inputs in;
        in.controller = &window.controller();
        in.zoomFit = false;
        EditorHost host(window.engine, in);
        host.resize(820, 560);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* decorations = new ProposalDecorations(host.editorParts(), assistant);
        const auto stage = [&](const ScriptEditChunk& c) {
            QVERIFY(assistant.dispatch({DocumentCommand::StageScriptEdit{c}}).success);
        };
        // A replacement names both the old and the new text, whereas the deletion after it has no
        // new text.
        stage({QStringLiteral("Where were you?"), QStringLiteral("Where WERE you all night?"),
               false, ScriptEditAction::replace, std::nullopt});
        stage({QStringLiteral("The door slams."), std::nullopt, false, ScriptEditAction::delete_,
               std::nullopt});
        QTRY_COMPARE(decorations->capsules().size(), std::size_t(2));
        // Both edits mark old text, but only the replacement brings text of its own, hence two
        // marks and a single proposed piece.
        QCOMPARE(decorations->paint().old.size(), std::size_t(2));
        QCOMPARE(decorations->paint().proposed.size(), std::size_t(1));
        ProposalCapsule* first = decorations->capsules().front();
        QVERIFY(first->isVisible());
        QVERIFY(host.editor()->viewport()->rect().contains(first->geometry()));

        // Puts the conversation straight into the store, so the panel has something to draw
        // without a turn through the service.
        m_chat->load(
            {QStringLiteral("t"),
             {AgentMessage::human(QStringLiteral("Can Mara's line land harder?")),
              AgentMessage::ai(QStringLiteral("Try **stressing** the verb; see `WERE`."))}});
        // Static because its address is installed for the whole process and stays installed when
        // this function ends.
        static FixedAppearance appearance;
        SystemAppearance::install(&appearance);
        for (const QString& id : {QStringLiteral("light"), QStringLiteral("midnight")}) {
            appearance.value = id == QLatin1String("light") ? Appearance::light : Appearance::dark;
            ThemeStore::shared().set(Theme::byID(id));
            QTRY_COMPARE(ThemeStore::shared().current().id, id);
            // The theme is current by now, but widgets may still have updates queued; these run
            // before the pictures are taken, so no picture mixes two themes.
            QCoreApplication::processEvents();
            saveImage(*m_panel, QStringLiteral("panel-%1.png").arg(id));
            saveImage(host, QStringLiteral("proposals-%1.png").arg(id));
        }
        // Appearance, palette and theme are shared by the whole process, so all three go back to
        // light for whatever runs next.
        appearance.value = Appearance::light;
        QApplication::setPalette(AppearancePalette::palette(Appearance::light));
        ThemeStore::shared().set(Theme::byID(QStringLiteral("light")));

        decorations->refresh();
        // The front capsule is the replacement, staged first. After it is accepted, the deletion
        // moves to the front and the next click rejects that one.
        QTest::mouseClick(decorations->capsules().front()->acceptButton(), Qt::LeftButton);
        QTRY_COMPARE(decorations->capsules().size(), std::size_t(1));
        QVERIFY(window.text().contains(QStringLiteral("Where WERE you all night?")));
        QVERIFY(!window.text().contains(QStringLiteral("Where were you?")));
        QTest::mouseClick(decorations->capsules().front()->rejectButton(), Qt::LeftButton);
        QTRY_VERIFY(decorations->capsules().empty());
        QVERIFY(window.text().contains(QStringLiteral("The door slams.")));
        // A single undo takes back the rejection alone, so one capsule and one pending edit return
        // while the accepted replacement stays in the text.
        window.engine.undo();  // the reject: its proposal and record come back
        QTRY_COMPARE(decorations->capsules().size(), std::size_t(1));
        QCOMPARE(assistant.pendingEdits().edits().size(), std::size_t(1));
        // Deleted by hand before the assistant and the editor host, which are locals and go at the
        // end of the function.
        delete decorations;
        ScriptProposals::installFactory({});
    }
};

// Adds the class to the test registry. The include after it brings in the generated meta-object
// code, which a Q_OBJECT class defined in a source file needs in that same file.
VIVEVOD_REGISTER_TEST(AssistantPanelTest);
#include "AssistantPanelTest.moc"
