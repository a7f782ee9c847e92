#pragma once

#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestrune::test {

/// Collects the QML warnings (and binding loops) printed while it is installed, passing every
/// message on to the previous handler.
class QmlWarningCollector
{
public:
    static void install() { previous() = qInstallMessageHandler(&collect); }
    static void uninstall() { qInstallMessageHandler(previous()); }
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg &&
            (text.contains(QLatin1String(".qml:")) || text.contains(QLatin1String("Binding loop"))))
            warnings() << text;
        if (previous())
            previous()(type, context, text);
    }
};

/// More than a handful of colours on a coarse grid: something was drawn.
inline bool looksDrawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}

} // namespace kestrune::test
