// Renders the shared building blocks and the Material 3 controls in the light and the dark
// theme to PNG files, for a person to look at. Run under a display (xvfb-run -a) so shadows
// are drawn:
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

bool shoot(QQuickWindow *window, const QString &out, const QString &name, int settleMs = 600)
{
    settle(settleMs);
    const QString path = QDir(out).filePath(name);
    if (!window->grabWindow().save(path)) {
        qCritical() << "cannot write" << path;
        return false;
    }
    qInfo().noquote() << path;
    return true;
}

void setDark(bool dark)
{
    KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark() : KestruneTheme::light());
}

std::unique_ptr<QObject> load(QQmlEngine &engine, const char *url)
{
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    std::unique_ptr<QObject> root(component.create());
    if (!qobject_cast<QQuickWindow *>(root.get()))
        qCritical().noquote() << component.errorString();
    return root;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    {
        const auto root = load(engine, "qrc:/gallery/ControlsGallery.qml");
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        if (!window)
            return 1;
        window->show();
        for (const bool dark : {false, true}) {
            setDark(dark);
            const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
            if (!shoot(window, out, "kestrune_controls_" + suffix + ".png", dark ? 900 : 2000))
                return 1;
            QMetaObject::invokeMethod(window, "openMenu");
            if (!shoot(window, out, "kestrune_controls_menu_" + suffix + ".png"))
                return 1;
            QMetaObject::invokeMethod(window, "closePopups");
            QMetaObject::invokeMethod(window, "openDialog");
            if (!shoot(window, out, "kestrune_controls_dialog_" + suffix + ".png"))
                return 1;
            QMetaObject::invokeMethod(window, "closePopups");
        }
        window->hide();
    }

    const auto root = load(engine, "qrc:/gallery/Gallery.qml");
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    window->show();
    for (const bool dark : {false, true}) {
        setDark(dark);
        // The first frames on a software GL driver are slow; let the animations finish.
        if (!shoot(window, out, dark ? "kestrune_gallery_dark.png" : "kestrune_gallery_light.png",
                   dark ? 900 : 2000))
            return 1;
    }
    QMetaObject::invokeMethod(window, "openPicker");
    if (!shoot(window, out, "kestrune_gallery_picker.png"))
        return 1;
    QMetaObject::invokeMethod(window, "openQr");
    return shoot(window, out, "kestrune_gallery_qr.png") ? 0 : 1;
}
