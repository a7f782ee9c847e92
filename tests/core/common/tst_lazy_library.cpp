#include "test_main.h"

#include "core/common/errors.h"
#include "core/platform/lazy_library.h"

#include <openssl/crypto.h>

using namespace kestrune;

/// Libraries opened on their first call.
class TestLazyLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCallReachesTheLibrary()
    {
        QCOMPARE(LIBCRYPTO(CRYPTO_memcmp)("abc", "abc", 3), 0);
        QVERIFY(LIBCRYPTO(CRYPTO_memcmp)("abc", "abd", 3) != 0);
    }

    void whatIsMissingIsNamed_data()
    {
        QTest::addColumn<bool>("libraryMissing");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("text");
        QTest::newRow("library") << true << "f" << "kestrune-no-such-library";
        QTest::newRow("function") << false << "kestrune_no_such_function"
                                  << "has no kestrune_no_such_function";
    }
    void whatIsMissingIsNamed()
    {
        QFETCH(bool, libraryMissing);
        QFETCH(QString, function);
        QFETCH(QString, text);
        LazyLibrary missing("kestrune-no-such-library", "1");
        LazyLibrary &lazy = libraryMissing ? missing : cryptoLibrary();
        // Asked twice: a failed load is not retried, and says the same.
        for (int i = 0; i < 2; ++i) {
            try {
                lazy.symbol<void (*)()>(function.toLatin1().constData());
                QFAIL("no error");
            } catch (const StateError &error) {
                QVERIFY2(error.message().contains(text), qPrintable(error.message()));
            }
        }
    }
};

KESTRUNE_TEST(TestLazyLibrary)
#include "tst_lazy_library.moc"
