#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace vivevod {

// What a cloud read will cost, as the table-read controller estimated it before generating:
// the lines of the read, those already generated (free to replay), the new ones and the
// estimated credits. The cost sheet shows it; reads above `confirmationAbove` credits need an
// extra tick before they can start. A plain value; `id` tells presentations apart.
struct TableReadCostSheetModel {
    static constexpr std::int64_t confirmationAbove = 200;

    QUuid id = QUuid::createUuid();
    QString scopeLabel;  // "scene 3", "the opening", "from here", "the selection", ...
    bool isWholeScript = false;
    std::int64_t lineCount = 0;
    std::int64_t cachedCount = 0;
    std::int64_t newCount = 0;
    std::int64_t credits = 0;
    // The account's credit balance as the cloud voice service reports it, when it does.
    std::optional<std::int64_t> balance;
    QString footnote;

    QString title() const;
    QString summary() const;
    QString confirmationLabel() const;
    QString generateTitle() const;
    bool needsConfirmation() const { return credits > confirmationAbove; }

    // A count with en_US digit grouping, then the word, plural unless the count is exactly 1.
    static QString counted(std::int64_t count, const QString& word);
    static QString grouped(std::int64_t count);

    friend bool operator==(const TableReadCostSheetModel&,
                           const TableReadCostSheetModel&) = default;
};

}  // namespace vivevod
