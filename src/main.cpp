#include "app/camera_video_surface.h"
#include "app/kestrune_application.h"
#include "app/kestrune_process.h"
#include "core/database/app_database_provider.h"
#include "core/platform/single_instance.h"
#include "core/platform/termination_signals.h"
#include "core/storage/app_files.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

int main(int argc, char *argv[])
{
    kestrune::KestruneApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationVersion(kestrune::clientVersion());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    kestrune::useOpenGlForVideo();

    // Two consoles on one data folder would share one daemon and one store: the second start
    // shows the first window instead.
    kestrune::SingleInstance instance(kestrune::AppFiles::dataDirectory());
    if (!instance.acquire()) {
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));
        return instance.ownerRaised() ? 0 : 1;
    }
    if (!instance.message().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));

    kestrune::KestruneProcess process;
    process.crashReporter().installCrashHandler();
    if (!process.load())
        return 1;
    QObject::connect(&instance, &kestrune::SingleInstance::raiseRequested, &app, [&process] {
        if (QQuickWindow *window = process.window()) {
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        }
    });
    // SIGTERM, SIGINT and SIGHUP end the loop like a closed window: the daemon is stopped.
    kestrune::TerminationSignals quitOnSignal;
    return app.exec();
}
