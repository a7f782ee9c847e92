/*
 * Exercises UserCredentialStore on top of an in-memory secure storage, so that a test can call the
 * store and also plant or inspect the raw text under a key. init() gives each run new storage, a
 * new store and a clock that stands still, which makes stamps and window edges exact to the
 * microsecond. Password and PIN hashes, the runtime token and the unlock stamp are each followed
 * from call to stored text, including damaged values and failing writes or deletes.
 */
#include "await.h"
#include "core/auth/local_user_account.h"
#include "core/auth/password_hasher.h"
#include "core/auth/user_credential_store.h"
#include "core/common/errors.h"
#include "in_memory_secure_storage.h"
#include "test_main.h"

using namespace kestrune;
using test::await;

namespace {

// The legacy derivation of the PIN "1234" (made with another SHA-256 implementation).
const QString legacyPinHash =
    QStringLiteral("v1:-vv8_f7_cGluLXNhbHQ=:CV9nJMKKL5yHI5Av6CvSmmu_GYpRq35rE6EB5bsG6Zg=");
// Part of each key built by key(), so an entry planted straight into the storage is the one the
// store looks up for this user.
const QString user = QStringLiteral("0b7c3f1e-aaaa-4bbb-8ccc-123456789abc");

} // namespace

class TestUserCredentialStore : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::InMemorySecureStorage> m_storage;
    std::unique_ptr<UserCredentialStore> m_store;
    std::shared_ptr<FixedClock> m_clock;
    // The store is never handed the clock; it takes effect through this guard, which therefore has
    // to live as long as the test runs.
    std::unique_ptr<ScopedClock> m_scopedClock;

    DateTime now() const
    {
        return DateTime::fromMicrosecondsSinceEpoch(m_clock->nowMicros(), true);
    }
    // The suffix brings its own colon: ":pin_hash" gives "user:<id>:pin_hash".
    QString key(const char *suffix) const
    {
        return QStringLiteral("user:") + user + QLatin1String(suffix);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so rows can't
    // see one another's entries or injected errors.
    void init()
    {
        m_storage = std::make_shared<test::InMemorySecureStorage>();
        m_store = std::make_unique<UserCredentialStore>(m_storage);
        // The odd 500 microseconds would expose a stamp that is cut to seconds or milliseconds.
        m_clock = std::make_shared<FixedClock>(DateTime::utc(2024, 6, 1, 12, 0, 0, 0, 500));
        m_scopedClock = std::make_unique<ScopedClock>(m_clock);
    }
    void cleanup()
    {
        m_scopedClock.reset();
        m_store.reset();
        m_storage.reset();
    }

    void passwordAndPinAreHashedApart()
    {
        // With nothing stored, checking a password answers false and doesn't throw.
        QVERIFY(!await(m_store->verifyPassword(user, QStringLiteral("secret"))));
        QVERIFY(!await(m_store->hasPassword(user)));
        QVERIFY(!await(m_store->hasPin(user)));

        await(m_store->storePasswordHash(user, QStringLiteral("secret")));
        await(m_store->storePinHash(user, QStringLiteral("4321")));

        const QString passwordHash = m_storage->contents().value(key(":password_hash"));
        QVERIFY(passwordHash.startsWith(QLatin1String("v2:")));
        QVERIFY(!passwordHash.contains(QLatin1String("secret")));
        // The length doesn't follow the secret: the four-character PIN upgraded in the next test
        // also ends at 72.
        QCOMPARE(passwordHash.size(), 72);
        QVERIFY(await(m_store->verifyPassword(user, QStringLiteral("secret"))));
        // Each secret is tried against the other's check, which would pass if both shared one key.
        QVERIFY(!await(m_store->verifyPassword(user, QStringLiteral("4321"))));
        QVERIFY(await(m_store->verifyPin(user, QStringLiteral("4321"))));
        QVERIFY(!await(m_store->verifyPin(user, QStringLiteral("secret"))));
        QVERIFY(!await(m_store->verifyPassword(QStringLiteral("other"), QStringLiteral("secret"))));
        // A current-form match is not rewritten.
        QCOMPARE(m_storage->contents().value(key(":password_hash")), passwordHash);

        // Any stored text counts as present, even an empty one.
        m_storage->contents().insert(QStringLiteral("user:u2:pin_hash"), QString());
        QVERIFY(await(m_store->hasPin(QStringLiteral("u2"))));
        // The PIN entry planted for u2 must not make a password appear present.
        QVERIFY(!await(m_store->hasPassword(QStringLiteral("u2"))));
    }

    // The plain PIN is known to be right only at the moment of a match, so that is when a v1 text
    // can be replaced by a v2 one. A wrong PIN, here with two digits swapped, has to leave the old
    // text as it was, or the user would be locked out.
    void legacyHashIsUpgradedOnlyOnAMatch()
    {
        m_storage->contents().insert(key(":pin_hash"), legacyPinHash);

        QVERIFY(!await(m_store->verifyPin(user, QStringLiteral("1243"))));
        QCOMPARE(m_storage->contents().value(key(":pin_hash")), legacyPinHash);

        QVERIFY(await(m_store->verifyPin(user, QStringLiteral("1234"))));
        const QString upgraded = m_storage->contents().value(key(":pin_hash"));
        QVERIFY(upgraded.startsWith(QLatin1String("v2:")));
        QCOMPARE(upgraded.size(), 72);
        // Asks the hasher directly, so the rewritten text is proved by itself; the store call
        // after it then takes the v2 path.
        QVERIFY(PasswordHasher::verify(QStringLiteral("1234"), upgraded));
        QVERIFY(await(m_store->verifyPin(user, QStringLiteral("1234"))));
    }

    void damagedHashFailsInsteadOfAnsweringFalse()
    {
        // The version and the two parts look right, but "%" is not a base64 character, so the text
        // can't be decoded. The exception lets a caller tell a damaged entry from a wrong
        // password.
        m_storage->contents().insert(key(":password_hash"), QStringLiteral("v2:%%%%:AAAA"));
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 await(m_store->verifyPassword(user, QStringLiteral("x"))));
    }

    void storageErrorsReachTheCaller()
    {
        m_storage->setWriteError(
            std::make_exception_ptr(PlatformException(QStringLiteral("-25300"), {})));
        QVERIFY_THROWS_EXCEPTION(PlatformException,
                                 await(m_store->storePasswordHash(user, QStringLiteral("x"))));
        // Marking a session writes too, so the same injected error has to surface here.
        QVERIFY_THROWS_EXCEPTION(PlatformException, await(m_store->markSessionUnlocked(user)));
    }

    void runtimeTokenIsKeptUnchanged()
    {
        QCOMPARE(await(m_store->readRuntimeToken(user)), std::nullopt);
        await(m_store->storeRuntimeToken(user, QStringLiteral(" tok en ")));
        // The outer and inner spaces show that the token is neither trimmed nor normalized; unlike
        // the secrets above, it is stored as plain text because it must be read back.
        QCOMPARE(await(m_store->readRuntimeToken(user)), QStringLiteral(" tok en "));
        QCOMPARE(m_storage->contents().value(key(":runtime_token")), QStringLiteral(" tok en "));
    }

    void markWritesAUtcStamp()
    {
        await(m_store->markSessionUnlocked(user));
        QCOMPARE(m_storage->contents().value(key(":session_unlocked")),
                 QStringLiteral("2024-06-01T12:00:00.000500Z"));
        QVERIFY(await(m_store->isSessionUnlocked(user)));
        await(m_store->clearSessionUnlock(user));
        QVERIFY(!m_storage->contents().contains(key(":session_unlocked")));
    }

    void unlockWindow_data()
    {
        QTest::addColumn<std::optional<QString>>("stamp");
        QTest::addColumn<bool>("unlocked");
        // What the key holds afterwards: none = deleted.
        QTest::addColumn<std::optional<QString>>("after");

        // Has to be the same instant as in init(). Qt Test runs the data function before init(),
        // so the clock of the coming row can't be asked.
        const DateTime at = DateTime::utc(2024, 6, 1, 12, 0, 0, 0, 500);
        const QString nowStamp = utcStamp(at);
        // A negative distance gives a stamp in the future.
        const auto stampAt = [&](Micros ago) { return utcStamp(at.subtract(ago)); };
        // The typed parameters turn QString and std::nullopt into the exact column type, which
        // QTest needs when a row is filled.
        const auto row = [](const char *name, std::optional<QString> stamp, bool unlocked,
                            std::optional<QString> after) {
            QTest::newRow(name) << stamp << unlocked << after;
        };
        const Micros twelveHours = std::chrono::hours(12);

        row("just now", nowStamp, true, nowStamp);
        // The limit itself still counts as unlocked; one microsecond more, in the next row, ends
        // the session and deletes the key.
        row("exactly 12 hours", stampAt(twelveHours), true, stampAt(twelveHours));
        row("12 hours and 1 microsecond", stampAt(twelveHours + Micros(1)), false, std::nullopt);
        row("1 microsecond ahead", stampAt(Micros(-1)), false, std::nullopt);
        row("1 second ahead", stampAt(std::chrono::seconds(-1)), false, std::nullopt);
        // Without a zone the stamp is local time (+05:30 here): read as UTC it would lie ahead.
        const QString localHourAgo = at.subtract(std::chrono::hours(1)).toLocal().toIso8601String();
        // An hour ago is 11:00 UTC, written as 16:30 local time; taken as UTC that would be four
        // and a half hours ahead and refused.
        row("local text an hour ago", localHourAgo, true, localHourAgo);
        // The bare "1" carries no time, so it is accepted once and replaced by the current stamp,
        // from which the window then counts.
        row("older form", QStringLiteral("1"), true, nowStamp);
        // Empty text means locked, but unlike unparsable text it stays in place.
        row("empty", QString(), false, QString());
        row("unparsable", QStringLiteral("yesterday"), false, std::nullopt);
        row("missing", std::nullopt, false, std::nullopt);
    }
    void unlockWindow()
    {
        QFETCH(std::optional<QString>, stamp);
        QFETCH(bool, unlocked);
        QFETCH(std::optional<QString>, after);
        if (stamp)
            m_storage->contents().insert(key(":session_unlocked"), *stamp);

        QCOMPARE(await(m_store->isSessionUnlocked(user)), unlocked);
        const auto &contents = m_storage->contents();
        const QString stampKey = key(":session_unlocked");
        // value() alone would give an empty string for a missing key too, so contains() keeps
        // "deleted" and "empty" apart.
        QCOMPARE(contents.contains(stampKey) ? std::optional(contents.value(stampKey))
                                             : std::nullopt,
                 after);
        // Deleting a missing key would leave no trace in the contents, so the delete calls are
        // counted as well.
        if (!stamp || stamp->isEmpty())
            QCOMPARE(m_storage->deleteCount(), 0);
    }

    void clearIgnoresOnlyTheMissingEntitlement_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<bool>("ignored");

        // The code may arrive as the exception's code or inside its message, and both forms have
        // to be recognized.
        QTest::newRow("code") << QStringLiteral("-34018") << std::optional<QString>() << true;
        QTest::newRow("in message")
            << QStringLiteral("Unexpected")
            << std::optional<QString>(QStringLiteral("OSStatus -34018")) << true;
        QTest::newRow("other") << QStringLiteral("-25300")
                               << std::optional<QString>(QStringLiteral("not found")) << false;
    }
    void clearIgnoresOnlyTheMissingEntitlement()
    {
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, message);
        QFETCH(bool, ignored);
        // This text can't be parsed, so isSessionUnlocked() also tries to delete it and meets the
        // same delete error as clearSessionUnlock(). When the error is ignored the answer is still
        // false, although the entry could not be removed.
        m_storage->contents().insert(key(":session_unlocked"), QStringLiteral("stale"));
        m_storage->setDeleteError(std::make_exception_ptr(PlatformException(code, message)));

        if (ignored) {
            await(m_store->clearSessionUnlock(user));
            QVERIFY(!await(m_store->isSessionUnlocked(user)));
        } else {
            QVERIFY_THROWS_EXCEPTION(PlatformException, await(m_store->clearSessionUnlock(user)));
            QVERIFY_THROWS_EXCEPTION(PlatformException, await(m_store->isSessionUnlocked(user)));
        }
    }
};

KESTRUNE_TEST(TestUserCredentialStore)
#include "tst_user_credential_store.moc"
