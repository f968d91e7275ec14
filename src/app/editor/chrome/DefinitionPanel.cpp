/*
 * Builds a pop-up listing the dictionary senses of a piece of text, and the adapter through which
 * an editor view opens it. Both ways in end in the static show(), whose constructor call looks up
 * the senses once and lays them out before the panel is placed and shown.
 */
#include "editor/chrome/DefinitionPanel.h"

#include "analysis/WordNetDictionary.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vivevod {

namespace {

class DefinitionPanelLookup final : public DefinitionLookup {
  public:
    void showDefinitions(const QString& text, const QFont& bodyFont, QPoint globalPosition,
                         QWidget* parent) override {
        DefinitionPanel::show(text, bodyFont, globalPosition, parent);
    }
};

}  // namespace

DefinitionLookup& DefinitionPanel::lookup() {
    // One shared adapter serves all callers. It holds no state, and as a function-local static it
    // stays valid until the program exits, so callers may keep its address.
    static DefinitionPanelLookup lookup;
    return lookup;
}

namespace {

QString posName(WordNetDictionary::Pos pos) {
    switch (pos) {
        case WordNetDictionary::noun:
            return QStringLiteral("noun");
        case WordNetDictionary::verb:
            return QStringLiteral("verb");
        case WordNetDictionary::adjective:
            return QStringLiteral("adjective");
        case WordNetDictionary::adverb:
            return QStringLiteral("adverb");
    }
    return {};
}

}  // namespace

DefinitionPanel::DefinitionPanel(const QString& text, const QFont& bodyFont, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    // Closing deletes the panel, so the pointer that show() returns is good only while the panel
    // is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(text.simplified(), this);
    title->setFont(bodyFont);
    // Plain text stops Qt from reading looked-up text with angle brackets as markup.
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);

    QStringList lines;
    for (const WordNetDictionary::Definition& d : WordNetDictionary::definitions(text)) {
        lines.append(QStringLiteral("%1 (%2): %3").arg(d.lemma, posName(d.pos), d.gloss));
    }
    if (lines.isEmpty()) {
        lines.append(QStringLiteral("No definitions found."));
    }
    m_definitions = new QLabel(lines.join(QLatin1Char('\n')), this);
    m_definitions->setTextFormat(Qt::PlainText);
    m_definitions->setWordWrap(true);
    m_definitions->setMaximumWidth(420);
    layout->addWidget(m_definitions);
}

DefinitionPanel* DefinitionPanel::show(const QString& text, const QFont& bodyFont,
                                       QPoint globalPosition, QWidget* parent) {
    auto* panel = new DefinitionPanel(text, bodyFont, parent);
    panel->move(globalPosition);
    // Qualified because the static show() hides the inherited one.
    panel->QFrame::show();
    return panel;
}

QString DefinitionPanel::definitionsText() const {
    return m_definitions->text();
}

}  // namespace vivevod
