#pragma once

#include "RecoveryKitPresentation.h"

#include <QWidget>

#include <memory>

class QPrinter;
class QTextDocument;

namespace vivevod {

// The recovery kit laid out as a sheet of paper: heading, account, code and date, a rule, then
// the kit's paragraphs. One unit of the layout is one point on paper; on screen it is drawn
// in the widget's own colours.
class RecoveryKitPage : public QWidget {
    Q_OBJECT
  public:
    explicit RecoveryKitPage(const RecoveryKitDocument& document, QWidget* parent = nullptr);
    ~RecoveryKitPage() override;

    // Prints the kit on `printer` with 54-point margins on every side: laid out at the printable
    // width, as tall as its content and never less than 320 points. The text stays text.
    static void print(const RecoveryKitDocument& document, QPrinter& printer);
    // The height, in points, the page takes at `width` points (at least 320).
    static int printedHeight(const RecoveryKitDocument& document, int width);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RecoveryKitDocument m_document;
};

}  // namespace vivevod
