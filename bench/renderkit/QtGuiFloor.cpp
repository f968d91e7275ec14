// The least a Qt thumbnailer does, for the whole-process rows of bench_renderkit to stand beside:
// start a GUI application on the offscreen platform, draw one line of text into an image and
// write it as a PNG. No project is read and no screenplay font is set up.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    QImage image(198, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Monospace"));
    font.setPixelSize(4);
    painter.setFont(font);
    painter.drawText(QPointF(20, 24), QStringLiteral("INT. BOATHOUSE - NIGHT"));
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
