#include "text/ScreenplayText.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <unicode/uchar.h>

using namespace vivevod;

// firstCharacterIs: an ASCII mark is the whole first character unless the code point after it
// extends its grapheme cluster, as ICU's grapheme cluster break property says.
class FirstCharacterTest : public QObject {
    Q_OBJECT

  private slots:
    void everyFollowingCodePointAsIcuSays() {
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            const int breakClass = u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
            const bool extends = breakClass == U_GCB_EXTEND || breakClass == U_GCB_ZWJ ||
                                 breakClass == U_GCB_SPACING_MARK;
            const QString text = QStringLiteral("@") + QString::fromUcs4(&c, 1);
            QVERIFY2(text::firstCharacterIs(text, u'@') == !extends,
                     QByteArray::number(quint32(c), 16).constData());
        }
    }
};

VIVEVOD_REGISTER_TEST(FirstCharacterTest);
#include "FirstCharacterTest.moc"
