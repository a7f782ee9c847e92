#include "app/crash_reporter.h"
#include "test_main.h"

using namespace kestrune;

Q_DECLARE_METATYPE(kestrune::CrashReportEvent)

class TestCrashReporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void errorMessageJoinsTheExceptions()
    {
        CrashReportEvent event;
        event.thrown = "boom";
        event.exceptions = QList<CrashReportException>{{"StateError", "a"}, {"TypeError", "b"}};
        QCOMPARE(crashReportErrorMessage(event), QStringLiteral("boom StateError a TypeError b"));
        QCOMPARE(crashReportErrorMessage({}), QString());
    }

    void sendFilter_data()
    {
        QTest::addColumn<CrashReportEvent>("event");
        QTest::addColumn<bool>("sent");

        const auto platform = [](QString code, std::optional<QString> message) {
            CrashReportEvent e;
            e.thrown = "PlatformException(" + code + ")";
            e.platformError = PlatformChannelError{code, message};
            return e;
        };
        const auto thrown = [](QString text) {
            CrashReportEvent e;
            e.thrown = text;
            return e;
        };
        const QString ws = kWebSocketChannelExceptionType;
        QTest::newRow("code -128") << platform("-128", std::nullopt) << false;
        QTest::newRow("code containing -128") << platform("ERR-1280", std::nullopt) << false;
        QTest::newRow("user canceled message") << platform("1", "The User Canceled it") << false;
        QTest::newRow("other platform error") << platform("42", "Denied") << true;
        QTest::newRow("loopback refused") << thrown(ws + ": Connection refused 127.0.0.1:7420")
                                          << false;
        QTest::newRow("other address refused")
            << thrown(ws + ": Connection refused 192.168.1.2:7420") << true;
        QTest::newRow("refused without the type") << thrown("Connection refused 127.0.0.1")
                                                  << true;
        QTest::newRow("cancel text") << thrown("User canceled the operation.") << false;
        QTest::newRow("cancel text other case") << thrown("user canceled the operation") << true;
        CrashReportEvent listed;
        listed.exceptions = QList<CrashReportException>{
            {ws, "Connection refused"}, {"SocketException", "address 127.0.0.1"}};
        QTest::newRow("refused across listed exceptions") << listed << false;
        QTest::newRow("plain") << thrown("Null check operator") << true;
    }
    void sendFilter()
    {
        QFETCH(CrashReportEvent, event);
        QFETCH(bool, sent);
        QCOMPARE(crashReportSendFilter(event).has_value(), sent);
        CrashReporter reporter(defaultCrashReportOptions());
        QCOMPARE(reporter.capture(event), sent);
        QCOMPARE(reporter.keptReports(), sent ? 1 : 0);
    }

    void defaultOptionsSendNothingAnywhere()
    {
        const CrashReportOptions options = defaultCrashReportOptions();
        QVERIFY(options.endpoint.isEmpty());
        QCOMPARE(options.environment, QStringLiteral("production"));
        QCOMPARE(options.traceSampleRate, 0.2);
        QVERIFY(!options.debug);
    }
};

KESTRUNE_TEST(TestCrashReporter)
#include "tst_crash_reporter.moc"
