#include "console_driver.h"
#include "test_main.h"

#include "app/camera_video_surface.h"
#include "core/logging/kestrune_logger.h"
#include "stderr_capture.h"

using namespace kestrune;

namespace {

/// Whether the image holds more than one colour on a coarse grid.
bool drawsSomething(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

/// A machine whose OpenGL cannot run Qt Quick: none at all (the display's OpenGL turned off),
/// or only version 1.4 (as indirect GLX over a forwarded display offers; ctest runs this suite
/// once each way). The console draws with the software renderer instead of aborting at its
/// first frame or drawing every page as one flat colour, and says why.
class NoOpenGlTest : public QObject
{
    Q_OBJECT

private slots:
    void consoleStartsWithTheSoftwareRenderer()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display whose OpenGL is turned off or old");
        const bool oldOpenGl = qEnvironmentVariableIsSet("MESA_GL_VERSION_OVERRIDE");
        test::StderrCapture log;
        QVERIFY(useOpenGlForVideo());
        if (KestruneLogger::printsEntries()) {
            const QString why =
                oldOpenGl ? QStringLiteral("offers version 1.4, below the 2.0 Qt Quick needs")
                          : QStringLiteral("No OpenGL context could be made");
            QVERIFY2(log.text().contains(why + QStringLiteral(": drawing with Qt Quick's "
                                                              "software renderer")),
                     qPrintable(log.text()));
        }
        log.restore();

        test::TempDataDir home;
        test::ConsoleDriver driver;
        auto process = driver.startConsole(home, 1280, 800);
        QVERIFY(process);
        // The welcome page, drawn.
        QVERIFY(driver.waitFor(QStringLiteral("createAccount"), 60000));
        QCOMPARE(driver.window()->rendererInterface()->graphicsApi(),
                 QSGRendererInterface::Software);
        const QImage drawn = driver.window()->grabWindow();
        QVERIFY(!drawn.isNull());
        QVERIFY(drawsSomething(drawn));
        driver.close(process);
    }
};

KESTRUNE_TEST(NoOpenGlTest)
#include "tst_no_opengl.moc"
