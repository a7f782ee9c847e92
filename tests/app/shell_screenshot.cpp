// Renders the navigation shell, signed in, in the light and the dark theme (wide and narrow)
// to PNG files, for a person to look at. Run under a display (xvfb-run -a):
//   app_shell_screenshot [output directory, default /tmp]
#include "app/kestrune_app.h"
#include "shared/themes/kestrune_theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// Nothing else here refers to the statically linked Kestrune.App plugin, so without this import
// the linker could drop it and Main.qml would not find its module.
Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;

namespace {

// Runs a nested event loop for the given milliseconds, so bindings, animations and drawing go on
// while main waits. A plain sleep would freeze them.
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
    // The style must be chosen before the engine loads any QML that uses Qt Quick Controls.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");

    KestruneApp::Services services;
    services.redirectState = [] {
        return RedirectState{RouterSessionState::Authenticated, true, false};
    };
    KestruneApp root(services, nullptr);
    root.start();
    root.router()->go(QStringLiteral("/resources/scan?resourceId=cam-1"));
    root.shell()->setProfileDisplayName(QStringLiteral("Ada Lovelace"));
    root.shell()->setProfileUsername(QStringLiteral("ada"));
    root.shell()->setOpenAlertCount(3);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Handed over before load(), so the root object has them while it is being created.
    engine.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(root.router())},
                                 {QStringLiteral("shell"), QVariant::fromValue(root.shell())},
                                 {QStringLiteral("search"), QVariant::fromValue(root.search())}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/App/qml/Main.qml")));
    // load() returns nothing; a QML error shows only as a missing root object.
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    // Makes four images: each width in light, then dark. Width 420 is below 600, so its dark image
    // is kestrune_shell_narrow_dark.png.
    for (const int width : {1100, 420}) {
        window->resize(width, 720);
        for (const bool dark : {false, true}) {
            KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                       : KestruneTheme::light());
            // The resize and the theme change need frames of their own; an immediate grab could
            // catch the old look.
            settle(900);
            const QString name = QStringLiteral("kestrune_shell_%1_%2.png")
                                     .arg(width < 600 ? "narrow" : "wide", dark ? "dark" : "light");
            const QString path = QDir(out).filePath(name);
            if (!window->grabWindow().save(path))
                return 1;
            qInfo().noquote() << path;
        }
    }
    return 0;
}
