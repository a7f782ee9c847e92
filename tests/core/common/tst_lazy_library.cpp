#include "test_main.h"

#include "core/common/errors.h"
#include "core/platform/lazy_library.h"

#include <cstring>

using namespace kestrune;

namespace {

// The C library: present on every machine the tests run on, under a soname that never moves.
LazyLibrary &cLibrary()
{
    static LazyLibrary library("c", "6");
    return library;
}

} // namespace

/// Libraries opened on their first call.
class TestLazyLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCallReachesTheLibrary()
    {
        const auto length = cLibrary().symbol<decltype(&::strlen)>("strlen");
        QCOMPARE(length("abc"), size_t(3));
    }

    void whatIsMissingIsNamed_data()
    {
        QTest::addColumn<bool>("libraryMissing");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("text");
        QTest::newRow("library") << true << "f"
                                 << "kestrune-no-such-library";
        QTest::newRow("function") << false << "kestrune_no_such_function"
                                  << "has no kestrune_no_such_function";
    }
    void whatIsMissingIsNamed()
    {
        QFETCH(bool, libraryMissing);
        QFETCH(QString, function);
        QFETCH(QString, text);
        LazyLibrary missing("kestrune-no-such-library", "1");
        LazyLibrary &lazy = libraryMissing ? missing : cLibrary();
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
