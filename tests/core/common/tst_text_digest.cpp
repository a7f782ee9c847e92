#include "test_main.h"

#include "core/common/text_digest.h"

#include <QSet>

using namespace kestrune;

/// The digest a pull keeps of each item's text.
class TestTextDigest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameTextSameDigestAndStoredForm()
    {
        const QByteArray text = R"({"id":"res-1","state":{"on":true}})";
        const TextDigest digest = TextDigest::of(text, 1);
        QCOMPARE(TextDigest::of(QByteArray(text), 1), digest);
        QCOMPARE(digest.size, quint64(text.size()));
        QCOMPARE(TextDigest::fromBytes(digest.toBytes()), std::optional(digest));
        QCOMPARE(digest.toBytes().size(), 16);
        QVERIFY(!TextDigest::fromBytes(digest.toBytes().chopped(1)));
        QVERIFY(!TextDigest::fromBytes({}));
        QVERIFY(TextDigest::of(text, 2) != digest);
    }

    // Every change of one byte, anywhere in texts of every length up to three blocks (the
    // whole blocks and the tail are read apart), and every prefix give other hashes.
    void oneByteChangesChangeTheHash()
    {
        const QByteArray text = R"({"id":"res-42","state":{"on":false,"level":17}})";
        QSet<quint64> prefixes;
        for (qsizetype size = 0; size <= text.size(); ++size) {
            const QByteArray prefix = text.first(size);
            const quint64 hash = TextDigest::of(prefix).hash;
            QVERIFY2(!prefixes.contains(hash), qPrintable(QString::number(size)));
            prefixes.insert(hash);
            for (qsizetype at = 0; at < size; ++at) {
                for (const char other : {'\0', ' ', 'x', '\xff'}) {
                    if (prefix.at(at) == other)
                        continue;
                    QByteArray changed = prefix;
                    changed[at] = other;
                    QVERIFY2(TextDigest::of(changed).hash != hash,
                             qPrintable(QStringLiteral("%1 at %2").arg(size).arg(at)));
                }
            }
        }
    }
};

KESTRUNE_TEST(TestTextDigest)
#include "tst_text_digest.moc"
