#pragma once

#include "TelemetryCapture.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/InputAction.h"
#include "platform/UserDefaults.h"
#include "support/SessionWorld.h"
#include "window/ActiveDocument.h"
#include "window/DocumentSession.h"
#include "window/PendingOpenList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <vector>

namespace vivevod::wintest {

// File choosers answered from a queue of paths (an empty entry is "cancelled"); every question
// is recorded.
struct ScriptedPanels : DocumentPanels {
    // Fill this before the action that opens a chooser. Answers are used up in order, whichever of
    // the two choosers asks.
    std::deque<std::optional<QString>> answers;
    QStringList asked;  // "open:<extensions>" or "save:<suggested name>"
    std::optional<QString> chooseFileToOpen(const QStringList& extensions) override {
        asked << QStringLiteral("open:") + extensions.join(QLatin1Char(','));
        return next();
    }
    std::optional<QString> chooseSaveLocation(const QString& suggestedName,
                                              const QStringList&) override {
        asked << QStringLiteral("save:") + suggestedName;
        return next();
    }
    // An exhausted queue answers like a cancelled chooser, so an unexpected question shows up in
    // `asked` instead of blocking the test.
    std::optional<QString> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        // The answer is copied out before pop_front(), which destroys the entry that front()
        // refers to.
        const QString answer = answers.front().value_or(QString());
        const bool cancelled = !answers.front().has_value();
        answers.pop_front();
        return cancelled ? std::nullopt : std::optional<QString>(answer);
    }
};

// Keeps events in the order captured. One sent through fireOnce() lands in the same list, but only
// the first time its key is seen.
struct RecordingTelemetry : TelemetryCapture {
    struct Event {
        QString name;
        QVariantMap properties;
    };
    std::vector<Event> events;
    QSet<QString> latched;
    void capture(const QString& event, const QVariantMap& properties) override {
        events.push_back({event, properties});
    }
    bool fireOnce(const QString& key, const QString& event,
                  const QVariantMap& properties) override {
        // The latch is on the key, not the event name: the same event under two keys is recorded
        // twice.
        if (latched.contains(key)) {
            return false;
        }
        latched.insert(key);
        capture(event, properties);
        return true;
    }
    QStringList names() const {
        QStringList out;
        for (const auto& e : events) {
            out << e.name;
        }
        return out;
    }
    // Searches from the newest event back; null when none has that name. The pointer goes into
    // `events`, so use it before another capture can make the vector reallocate.
    const Event* last(const QString& name) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }
};

// Notes what would have been shown and opens no window.
struct RecordingOpener : DocumentWindowOpener {
    std::vector<Content> opened;
    void openWindow(Content content) override { opened.push_back(content); }
};

// Declines to revert unless the test sets `revert`; `asked` counts the questions either way.
struct Prompts : DocumentPrompts {
    bool revert = false;
    int asked = 0;
    bool confirmRevert() override {
        ++asked;
        return revert;
    }
};

// The session services of one test: defaults, registries, snapshot, pending list, focus.
using World = testsupport::SessionWorld;

// One window's document session with no view: the session owns the document and loads it
// whenever the load generation moves, as in the application; `engine` is that document.
struct Window {
    // The session holds pointers to these four, so they are declared before it: they exist when
    // open() takes their addresses and outlive the session on destruction.
    ScriptedPanels panels;
    RecordingTelemetry telemetry;
    RecordingOpener opener;
    Prompts prompts;
    std::unique_ptr<DocumentSession> session;
    // Bound once to the session's document, so it must come after `session` and is valid only
    // while that session lives.
    EditorEngine& engine;

    // With `recovery`, the session keeps recovery copies there.
    explicit Window(World& world, DocumentRecovery* recovery = nullptr)
        : session(open(world, recovery)), engine(session->document()) {}
    // Runs inside the constructor's initialiser list. The links point into this very object, so a
    // Window must stay where it was built.
    std::unique_ptr<DocumentSession> open(World& world, DocumentRecovery* recovery) {
        DocumentSession::Environment env = world.environment();
        env.debugAutoloadPath = world.path(QStringLiteral("bench.fol"));
        DocumentSession::Links links;
        links.panels = &panels;
        links.telemetry = &telemetry;
        links.opener = &opener;
        links.prompts = &prompts;
        links.recovery = recovery;
        return std::make_unique<DocumentSession>(env, links);
    }
    EditorController& controller() { return session->controller(); }
    // Types at the end of the text, as the writer would, and lets the deferred dirty mark land.
    void type(const QString& text) {
        // A text of length 5 takes the insertion at 4, an empty one at 0.
        const qsizetype end = engine.textStorage().length();
        const qsizetype at = end > 0 ? end - 1 : 0;  // before the last paragraph's line end
        engine.selection().select(at, at);
        engine.applyAction(InputAction::insertText(text), TextRange{at, 0});
        QCoreApplication::processEvents();
    }
    // One backward deletion over the whole range, whatever the selection is.
    void clearText() {
        engine.applyAction(InputAction::of(InputAction::Kind::deleteBackward),
                           TextRange{0, engine.textStorage().length()});
        QCoreApplication::processEvents();
    }
    QString text() const { return engine.textStorage().string(); }
};

// Sets only kind and text; callers fill in forcing, centring or level afterwards.
inline ScriptElement element(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

// A file that can't be opened reads as empty bytes, just like an empty file.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(data);
    }
}

// For files that must be valid: qFatal ends the whole test run otherwise. A test that expects bad
// data calls FolFile::decode itself.
inline FolFile decodeFile(const QString& path) {
    auto decoded = FolFile::decode(readFile(path));
    if (!decoded) {
        qFatal("not a project file");
    }
    return *decoded;
}

}  // namespace vivevod::wintest
