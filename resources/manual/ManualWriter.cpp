// Writes the manual: a Markdown page laid out as a PDF document, or, for an output named *.png, as
// one long picture to look at the layout.
// Usage: tarv-manual-writer <manual.md> <manual.pdf | preview.png>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <manual.md> <manual.pdf>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(source.readAll()));
    document.setDefaultStyleSheet(QStringLiteral("table { border-collapse: collapse; }"));

    const QString output = QString::fromLocal8Bit(argv[2]);
    if (output.endsWith(QStringLiteral(".png"))) {
        document.setTextWidth(700);
        QImage image(document.size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        document.drawContents(&painter);
        painter.end();
        return image.save(output) ? 0 : 1;
    }

    QPdfWriter writer(output);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("TarvSMS Lite"));
    writer.setCreator(QStringLiteral("TarvSMS Lite"));
    document.print(&writer);
    return QFile::exists(output) ? 0 : 1;
}
