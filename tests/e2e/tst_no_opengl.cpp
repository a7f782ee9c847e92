#include "console_driver.h"
#include "test_main.h"

#include "app/camera_video_surface.h"
#include "core/logging/kestrune_logger.h"
#include "stderr_capture.h"

using namespace kestrune;

/// A machine where no OpenGL context can be made (this suite runs with the display's OpenGL
/// turned off): the console draws with the software renderer instead of aborting at its first
/// frame, and says so.
class NoOpenGlTest : public QObject
{
    Q_OBJECT

private slots:
    void consoleStartsWithTheSoftwareRenderer()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display whose OpenGL is turned off");
        test::StderrCapture log;
        QVERIFY(useOpenGlForVideo());
        if (KestruneLogger::printsEntries())
            QVERIFY2(log.text().contains(QStringLiteral("software renderer")),
                     qPrintable(log.text()));
        log.restore();

        test::TempDataDir home;
        test::ConsoleDriver driver;
        auto process = driver.startConsole(home, 1280, 800);
        QVERIFY(process);
        // The welcome page, drawn.
        QVERIFY(driver.waitFor(QStringLiteral("createAccount"), 60000));
        QCOMPARE(driver.window()->rendererInterface()->graphicsApi(),
                 QSGRendererInterface::Software);
        QVERIFY(!driver.window()->grabWindow().isNull());
        driver.close(process);
    }
};

KESTRUNE_TEST(NoOpenGlTest)
#include "tst_no_opengl.moc"
