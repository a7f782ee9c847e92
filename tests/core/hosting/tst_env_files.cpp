/*
 * Checks the handling of env files from text to disk: parsing and rendering, loading and writing,
 * the choice of keys that may be copied, and the merge into the application data folder.
 * syncEnvFile joins these steps: it reads the candidate files of the host, keeps the provider keys
 * and fills gaps in the .env file of the support folder. The merge cases therefore lay out a tree
 * with HostingTree, run the sync and compare the target byte for byte. File modes and inodes are
 * read with POSIX stat, because content alone does not show permissions or whether a file was
 * replaced.
 */
#include "await.h"
#include "core/hosting/embedded_runtime_env_files.h"
#include "hosting_tree.h"
#include "test_main.h"

#include <sys/stat.h>

using namespace kestrune;
using kestrune::test::HostingTree;

using Entries = QList<QPair<QString, QString>>;
// Needed for the type to serve as a column of a test table. The alias also keeps the comma of
// QPair<QString, QString> out of the macro, which would take it as a separator between two
// arguments.
Q_DECLARE_METATYPE(Entries)

namespace {

// Tells whether a path still leads to the same file. Saving through a temporary file and a rename
// gives the path another inode, even when the bytes are equal.
ino_t inodeOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Keeps the permission bits and drops the file type: a regular file with st_mode 0100600 gives
    // 0600.
    return info.st_mode & 0777;
}

// Returns a marker for a file that cannot be opened, so that a missing file is not mistaken for an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Writes to an absolute path, as needed for the support folder, and returns that path for later
// use.
QString writeFile(const QString &path, const QByteArray &content)
{
    // QFile does not create missing parent folders, so they have to be made before the file is
    // opened.
    QDir().mkpath(QFileInfo(path).path());
    // Going out of scope closes the file and flushes it, so the content is on disk before the
    // caller starts a sync.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

/// Paths whose configuration file lies in the tree's application data folder.
EmbeddedRuntimePaths pathsIn(const HostingTree &tree)
{
    EmbeddedRuntimePaths paths;
    // The only field set; the others keep their defaults. The merge cases expect the .env file in
    // this same folder.
    paths.configPath = tree.supportDir() + QStringLiteral("/kestruned.yaml");
    return paths;
}

} // namespace

class TestEnvFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Entries>("entries");
        // What render gives for the parsed entries. It differs from the input wherever quotes,
        // blanks or skipped lines are lost.
        QTest::addColumn<QString>("rewritten");
        // One matching pair of outer quotes is removed and the inside is left alone: "it's" keeps
        // its apostrophe, and "a"b" becomes a"b because the last quote counts as the closing one.
        QTest::newRow("quotes") << QStringLiteral("A=\"x y\"\nB='z'\nC=\"it's\"\nD=\"a\"b\"\n")
                                << Entries{{"A", "x y"}, {"B", "z"}, {"C", "it's"}, {"D", "a\"b"}}
                                << QStringLiteral("A=x y\nB=z\nC=it's\nD=a\"b\n");
        // A value that is a single quote character has no partner, and "x' opens and closes with
        // different quotes, so all three stay. The input has no final line feed, but the rendered
        // text does.
        QTest::newRow("a lone quote stays") << QStringLiteral("Q=\"\nS='\nM=\"x'")
                                            << Entries{{"Q", "\""}, {"S", "'"}, {"M", "\"x'"}}
                                            << QStringLiteral("Q=\"\nS='\nM=\"x'\n");
        // Blanks before the key and around the value go, and so does the carriage return of a CRLF
        // line. A key with nothing after the equals sign is kept with an empty value.
        QTest::newRow("blanks around the value, empty value")
            << QStringLiteral("  A=  padded  \r\nB=\n") << Entries{{"A", "padded"}, {"B", ""}}
            << QStringLiteral("A=padded\nB=\n");
        // The lines before OK_1 are passed over without an error: a comment, an export prefix, a
        // blank before the equals sign, a key that starts with a digit, text without an equals
        // sign, an empty line and an empty key.
        QTest::newRow("skipped lines")
            << QStringLiteral("# TUYA_X=1\nexport X=1\nA =1\n1A=2\nnot a line\n\n=3\nOK_1=y")
            << Entries{{"OK_1", "y"}} << QStringLiteral("OK_1=y\n");
        QTest::newRow("duplicate keeps first position, later value")
            << QStringLiteral("A=1\nB=2\nA=3\n") << Entries{{"A", "3"}, {"B", "2"}}
            << QStringLiteral("A=3\nB=2\n");
        // The line is split at its first equals sign only, and a hash inside a value does not
        // begin a comment.
        QTest::newRow("inner equals and hash stay")
            << QStringLiteral("URL=http://h/?a=b#c") << Entries{{"URL", "http://h/?a=b#c"}}
            << QStringLiteral("URL=http://h/?a=b#c\n");
        // A map without entries renders as one line feed and not as empty text. The cases below
        // that write an empty map rely on this.
        QTest::newRow("nothing") << QStringLiteral("# only a comment\n") << Entries{}
                                 << QStringLiteral("\n");
    }
    void parseLines()
    {
        QFETCH(QString, text);
        QFETCH(Entries, entries);
        QFETCH(QString, rewritten);
        const EnvFileMap parsed = EmbeddedRuntimeEnvFiles::parse(text);
        QCOMPARE(parsed.entries(), entries);
        QCOMPARE(EmbeddedRuntimeEnvFiles::render(parsed), rewritten);
    }

    void loadAndWriteFiles()
    {
        HostingTree tree;
        const QString missing = tree.path(QStringLiteral("none.env"));
        // A missing file counts as an empty map, not as an error, so callers can read candidates
        // without checking first.
        QVERIFY(test::await(EmbeddedRuntimeEnvFiles::loadEnvFile(missing)).isEmpty());
        // A folder is no env file.
        QVERIFY(test::await(EmbeddedRuntimeEnvFiles::loadEnvFile(tree.mkdir(QStringLiteral("d"))))
                    .isEmpty());

        // Starts with other content and is then set to mode 0644, so the checks show that writing
        // replaces the old entries instead of merging them and narrows the mode of an existing
        // file to 0600.
        const QString file = tree.write(QStringLiteral("nested/out.env"), "OLD=1\n");
        ::chmod(QFile::encodeName(file).constData(), 0644);
        EnvFileMap entries;
        entries.set(QStringLiteral("TUYA_SECRET"), QStringLiteral("s3cret"));
        test::await(EmbeddedRuntimeEnvFiles::writeEnvFile(file, entries));
        QCOMPARE(tree.read(QStringLiteral("nested/out.env")), QByteArray("TUYA_SECRET=s3cret\n"));
        QCOMPARE(modeOf(file), mode_t(0600));

        // Neither "new" nor "new/dir" exists yet; the writer has to create them.
        const QString fresh = tree.path(QStringLiteral("new/dir/empty.env"));
        test::await(EmbeddedRuntimeEnvFiles::writeEnvFile(fresh, EnvFileMap()));
        QCOMPARE(tree.read(QStringLiteral("new/dir/empty.env")), QByteArray("\n"));
        QCOMPARE(modeOf(fresh), mode_t(0600));
    }

    void injectedKeys()
    {
        // Keys pass if they begin with TUYA_ in capitals or equal KESTRUNE_APPLE_TEAM_ID. The
        // prefix needs its underscore, and the second name must match in full, so a longer key
        // that starts with it is refused.
        QVERIFY(EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(QStringLiteral("TUYA_ACCESS_ID")));
        QVERIFY(
            EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(QStringLiteral("KESTRUNE_APPLE_TEAM_ID")));
        QVERIFY(!EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(QStringLiteral("tuya_access_id")));
        QVERIFY(!EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(QStringLiteral("TUYA")));
        QVERIFY(!EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(
            QStringLiteral("KESTRUNE_APPLE_TEAM_ID_X")));
    }

    /// Three candidates (the named env file, the repository's and the packaged root's) that
    /// disagree: the later candidate wins, only provider keys are copied.
    void syncIntoNewSupportFile()
    {
        HostingTree tree;
        tree.makePackaged(QStringLiteral("pkg"), true);
        tree.write(QStringLiteral("pkg/kestrune/package.json"));
        tree.write(QStringLiteral("pkg/kestrune/.env"),
                   "TUYA_REGION=eu\nTUYA_SECRET=from-packaged\nPACKAGED_ONLY=1\n");
        tree.setExecutableDir(tree.mkdir(QStringLiteral("pkg/bin")));
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        tree.write(QStringLiteral("repo/.env"),
                   "TUYA_SECRET=from-repo\nTUYA_ACCESS_ID=repo-id\nDATABASE_URL=x\n");
        tree.write(
            QStringLiteral("named.env"),
            "TUYA_ACCESS_ID=named-id\nKESTRUNE_APPLE_TEAM_ID=TEAM123456\nTUYA_SECRET=named\n");
        tree.setEnv(QStringLiteral("KESTRUNE_ENV_FILE"), tree.path(QStringLiteral("named.env")));

        // The files are merged in the order named, repo, packaged. TUYA_SECRET goes from "named"
        // to "from-repo" to "from-packaged" but keeps its place from the first file, while
        // TUYA_REGION first appears in the last file and so comes last. DATABASE_URL and
        // PACKAGED_ONLY are filtered out.
        test::await(EmbeddedRuntimeEnvFiles::syncEnvFile(pathsIn(tree), tree.host));
        QCOMPARE(readFile(tree.supportDir() + QStringLiteral("/.env")),
                 QByteArray("TUYA_ACCESS_ID=repo-id\n"
                            "KESTRUNE_APPLE_TEAM_ID=TEAM123456\n"
                            "TUYA_SECRET=from-packaged\n"
                            "TUYA_REGION=eu\n"));
        QCOMPARE(modeOf(tree.supportDir() + QStringLiteral("/.env")), mode_t(0600));
    }

    void syncIntoExistingSupportFile()
    {
        HostingTree tree;
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        tree.write(QStringLiteral("repo/.env"),
                   "TUYA_ACCESS_ID=new-id\nTUYA_SECRET=new-secret\nTUYA_REGION=us\nOTHER=9\n");
        // The user's comments and lines of other forms are kept as they are.
        const QString target =
            writeFile(tree.supportDir() + QStringLiteral("/.env"),
                      "# mine\nOWN=1\nexport PROXY=http://127.0.0.1:3128\nTUYA_SECRET=  \n"
                      "TUYA_ACCESS_ID=kept\n");

        // Values already in the target win, so TUYA_ACCESS_ID stays "kept". The blank TUYA_SECRET
        // counts as unset and is filled on its own line, the absent TUYA_REGION is appended, and
        // OTHER is not a provider key.
        test::await(EmbeddedRuntimeEnvFiles::syncEnvFile(pathsIn(tree), tree.host));
        QCOMPARE(readFile(tree.supportDir() + QStringLiteral("/.env")),
                 QByteArray("# mine\nOWN=1\nexport PROXY=http://127.0.0.1:3128\n"
                            "TUYA_SECRET=new-secret\nTUYA_ACCESS_ID=kept\nTUYA_REGION=us\n"));

        // Nothing left to fill: the file is not rewritten.
        const ino_t before = inodeOf(target);
        test::await(EmbeddedRuntimeEnvFiles::syncEnvFile(pathsIn(tree), tree.host));
        QCOMPARE(inodeOf(target), before);
    }

    void syncWithNothingToMerge()
    {
        HostingTree tree;
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        // The support file named as the env file is left out of the merge.
        const QString target = writeFile(tree.supportDir() + QStringLiteral("/.env"), "TUYA_X=\n");
        // The target is now its own candidate. As it is left out, its blank TUYA_X is not a value
        // to merge and the content stays as it was.
        tree.setEnv(QStringLiteral("KESTRUNE_ENV_FILE"), target);
        test::await(EmbeddedRuntimeEnvFiles::syncEnvFile(pathsIn(tree), tree.host));
        QCOMPARE(readFile(tree.supportDir() + QStringLiteral("/.env")), QByteArray("TUYA_X=\n"));
    }

    void syncWithoutProviderKeys()
    {
        // Only keys that are not provider secrets: a new support file of one line feed.
        HostingTree tree;
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        tree.write(QStringLiteral("repo/.env"), "DATABASE_URL=x\n");
        // DATABASE_URL is filtered out, which leaves an empty map. As no support file exists yet,
        // one is still created, holding the line feed that render gives for no entries.
        test::await(EmbeddedRuntimeEnvFiles::syncEnvFile(pathsIn(tree), tree.host));
        QCOMPARE(readFile(tree.supportDir() + QStringLiteral("/.env")), QByteArray("\n"));
    }
};

KESTRUNE_TEST(TestEnvFiles)
#include "tst_env_files.moc"
