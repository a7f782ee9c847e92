/*
 * Checks the file helpers and the data folder against a real file system, in a temporary directory
 * that is made anew for each test. The tests lay out files and folders with plain Qt and POSIX
 * calls, run one helper, and look at the disk again without going through the helpers. That way a
 * helper's error cannot hide itself. Besides the results, they pin down what must survive a
 * failure, which modes user data gets, and which missing paths count as normal.
 */
#include "await.h"
#include "core/auth/user_registry.h"
#include "core/database/app_database_provider.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"
#include "small_filesystem.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrune;
using test::await;

namespace {

// Creates the parent folders first, since QFile does not. The file is closed when the function
// returns, so the bytes are on disk before the code being tested reads them.
void putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns the permission bits, or -1 when the path cannot be read, which equals no expected mode.
// The mask drops the file type but keeps the set-id and sticky bits: a regular file's 0100600
// becomes 0600.
int modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The marker text tells a file that is missing or cannot be opened from an empty one, which
// matters where a test expects empty content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

class TestAppFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_temp;
    // Builds a path inside the temporary directory without creating anything there.
    QString at(const QString &relative) const { return m_temp->filePath(relative); }

private Q_SLOTS:
    // Runs before each test and each data row, so names such as "file.txt" can be used again
    // without meeting leftovers.
    void init()
    {
        m_temp = std::make_unique<test::TempDataDir>();
        QVERIFY(m_temp->isValid());
    }
    void cleanup() { m_temp.reset(); }

    void supportPathIsCreatedAndJoined()
    {
        // Missing parents of the data directory are created too.
        QVERIFY(QDir(m_temp->dataHome()).removeRecursively());
        const QString dataDir = m_temp->kestruneDataPath();

        QCOMPARE(await(AppFiles::kestruneSupportPath()), dataDir);
        QVERIFY(QFileInfo(dataDir).isDir());
        // An empty name means the folder itself, with no trailing slash.
        QCOMPARE(await(AppFiles::kestruneSupportPath(QString())), dataDir);

        const QString users = await(AppFiles::kestruneSupportPath(QStringLiteral("users.json")));
        QCOMPARE(users, dataDir + QStringLiteral("/users.json"));
        // Only the data folder is created. A name below it is joined to the path and nothing more,
        // whether it is a single file or has folders of its own.
        QVERIFY(!QFileInfo::exists(users));
        QCOMPARE(await(AppFiles::kestruneSupportPath(QStringLiteral("users/u1"))),
                 dataDir + QStringLiteral("/users/u1"));
        QVERIFY(!QFileInfo::exists(dataDir + QStringLiteral("/users")));
    }

    // Runs in two halves: existing data with open modes must be tightened when it is next used,
    // and data made from nothing must start out closed.
    void userDataIsTheOwnersOnly()
    {
        // An older data folder, users.json and store that every local user could read.
        const QString dataDir = m_temp->kestruneDataPath();
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/users/u1")));
        // The modes are set with chmod because those given at creation depend on the umask of
        // whoever runs the tests.
        QVERIFY(::chmod(QFile::encodeName(dataDir).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(dataDir + "/users").constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(dataDir + "/users/u1").constData(), 0755) == 0);
        const QString usersJson = dataDir + QStringLiteral("/users.json");
        putFile(usersJson, "[]\n");
        QVERIFY(::chmod(QFile::encodeName(usersJson).constData(), 0644) == 0);
        const QString store = dataDir + QStringLiteral("/users/u1/kestrune_u1.sqlite");
        // SQLite in WAL mode keeps recent changes in the "-wal" file and an index to them in
        // "-shm", so these need the same protection as the store itself.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            putFile(store + QLatin1String(suffix), "");
            QVERIFY(::chmod(QFile::encodeName(store + QLatin1String(suffix)).constData(), 0644) ==
                    0);
        }

        // Different calls tighten different parts: this one the data folder, listUsers() is
        // followed by the check of users.json, and opening the database by those of the user
        // folders and the store.
        QCOMPARE(await(AppFiles::kestruneSupportPath()), dataDir);
        QCOMPARE(modeOf(dataDir), 0700);
        UserRegistry registry;
        QCOMPARE(await(registry.listUsers()).size(), 0);
        QCOMPARE(modeOf(usersJson), 0600);
        auto database = appDatabaseForUser(QStringLiteral("u1"));
        // The query makes sure the store has really been opened before the modes are compared.
        await(database->customSelect(QStringLiteral("SELECT 1")));
        QCOMPARE(modeOf(dataDir + QStringLiteral("/users")), 0700);
        QCOMPARE(modeOf(dataDir + QStringLiteral("/users/u1")), 0700);
        // Checked before close(), because SQLite normally deletes the two side files when the last
        // connection closes.
        for (const char *suffix : {"", "-wal", "-shm"})
            QCOMPARE(modeOf(store + QLatin1String(suffix)), 0600);
        await(database->close());

        // Made new: the same.
        QVERIFY(QDir(dataDir).removeRecursively());
        LocalUserAccount account;
        account.id = QStringLiteral("u2");
        account.username = QStringLiteral("second");
        await(registry.saveUsers({account}));
        QCOMPARE(modeOf(dataDir), 0700);
        QCOMPARE(modeOf(usersJson), 0600);
        auto second = appDatabaseForUser(QStringLiteral("u2"));
        // A write is needed here: a new store has a "-wal" file with a mode to check only once
        // something has been written.
        await(second->customStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS probe (x)")));
        const QString secondStore = dataDir + QStringLiteral("/users/u2/kestrune_u2.sqlite");
        QCOMPARE(modeOf(dataDir + QStringLiteral("/users/u2")), 0700);
        QCOMPARE(modeOf(secondStore), 0600);
        QCOMPARE(modeOf(secondStore + QStringLiteral("-wal")), 0600);
        await(second->close());
    }

    void supportPathFailsWhenItCannotBeCreated()
    {
        // A plain file takes the place of the data folder, so the folder cannot be made and the
        // call has to throw instead of returning an unusable path.
        putFile(m_temp->kestruneDataPath(), "in the way");
        QVERIFY_THROWS_EXCEPTION(FileSystemException, await(AppFiles::kestruneSupportPath()));
    }

    // A missing file and a folder both read as nullopt, while an empty file gives an empty string,
    // so callers can tell "not there" from "there but empty".
    void readString()
    {
        QCOMPARE(await(appfiles::readString(at("missing.txt"))), std::nullopt);
        QDir().mkpath(at("folder"));
        QCOMPARE(await(appfiles::readString(at("folder"))), std::nullopt);
        putFile(at("empty.txt"), {});
        QCOMPARE(await(appfiles::readString(at("empty.txt"))), std::optional(QString()));

        // Covers characters of one to four UTF-8 bytes: "é" takes two, "✓" three and the emoji
        // four, which is also a surrogate pair in a QString.
        const QString text = QStringLiteral("héllo ✓ \U0001F600\nline two\n");
        putFile(at("text.txt"), text.toUtf8());
        QCOMPARE(await(appfiles::readString(at("text.txt"))), std::optional(text));
    }

    void readStringRejectsInvalidUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 0x80 may only follow a lead byte. The space after it ends the hex escape, which would
        // otherwise take in the "cd" as further digits.
        QTest::newRow("lone continuation byte") << QByteArray("ab\x80 cd");
        // In UTF-8, 0xE9 opens a three-byte sequence, and here nothing follows it.
        QTest::newRow("latin-1 text") << QByteArray("caf\xe9");
        // These are the first two bytes of a three-byte character, so the error shows only at the
        // end of the input.
        QTest::newRow("truncated sequence at end") << QByteArray("ok \xe2\x9c");
    }
    void readStringRejectsInvalidUtf8()
    {
        QFETCH(QByteArray, bytes);
        putFile(at("bad.txt"), bytes);
        // Bad bytes must raise an error and not turn into replacement characters, which a later
        // save would write back over the original. The file itself stays as it was.
        QVERIFY_THROWS_EXCEPTION(FormatException, await(appfiles::readString(at("bad.txt"))));
        QCOMPARE(fileBytes(at("bad.txt")), bytes);
    }

    void writeStringCreatesParentsAndReplacesWholeContent()
    {
        const QString path = at("a/b/c/config.json");
        await(appfiles::writeString(path, QStringLiteral("{\"long\":\"first version\"}\n")));
        QCOMPARE(fileBytes(path), QByteArray("{\"long\":\"first version\"}\n"));
        // The second text is much shorter than the first, 3 bytes after 25, so a write that did
        // not cut the file would leave a visible tail.
        await(appfiles::writeString(path, QStringLiteral("{}\n")));
        QCOMPARE(fileBytes(path), QByteArray("{}\n"));
        // A null string empties the file and does not delete it; a missing file would read as
        // "<missing>".
        await(appfiles::writeString(path, QString()));
        QCOMPARE(fileBytes(path), QByteArray());
        // No temporary file is left beside it.
        QCOMPARE(
            QDir(at("a/b/c")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("config.json")});
    }

    void wholeFileWritesNeverTouchTheOldFileInPlace()
    {
        // A writer that truncates and rewrites in place would leave a half-written file on a
        // crash; the old file must stay whole until the new one replaces it. A hard link to
        // the old file shows whether it was ever modified.
        const QString path = at("kiosk.json");
        await(appfiles::writeString(path, QStringLiteral("old content")));
        // Both names now lead to the same file on disk. Replacing the file gives the path a new
        // one and leaves the link on the old, whereas writing in place would show through the
        // link.
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(at("old-link")).constData()),
                 0);
        await(appfiles::writeString(path, QStringLiteral("new")));
        QCOMPARE(fileBytes(path), QByteArray("new"));
        QCOMPARE(fileBytes(at("old-link")), QByteArray("old content"));

        // The length is passed because the data starts with a zero byte, at which a plain C string
        // would end.
        await(appfiles::writeBytes(path, QByteArray("\x00\xff\x01", 3)));
        QCOMPARE(fileBytes(path), QByteArray("\x00\xff\x01", 3));
    }

    void writesFailClearlyAndLoseNothing()
    {
        // A directory where the file should be.
        QDir().mkpath(at("target/inner"));
        putFile(at("target/inner/keep.txt"), "kept");
        QVERIFY_THROWS_EXCEPTION(FileSystemException,
                                 await(appfiles::writeString(at("target"), QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(FileSystemException,
                                 await(appfiles::writeBytes(at("target"), "x")));
        QCOMPARE(fileBytes(at("target/inner/keep.txt")), QByteArray("kept"));

        // A file where a parent folder should be.
        putFile(at("plain"), "plain");
        // Written out instead of using the macro because the text of the error is checked too: it
        // must name the exception and the path.
        try {
            await(appfiles::writeString(at("plain/child.txt"), QStringLiteral("x")));
            QFAIL("expected a failure");
        } catch (const FileSystemException &e) {
            QVERIFY2(e.textForm().startsWith(QStringLiteral("FileSystemException: ")),
                     qPrintable(e.textForm()));
            QVERIFY2(e.textForm().contains(QStringLiteral(", path = '")), qPrintable(e.textForm()));
        }
        QCOMPARE(fileBytes(at("plain")), QByteArray("plain"));
        // A plain file in the way is an error for ensureDirectory() as well, not something to
        // replace.
        QVERIFY_THROWS_EXCEPTION(FileSystemException,
                                 await(appfiles::ensureDirectory(at("plain"))));
    }

    void fullAndReadOnlyDisksSaySoAndKeepTheOldFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full") << false << QStringLiteral("No space left on device");
        // Qt's own wording when the replacement cannot be created beside the file.
        QTest::newRow("read-only") << true << QStringLiteral("is not writable");
    }
    void fullAndReadOnlyDisksSaySoAndKeepTheOldFile()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        // The disk holds 64 KiB and the write below needs 200 KiB, so it must run out of space
        // partway, while the three bytes of "old" fit easily.
        test::SmallFilesystem disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        const QString path = disk.filePath(QStringLiteral("settings.json"));
        await(appfiles::writeString(path, QStringLiteral("old")));
        // Done only after the old file exists, since it could not be written afterwards.
        if (readOnly)
            QVERIFY(disk.makeReadOnly());
        const QByteArray big(200 * 1024, 'x');
        try {
            await(appfiles::writeBytes(path, big));
            QFAIL("the write succeeded");
        } catch (const FileSystemException &error) {
            QVERIFY2(error.osError().value_or(QString()).contains(reason),
                     qPrintable(error.textForm()));
        }
        // The old content must survive both failures, and no partly written file may be left
        // listed beside it.
        QCOMPARE(fileBytes(path), QByteArray("old"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("settings.json")});
    }

    // The ceiling is inclusive: 2048 bytes pass a limit of 2048 and fail one of 2047. A file over
    // it is refused and not cut short.
    void readStringRefusesAFileOverItsCeiling()
    {
        putFile(at("big.yaml"), QByteArray(2048, 'a'));
        QCOMPARE(await(appfiles::readStringAtMost(at("big.yaml"), 2048)),
                 QString(2048, QLatin1Char('a')));
        try {
            await(appfiles::readStringAtMost(at("big.yaml"), 2047));
            QFAIL("read a file over the ceiling");
        } catch (const FormatException &error) {
            QVERIFY2(error.message().contains(QLatin1String("larger than 2047 bytes")),
                     qPrintable(error.message()));
        }
    }

    void ensureDirectory()
    {
        await(appfiles::ensureDirectory(at("x/y/z")));
        QVERIFY(QFileInfo(at("x/y/z")).isDir());
        // Asking for a folder that is already there succeeds and changes nothing, so callers need
        // not check first.
        await(appfiles::ensureDirectory(at("x/y/z")));
        QVERIFY(QFileInfo(at("x/y/z")).isDir());
    }

    void existsAndIsDirectory()
    {
        QDir().mkpath(at("folder"));
        putFile(at("file.txt"), "x");
        // exists() answers for files only: a folder gives false, and isDirectory() has to be asked
        // instead.
        QVERIFY(!await(appfiles::exists(at("folder"))));
        QVERIFY(await(appfiles::isDirectory(at("folder"))));
        QVERIFY(await(appfiles::exists(at("file.txt"))));
        QVERIFY(!await(appfiles::isDirectory(at("file.txt"))));
        QVERIFY(!await(appfiles::exists(at("missing"))));
        QVERIFY(!await(appfiles::isDirectory(at("missing"))));
    }

    void removeFilesAndFolders()
    {
        putFile(at("file.txt"), "x");
        await(appfiles::remove(at("file.txt")));
        QVERIFY(!QFileInfo::exists(at("file.txt")));

        putFile(at("tree/a/b/deep.txt"), "x");
        putFile(at("tree/top.txt"), "x");
        await(appfiles::remove(at("tree")));
        QVERIFY(!QFileInfo::exists(at("tree")));

        // Removing something that is not there counts as done, even when its parent folders are
        // missing too.
        await(appfiles::remove(at("never-there")));
        await(appfiles::remove(at("no/such/parent/file")));
    }

    // The link must be removed as a link. Following it would delete the contents of a folder that
    // lies elsewhere.
    void removeOfALinkToAFolderKeepsTheFolder()
    {
        putFile(at("real/precious.txt"), "keep");
        QVERIFY(QFile::link(at("real"), at("link")));
        await(appfiles::remove(at("link")));
        QVERIFY(!QFileInfo(at("link")).isSymLink());
        QCOMPARE(fileBytes(at("real/precious.txt")), QByteArray("keep"));
    }

    void rename()
    {
        putFile(at("from.txt"), "moved");
        await(appfiles::rename(at("from.txt"), at("new/parents/to.txt")));
        QVERIFY(!QFileInfo::exists(at("from.txt")));
        QCOMPARE(fileBytes(at("new/parents/to.txt")), QByteArray("moved"));

        // An existing target file is replaced, as a move on this system does.
        putFile(at("second.txt"), "second");
        await(appfiles::rename(at("second.txt"), at("new/parents/to.txt")));
        QCOMPARE(fileBytes(at("new/parents/to.txt")), QByteArray("second"));

        putFile(at("dir/inner/f.txt"), "f");
        await(appfiles::rename(at("dir"), at("elsewhere/dir2")));
        QVERIFY(!QFileInfo::exists(at("dir")));
        QCOMPARE(fileBytes(at("elsewhere/dir2/inner/f.txt")), QByteArray("f"));

        // A missing source is silently ignored, and the target's parent folders are not created
        // for it either.
        await(appfiles::rename(at("missing"), at("target/of/missing")));
        QVERIFY(!QFileInfo::exists(at("target")));
    }

    // Folders are neither merged nor replaced: a target with content makes the move fail, and both
    // sides keep their files.
    void renameOntoAFolderWithContentFails()
    {
        putFile(at("src/a.txt"), "a");
        putFile(at("dst/b.txt"), "b");
        QVERIFY_THROWS_EXCEPTION(FileSystemException,
                                 await(appfiles::rename(at("src"), at("dst"))));
        QCOMPARE(fileBytes(at("src/a.txt")), QByteArray("a"));
        QCOMPARE(fileBytes(at("dst/b.txt")), QByteArray("b"));
    }

    void listDirectories()
    {
        QCOMPARE(await(appfiles::listDirectories(at("missing"))), QStringList());
        putFile(at("base/one.txt"), "1");
        putFile(at("base/two.txt"), "2");
        putFile(at("base/sub/nested/deep.txt"), "3");
        // Only direct subfolders are listed, with their full paths. The files beside them and the
        // deeper "nested" folder are left out.
        QCOMPARE(await(appfiles::listDirectories(at("base"))), QStringList{at("base/sub")});
        putFile(at("file.txt"), "x");
        // A plain file given as the base yields an empty list, just like a missing path, and no
        // error.
        QCOMPARE(await(appfiles::listDirectories(at("file.txt"))), QStringList());
    }
};

KESTRUNE_TEST(TestAppFiles)
#include "tst_app_files.moc"
