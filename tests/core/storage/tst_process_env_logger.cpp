#include "core/common/url_credentials.h"
#include "core/logging/kestrune_logger.h"
#include "core/platform/process_env.h"
#include "stderr_capture.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

using namespace kestrune;

class TestProcessEnvLogger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        qunsetenv("KESTRUNE_TEST_VARIABLE");
        qunsetenv("KESTRUNE_TEST_EMPTY");
    }

    void getTellsUnsetFromEmpty()
    {
        QCOMPARE(ProcessEnv::get(QStringLiteral("KESTRUNE_TEST_VARIABLE")), std::nullopt);
        qputenv("KESTRUNE_TEST_VARIABLE", "välue");
        qputenv("KESTRUNE_TEST_EMPTY", "");
        QCOMPARE(ProcessEnv::get(QStringLiteral("KESTRUNE_TEST_VARIABLE")),
                 std::optional(QStringLiteral("välue")));
        QCOMPARE(ProcessEnv::envValue(QStringLiteral("KESTRUNE_TEST_EMPTY")),
                 std::optional(QString()));
    }

    void allIsACopy()
    {
        qputenv("KESTRUNE_TEST_VARIABLE", "one");
        auto env = ProcessEnv::all();
        QCOMPARE(env.value(QStringLiteral("KESTRUNE_TEST_VARIABLE")), QStringLiteral("one"));
        env.insert(QStringLiteral("KESTRUNE_TEST_VARIABLE"), QStringLiteral("two"));
        env.insert(QStringLiteral("KESTRUNE_TEST_EMPTY"), QStringLiteral("x"));
        QCOMPARE(ProcessEnv::get(QStringLiteral("KESTRUNE_TEST_VARIABLE")),
                 std::optional(QStringLiteral("one")));
        QCOMPARE(ProcessEnv::get(QStringLiteral("KESTRUNE_TEST_EMPTY")), std::nullopt);
    }

    void scriptPathIsTheRunningProgram()
    {
        const auto path = ProcessEnv::scriptPath();
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    void loggerFramesEachEntry()
    {
        const QDateTime time(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
        const QString block = KestruneLogger::format(KestruneLogger::Level::warning,
                                                     QStringLiteral("first\nsecond"), time);
        const QStringList lines = block.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // top, header, separator, two message lines, bottom, end
        QVERIFY(lines[0].startsWith(QChar(0x250C)));
        QVERIFY(lines[1].contains(QStringLiteral("WARNING")));
        QVERIFY(lines[1].contains(QStringLiteral("2024-05-06T07:08:09.010")));
        QCOMPARE(lines[3], QStringLiteral("│ first"));
        QCOMPARE(lines[4], QStringLiteral("│ second"));
        QVERIFY(lines[5].startsWith(QChar(0x2514)));
        QCOMPARE(lines[6], QString());

#ifdef KESTRUNE_DEVELOPMENT_BUILD
        QVERIFY(KestruneLogger::printsEntries());
#else
        QVERIFY(!KestruneLogger::printsEntries());
#endif
        QCOMPARE(&kestruneLogger(), &kestruneLogger());
        kestruneLogger().info(QStringLiteral("logger test entry"));
    }

    void urlCredentialsAreScrubbed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrubbed");
        QTest::newRow("mpv open failure")
            << "stream: Failed to open http://admin:pw@127.0.0.1:8080/cam.m3u8."
            << "stream: Failed to open http://***@127.0.0.1:8080/cam.m3u8.";
        QTest::newRow("user only") << "rtsp://viewer@10.0.0.5/live"
                                   << "rtsp://***@10.0.0.5/live";
        QTest::newRow("@ and : in the password") << "rtsp://admin:p@ss:w@rd@cam.local:554/s1 failed"
                                                 << "rtsp://***@cam.local:554/s1 failed";
        QTest::newRow("encoded password") << "'https://u%40x:p%2Fw@h/'"
                                          << "'https://***@h/'";
        QTest::newRow("two addresses") << "from http://a:b@h1/ to rtsps://c:d@h2"
                                       << "from http://***@h1/ to rtsps://***@h2";
        QTest::newRow("no scheme") << "connect admin:s3cret@192.168.1.5:554 failed"
                                   << "connect ***@192.168.1.5:554 failed";
        QTest::newRow("no scheme, quoted, @ in the password") << "{\"url\":\"cam:p@ss@nvr.local\"}"
                                                              << "{\"url\":\"***@nvr.local\"}";
        QTest::newRow("JSON-escaped slashes") << "{\"u\":\"https:\\/\\/user:pw@h.example\\/x\"}"
                                              << "{\"u\":\"https:\\/\\/***@h.example\\/x\"}";
        QTest::newRow("/ in the password") << "open rtsp://u3:Sl/ash5x@cam/x failed"
                                           << "open rtsp://***@cam/x failed";
        QTest::newRow("? # and blank in the password")
            << "a rtsp://u:p?w#d x@cam:554/s and http://v:q r@h"
            << "a rtsp://***@cam:554/s and http://***@h";
        QTest::newRow("DOMAIN\\user without a scheme") << "login CORP\\u4:pw@nas.local refused"
                                                       << "login ***@nas.local refused";
        QTest::newRow("DOMAIN\\user in JSON") << "{\"u\":\"CORP\\\\u4:pw@nas\"}"
                                              << "{\"u\":\"***@nas\"}";
        QTest::newRow("URL encoded in a query") << "GET /p?src=rtsp%3A%2F%2Fu5%3Apw%40cam%2Fx&n=1"
                                                << "GET /p?src=rtsp%3A%2F%2F***%40cam%2Fx&n=1";
        QTest::newRow("password parameter") << "http://cam/snap.cgi?user=a&password=s3c&x=1"
                                            << "http://cam/snap.cgi?user=a&password=***&x=1";
        QTest::newRow("Basic authorization header") << "Authorization: Basic dXNlcjpwdw== sent"
                                                    << "Authorization: *** sent";
        QTest::newRow("address with a port, then a mail address, stays")
            << "see http://h:80 or mail me@x.org"
            << "see http://h:80 or mail me@x.org";
        QTest::newRow("port then @ in the path stays") << "http://h:8080/u@x"
                                                       << "http://h:8080/u@x";
        QTest::newRow("@ in the path stays") << "http://h/u@x?m=a@b"
                                             << "http://h/u@x?m=a@b";
        QTest::newRow("mail address stays") << "ask ops@example.org"
                                            << "ask ops@example.org";
        QTest::newRow("time and mail address stay") << "at 10:30 ask ops@example.org"
                                                    << "at 10:30 ask ops@example.org";
        QTest::newRow("no address") << "Connection refused"
                                    << "Connection refused";
    }
    void urlCredentialsAreScrubbed()
    {
        QFETCH(QString, text);
        QFETCH(QString, scrubbed);
        QCOMPARE(withoutUrlCredentials(text), scrubbed);
    }

    void loggerNeverPrintsUrlCredentials()
    {
        if (!KestruneLogger::printsEntries())
            QSKIP("a release build prints nothing");
        test::StderrCapture capture;
        QVERIFY(capture.isCapturing());
        kestruneLogger().warning(QStringLiteral("Runtime at http://kiosk:hunter2@127.0.0.1:7420"));
        const QString printed = capture.text();
        capture.restore();
        QVERIFY2(printed.contains(QStringLiteral("http://***@127.0.0.1:7420")),
                 qPrintable(printed));
        QVERIFY(!printed.contains(QStringLiteral("hunter2")));
    }
};

KESTRUNE_TEST(TestProcessEnvLogger)
#include "tst_process_env_logger.moc"
