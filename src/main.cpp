#include "app/camera_video_surface.h"
#include "app/kestrune_process.h"
#include "core/database/app_database_provider.h"
#include "core/platform/termination_signals.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QGuiApplication::setApplicationVersion(kestrune::clientVersion());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    kestrune::useOpenGlForVideo();

    kestrune::KestruneProcess process;
    if (!process.load())
        return 1;
    // SIGTERM, SIGINT and SIGHUP end the loop like a closed window: the daemon is stopped.
    kestrune::TerminationSignals quitOnSignal;
    return app.exec();
}
