/*
 * Checks PBKDF2-SHA256 key derivation and the stored-secret texts built on it. Known vectors pin
 * the raw derivation first, then fixed "v1" and "v2" texts pin how a stored value is split,
 * decoded and compared. A text with the wrong shape or version makes verify return false, while
 * undecodable base64 makes it throw FormatException. The background variants are run through
 * await, and their results go through the same format and verify checks.
 */
#include "await.h"
#include "core/auth/password_hasher.h"
#include "core/common/errors.h"
#include "test_main.h"

using namespace kestrune;
using test::await;

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row, so the two
// names must change together.
class TestPasswordHasher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pbkdf2KnownVectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("keyHex");

        QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1
                                     << QByteArray("120fb6cffcf8b32c43e7225256c4f837"
                                                   "a86548c92ccc35480805987cb70be17b");
        QTest::newRow("4096 iterations")
            << QByteArray("password") << QByteArray("salt") << 4096
            << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        // RFC 7914: two blocks.
        QTest::newRow("64-byte key")
            << QByteArray("passwd") << QByteArray("salt") << 1
            << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                          "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        // The expected text has 80 hex digits, so 40 bytes are asked for: one full 32-byte SHA-256
        // block plus the first 8 bytes of a second.
        QTest::newRow("partial last block")
            << QByteArray("passwordPASSWORDpassword")
            << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
            << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"
                          "c635518c7dac47e9");
    }
    void pbkdf2KnownVectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, keyHex);
        // The requested key length comes from the expected text, two hex digits per byte: 64
        // digits ask for 32 bytes, 128 for 64.
        const QByteArray key =
            PasswordHasher::pbkdf2Sha256(password, salt, iterations, int(keyHex.size() / 2));
        QCOMPARE(key.toHex(), keyHex);
    }

    void verifyKnownHashes_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("matches");

        // Made with another PBKDF2 and SHA-256 implementation; the salts hold bytes that
        // encode to "-" and "_", and the secrets non-ASCII text.
        const QString v2 = QStringLiteral(
            "v2:--__AAECAwQFBgcICQoLDA==:LL-aGWJ780AI-QADRW-EtRC6BtmVjKWtYo1TU3Y7vLA=");
        const QString v1 =
            QStringLiteral("v1:-__-IGxlZ2FjeSBzYWx0:pnMePRq6mGQN04pmXmOiwy0ewccFSIo3ru7YjAlZA3U=");
        QTest::newRow("v2 right") << QStringLiteral("pässwörd") << v2 << true;
        QTest::newRow("v2 wrong") << QStringLiteral("passwörd") << v2 << false;
        QTest::newRow("v1 right") << QStringLiteral("hunter2-é") << v1 << true;
        QTest::newRow("v1 wrong") << QStringLiteral("hunter2") << v1 << false;
        // Salt, key and secret are those of the matching v1 row, so the version alone causes the
        // refusal. The copy is needed because replace edits in place and v1 is const.
        QTest::newRow("unknown version")
            << QStringLiteral("hunter2-é") << QString(v1).replace(0, 2, QStringLiteral("v3"))
            << false;
        // A text that does not split into exactly three parts is a mismatch, not an error. The row
        // below covers one part too many.
        QTest::newRow("two parts") << QStringLiteral("x") << QStringLiteral("v2:AAAA") << false;
        QTest::newRow("four parts")
            << QStringLiteral("x") << QStringLiteral("v2:AAAA:AAAA:AAAA") << false;
        QTest::newRow("empty text") << QString() << QString() << false;
        // An empty key part must not match every secret.
        QTest::newRow("empty v2 key") << QString() << QStringLiteral("v2:AAAA:") << false;
        // The right 64-byte key for the secret: longer than any key we write, so refused
        // before the (doubled) derivation runs.
        QTest::newRow("v2 key longer than written")
            << QStringLiteral("pässwörd")
            << QStringLiteral("v2:--__AAECAwQFBgcICQoLDA==:LL-aGWJ780AI-QADRW-EtRC6BtmVjKWtYo1TU3Y7"
                              "vLDUSjbgUaAE0Od7p0bxze3_T1mGoMiPyi_a34CA0UIEMQ==")
            << false;
        // The secret is the right one, but "AAAA" decodes to three bytes, so the stored key cannot
        // equal the derived one.
        QTest::newRow("v1 key of other length")
            << QStringLiteral("hunter2-é") << QStringLiteral("v1:-__-IGxlZ2FjeSBzYWx0:AAAA")
            << false;
    }
    void verifyKnownHashes()
    {
        QFETCH(QString, secret);
        QFETCH(QString, stored);
        QFETCH(bool, matches);
        QCOMPARE(PasswordHasher::verify(secret, stored), matches);
    }

    // These rows all have three parts, so they get past the split and fail in decoding. That must
    // surface as an exception, so that a damaged record is not taken for a wrong secret.
    void undecodableBase64Throws_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("bad salt") << QStringLiteral("v2:AA*A:AAAA");
        QTest::newRow("bad key") << QStringLiteral("v1:AAAA:AA!A");
        // "+" and "/" belong to standard base64. Stored texts use the URL-safe alphabet, with "-"
        // and "_" in their place.
        QTest::newRow("standard alphabet") << QStringLiteral("v2:AA+/:AAAA");
        // Three characters are not a full group of four, so padding may not be left out.
        QTest::newRow("missing padding") << QStringLiteral("v2:AAA:AAAA");
        // The version is checked only after both parts decode.
        QTest::newRow("unknown version") << QStringLiteral("v9:AAAA:A");
    }
    void undecodableBase64Throws()
    {
        QFETCH(QString, stored);
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 PasswordHasher::verify(QStringLiteral("x"), stored));
    }

    void freshHashesDifferAndVerify()
    {
        // The work runs on a worker thread: the task cannot have finished before the event
        // loop ran.
        auto pending = PasswordHasher::hashInBackground(QStringLiteral("1234"));
        QVERIFY(!pending.isReady());
        // The task is moved into await, so pending must not be used after this line.
        QVERIFY(PasswordHasher::verify(QStringLiteral("1234"), await(std::move(pending))));

        const QString first = await(PasswordHasher::hashInBackground(QStringLiteral("1234")));
        const QString second = await(PasswordHasher::hashInBackground(QStringLiteral("1234")));
        // The same secret hashed twice must give different texts, otherwise equal PINs could be
        // recognised by comparing stored values.
        QVERIFY(first != second);
        for (const QString &hash : {first, second}) {
            // 3 characters of "v2:", 24 of salt, 1 colon and 44 of key make 72.
            QCOMPARE(hash.size(), 72);
            QVERIFY(hash.startsWith(QLatin1String("v2:")));
            const QStringList parts = hash.split(QLatin1Char(':'));
            QCOMPARE(parts.size(), 3);
            // 16 bytes are five groups of three plus one byte, which encodes to 24 characters
            // ending in "==".
            QCOMPARE(parts[1].size(), 24);
            QVERIFY(parts[1].endsWith(QLatin1String("==")));
            QCOMPARE(parts[2].size(), 44);
            // 44 characters alone could hold 31, 32 or 33 bytes. Exactly one "=" leaves 32, which
            // is why "==" has to be ruled out as well.
            QVERIFY(parts[2].endsWith(QLatin1Char('=')) && !parts[2].endsWith(QLatin1String("==")));
            QVERIFY(await(PasswordHasher::verifyInBackground(QStringLiteral("1234"), hash)));
            QVERIFY(!await(PasswordHasher::verifyInBackground(QStringLiteral("1235"), hash)));
        }
    }

    // The malformed salt is met while the background task runs. Its exception has to reach the
    // awaiting caller with its type intact, not get lost or turn into false.
    void backgroundVerifyCarriesItsFailure()
    {
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 await(PasswordHasher::verifyInBackground(
                                     QStringLiteral("x"), QStringLiteral("v2:A*AA:AAAA"))));
    }
};

KESTRUNE_TEST(TestPasswordHasher)
#include "tst_password_hasher.moc"
