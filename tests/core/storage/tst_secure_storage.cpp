#include "await.h"
#include "core/common/errors.h"
#include "core/storage/secure_storage.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>

using namespace kestrune;
using test::await;
using test::InMemorySecureStorage;

namespace {
const QString nullText = QStringLiteral("<null>");

std::optional<QString> optionalText(const QString &text)
{
    return text == nullText ? std::nullopt : std::optional<QString>(text);
}
} // namespace

class TestSecureStorage : public QObject
{
    Q_OBJECT

    std::shared_ptr<InMemorySecureStorage> m_platform;
    std::unique_ptr<KeychainKestruneSecureStorage> m_storage;

private Q_SLOTS:
    void init()
    {
        m_platform = std::make_shared<InMemorySecureStorage>();
        m_storage = std::make_unique<KeychainKestruneSecureStorage>(m_platform);
    }

    void recoverableRule_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("recoverable");
        QTest::newRow("user cancel code") << "-128" << nullText << true;
        QTest::newRow("code containing -128") << "OSStatus -128"
                                              << "x" << true;
        QTest::newRow("missing entitlement code") << "-34018" << nullText << true;
        QTest::newRow("entitlement in message") << "Unexpected"
                                                << "status -34018" << true;
        QTest::newRow("user canceled in message") << "OtherError"
                                                  << "User Canceled the prompt" << true;
        QTest::newRow("user canceled upper case") << "x"
                                                  << "USER CANCELED" << true;
        QTest::newRow("other code") << "-25300" << nullText << false;
        QTest::newRow("other code and message") << "AccessDenied"
                                                << "Access denied" << false;
        QTest::newRow("british spelling") << "x"
                                          << "user cancelled" << false;
        QTest::newRow("-128 only in message") << "x"
                                              << "error -128" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void recoverableRule()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, recoverable);
        QCOMPARE(isRecoverableSecureStorageError(PlatformException(code, optionalText(message))),
                 recoverable);
    }

    void passesValuesThrough()
    {
        QCOMPARE(await(m_storage->read(QStringLiteral("k"))), std::nullopt);
        await(m_storage->write(QStringLiteral("k"), QStringLiteral("v1")));
        await(m_storage->write(QStringLiteral("k"), QStringLiteral("v2")));
        QCOMPARE(await(m_storage->read(QStringLiteral("k"))), std::optional(QStringLiteral("v2")));
        await(m_storage->remove(QStringLiteral("k")));
        await(m_storage->remove(QStringLiteral("k")));
        QCOMPARE(await(m_storage->read(QStringLiteral("k"))), std::nullopt);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("softened");
        QTest::newRow("read, user canceled") << "read"
                                             << "OtherError"
                                             << "uSeR CaNcElEd" << true;
        QTest::newRow("read, -128") << "read"
                                    << "-128" << nullText << true;
        QTest::newRow("read, other") << "read"
                                     << "AccessDenied"
                                     << "denied" << false;
        QTest::newRow("write, -34018") << "write"
                                       << "-34018" << nullText << true;
        QTest::newRow("write, other") << "write"
                                      << "NoBackendAvailable"
                                      << "no keychain" << false;
        QTest::newRow("delete, -34018 message") << "delete"
                                                << "x"
                                                << "code -34018" << true;
        QTest::newRow("delete, other") << "delete"
                                       << "CouldNotDeleteEntry" << nullText << false;
    }
    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, softened);
        const QString key = QStringLiteral("user:a1:pin_hash");
        const QString stored = QStringLiteral("stored-hash");
        m_platform->contents().insert(key, stored);
        m_platform->setAllErrors(
            std::make_exception_ptr(PlatformException(code, optionalText(message))));

        auto run = [&] {
            if (operation == QLatin1String("read"))
                return std::optional<std::optional<QString>>(await(m_storage->read(key)));
            if (operation == QLatin1String("write"))
                await(m_storage->write(key, QStringLiteral("new-secret-value")));
            else
                await(m_storage->remove(key));
            return std::optional<std::optional<QString>>();
        };

        if (softened) {
            if (operation == QLatin1String("write")) {
                // One diagnostic line naming the key, never the value.
                QTest::ignoreMessage(
                    QtWarningMsg,
                    qPrintable(QStringLiteral("KestruneSecureStorage: keychain write skipped for "
                                              "\"%1\" (%2: %3)")
                                   .arg(key, code, optionalText(message).value_or("null"))));
            }
            const auto result = run();
            if (operation == QLatin1String("read"))
                QCOMPARE(*result, std::nullopt);
        } else {
            try {
                run();
                QFAIL("expected the platform error");
            } catch (const PlatformException &e) {
                QCOMPARE(e.code(), code);
                QCOMPARE(e.platformMessage(), optionalText(message));
            }
        }
        // Nothing changed underneath.
        QCOMPARE(m_platform->contents().value(key), stored);
    }

    void nonPlatformErrorsReachTheCaller()
    {
        // Even when its text looks like a recoverable code.
        m_platform->setAllErrors(std::make_exception_ptr(StateError(QStringLiteral("-34018"))));
        QVERIFY_THROWS_EXCEPTION(StateError, await(m_storage->read(QStringLiteral("k"))));
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 await(m_storage->write(QStringLiteral("k"), QStringLiteral("v"))));
        QVERIFY_THROWS_EXCEPTION(StateError, await(m_storage->remove(QStringLiteral("k"))));
    }

    void droppedWriteIsSeenByReadingBack()
    {
        m_platform->setDropWrites(true);
        await(m_storage->write(QStringLiteral("kiosk:user_id"), QStringLiteral("u1")));
        QCOMPARE(await(m_storage->read(QStringLiteral("kiosk:user_id"))), std::nullopt);
    }

    void factoryMakesNewKeychainInstances()
    {
        auto a = createKestruneSecureStorage();
        auto b = createKestruneSecureStorage();
        QVERIFY(a && b && a != b);
        QVERIFY(dynamic_cast<KeychainKestruneSecureStorage *>(a.get()));
    }

    void secretServiceMissing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("missing");
        QTest::newRow("no dbus-launch")
            << "OtherError"
            << "Failed to execute child process \u201cdbus-launch\u201d (No such file or directory)"
            << true;
        QTest::newRow("no bus") << "OtherError"
                                << "Could not connect: No such file or directory" << true;
        QTest::newRow("nobody owns the name")
            << "OtherError"
            << "The name org.freedesktop.secrets was not provided by any .service files" << true;
        QTest::newRow("no backend") << "NoBackendAvailable"
                                    << "" << true;
        QTest::newRow("locked") << "AccessDenied"
                                << "Cannot create an item in a locked collection" << false;
        QTest::newRow("cancelled") << "OtherError"
                                   << "user canceled" << false;
    }
    void secretServiceMissing()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, missing);
        QCOMPARE(SecretServiceUnavailableException::matches(code, message), missing);
    }

    void keychainWithoutBackendFailsWithoutPlaintext_data()
    {
        QTest::addColumn<bool>("busAddress");
        QTest::newRow("bus address without a bus") << true;
        QTest::newRow("no bus address, no display") << false;
    }
    void keychainWithoutBackendFailsWithoutPlaintext()
    {
        // The real QtKeychain path with no session bus reachable: each operation ends (no
        // hang on the job's lifetime) with an error that says plainly what is missing, and no
        // plaintext copy of the value lands anywhere under the throwaway home.
        QFETCH(bool, busAddress);
        test::TempDataDir temp;
        std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) {
            saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                         ? std::optional<QByteArray>(qgetenv(name))
                                         : std::nullopt);
        }
        auto restore = qScopeGuard([&] {
            for (const auto &[name, value] : saved) {
                if (value)
                    qputenv(name, *value);
                else
                    qunsetenv(name);
            }
        });
        if (busAddress) {
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                    "unix:path=" + QFile::encodeName(temp.filePath(QStringLiteral("no-bus"))));
        } else {
            // Without an address and a display no bus can be launched either.
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qunsetenv("DISPLAY");
        }

        QtKeychainStore store;
        const QString key = QStringLiteral("test:key");
        const QString canary = QStringLiteral("plaintext-canary-4711");
        const auto expectMissingKeyring = [](const std::function<void()> &operation) {
            try {
                operation();
            } catch (const SecretServiceUnavailableException &e) {
                return e.textForm().startsWith(
                           QStringLiteral("No keyring is running to keep passwords and tokens "
                                          "safe.")) &&
                       e.textForm().contains(QStringLiteral("GNOME Keyring or KWallet"));
            } catch (const PlatformException &e) {
                qWarning() << "another platform error:" << e.textForm();
            }
            return false;
        };
        QVERIFY(expectMissingKeyring([&] { await(store.write(key, canary)); }));
        QVERIFY(expectMissingKeyring([&] { await(store.read(key)); }));
        QVERIFY(expectMissingKeyring([&] { await(store.remove(key)); }));

        QDirIterator it(temp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(canary.toUtf8()), qPrintable(file.fileName()));
        }
    }
};

KESTRUNE_TEST(TestSecureStorage)
#include "tst_secure_storage.moc"
