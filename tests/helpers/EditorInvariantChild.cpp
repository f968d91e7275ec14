// A process that breaks one of the editor document's invariants on purpose, for the test that
// checks how a build reacts (EditorInvariantsTest). Usage:
//   editor_invariant_child range|view|thread
// "range" replaces a range that runs past the end of the text, "view" lets the document go
// with a view still attached, "thread" calls into the document from a thread it does not belong
// to. A debug build stops at the broken invariant (the process aborts); a release build carries
// on (the range clamped and logged) and prints "survived".

#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <thread>

using namespace vivevod;

namespace {

struct IdleView final : EditorViewHooks {
    void ensureLayout(TextRange) override {}
    QRectF glyphBoundingRect(TextRange) override { return {}; }
    double containerWidth() const override { return 432; }
    void scheduleSpellcheck() override {}
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QByteArray mode = argv[1];
    ScriptElement action;
    action.type = ElementType::action;
    action.content = QStringLiteral("Bob waits.");
    auto engine = std::make_unique<EditorEngine>();
    engine->loadElements({action});
    if (mode == "range") {
        const qsizetype length = engine->textStorage().length();
        engine->replaceText(
            TextRange{length - 2, 50},
            AttributedString(QStringLiteral("!"),
                             ElementStyle::attributes(ElementType::action, false, false, nullptr)),
            QStringLiteral("Type"), length);
    } else if (mode == "view") {
        IdleView view;
        engine->attachments().attachView(&view);
        engine.reset();
    } else if (mode == "thread") {
        std::thread other([&engine] { engine->endTypingRun(); });
        other.join();
    } else {
        return 2;
    }
    std::printf("survived\n");
    return 0;
}
