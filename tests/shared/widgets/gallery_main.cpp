// Renders the shared building blocks in the light and the dark theme to PNG files, for a
// person to look at. Run under a display (xvfb-run -a) so Material's shadows are drawn:
//   shared_widgets_gallery [output directory, default /tmp]
#include "shared/themes/kestrune_theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kestrune_SharedPlugin)

using namespace kestrune;

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        qCritical().noquote() << component.errorString();
        return 1;
    }
    window->show();
    for (const bool dark : {false, true}) {
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        // The first frames on a software GL driver are slow; let the animations finish.
        settle(dark ? 900 : 2000);
        const QString path =
            QDir(out).filePath(dark ? "kestrune_gallery_dark.png" : "kestrune_gallery_light.png");
        if (!window->grabWindow().save(path)) {
            qCritical() << "cannot write" << path;
            return 1;
        }
        qInfo().noquote() << path;
    }
    QMetaObject::invokeMethod(window, "openPicker");
    settle(600);
    const QString pickerPath = QDir(out).filePath("kestrune_gallery_picker.png");
    if (!window->grabWindow().save(pickerPath))
        return 1;
    qInfo().noquote() << pickerPath;
    QMetaObject::invokeMethod(window, "openQr");
    settle(600);
    const QString qrPath = QDir(out).filePath("kestrune_gallery_qr.png");
    if (!window->grabWindow().save(qrPath))
        return 1;
    qInfo().noquote() << qrPath;
    return 0;
}
