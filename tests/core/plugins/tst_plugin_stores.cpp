/*
 * Tests the two stores that keep plugin settings as JSON files: the disabled plugin ids and the
 * custom plugin folders. Each test works in its own temporary data directory, puts a file there or
 * leaves it out, calls a store and then compares both the returned value and the exact bytes on
 * disk. The tests cover the defaults of a first run, the cleaning of hand-edited content, changes
 * that must not rewrite the file, and damaged files that are copied aside before being replaced.
 * Stores are mostly created per call, so state passes between calls through the files.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/logging/kestrune_logger.h"
#include "stderr_capture.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace kestrune;

namespace {

// The bundled provider ids in sorted order, on one line with a closing newline. It is compared
// byte for byte, so a change in key order, spacing or sorting breaks the first-run test.
const QByteArray freshInstallFile =
    "{\"disabled\":[\"com.kestrune.docker\",\"com.kestrune.homeassistant\","
    "\"com.kestrune.kubernetes\",\"com.kestrune.local-network\",\"com.kestrune.proxmox\","
    "\"com.kestrune.uptime-kuma\",\"com.veltora.tuya\"],\"initialized\":true}\n";

// Creates the parent folders first, since the data directory may not exist yet. The file is closed
// when the function returns, so the content is on disk before a store reads it. A failed check
// here leaves just this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file gives a marker instead of an empty array, so it cannot be mistaken for a file
// that exists but is empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// An unchanged inode shows that the file was not swapped for a new one, which comparing content
// alone would miss when the same bytes are written again.
ino_t inodeOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// Takes over the task and waits for it, turning a thrown error into its text. The marker for
// success keeps a call that wrongly succeeds from matching an expected message.
template<typename T> QString failure(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestPluginStores : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstRun_data()
    {
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<bool>("fresh");
        // The null array means that no accounts file is written at all. It must stay null and not
        // merely empty, because the test tells the two apart with isNull().
        QTest::newRow("no accounts file") << QByteArray() << true;
        QTest::newRow("empty list with blanks") << QByteArray("  [] \n") << true;
        QTest::newRow("blank file") << QByteArray(" \n") << true;
        QTest::newRow("an account") << QByteArray("[{\"id\":\"u1\"}]\n") << false;
        // Content that cannot be read as accounts counts as an existing install, so an upgrade
        // with a broken file does not switch plugins off.
        QTest::newRow("not even JSON") << QByteArray("garbage") << false;
        // Blanks around the brackets are ignored, as two rows above the account show, but a blank
        // between them is not: the text no longer equals [] and the install counts as used.
        QTest::newRow("spaced empty list is not []") << QByteArray("[ ]") << false;
    }
    void firstRun()
    {
        QFETCH(QByteArray, users);
        QFETCH(bool, fresh);
        test::TempDataDir home;
        const QString data = home.kestruneDataPath();
        if (!users.isNull())
            writeFile(data + QStringLiteral("/users.json"), users);
        // Loading is not a pure read here. With no preferences file yet, it decides between fresh
        // and used install and writes the outcome.
        const QStringList disabled = test::await(PluginEnabledStore().loadDisabled());
        const QString file = data + QStringLiteral("/plugin-preferences.json");
        if (fresh) {
            QCOMPARE(disabled.size(), 7);
            QCOMPARE(readFile(file), freshInstallFile);
        } else {
            QVERIFY(disabled.isEmpty());
            // Used installs get a file too, with an empty list and the initialized flag.
            QCOMPARE(readFile(file), QByteArray("{\"disabled\":[],\"initialized\":true}\n"));
        }
    }

    // An object of another shape is read as far as it goes and left as it is; text that is no
    // object is kept beside the file, which then says that nothing is disabled.
    void damagedPreferences_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<bool>("kept");
        QTest::newRow("not JSON") << QByteArray("{") << QStringList() << true;
        QTest::newRow("a list") << QByteArray("[\"a\"]") << QStringList() << true;
        QTest::newRow("disabled not a list")
            << QByteArray("{\"disabled\":\"a\"}") << QStringList() << false;
        // The text is trimmed, then blanks, non-text and repeats are dropped: " b " gives b, ""
        // and 3 go, a stays, and the second b is a repeat. The order of the file is kept, so b
        // comes before a.
        QTest::newRow("items cleaned")
            << QByteArray("{\"disabled\":[\" b \",\"\",3,\"a\",\"b\"]}")
            << QStringList({QStringLiteral("b"), QStringLiteral("a")}) << false;
    }
    void damagedPreferences()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, disabled);
        QFETCH(bool, kept);
        test::TempDataDir home;
        const QString file = home.kestruneDataPath() + QStringLiteral("/plugin-preferences.json");
        writeFile(file, content);
        QCOMPARE(test::await(PluginEnabledStore().loadDisabled()), disabled);
        if (kept) {
            QCOMPARE(readFile(file + QStringLiteral(".damaged")), content);
            QCOMPARE(readFile(file), QByteArray("{\"disabled\":[],\"initialized\":true}\n"));
        } else {
            // A readable object is not rewritten on load, even when its list needed cleaning or
            // the initialized flag is missing.
            QCOMPARE(readFile(file), content);
        }
    }

    void enableAndDisable()
    {
        test::TempDataDir home;
        const QString file = home.kestruneDataPath() + QStringLiteral("/plugin-preferences.json");
        writeFile(file, "{\"disabled\":[\"com.b\"]}");
        const PluginEnabledStore store;

        // The id is trimmed before it is stored, and the list is written sorted, so com.a lands
        // before the com.b already there.
        test::await(store.setEnabled(QStringLiteral("  com.a "), false));
        QCOMPARE(readFile(file),
                 QByteArray("{\"disabled\":[\"com.a\",\"com.b\"],\"initialized\":true}\n"));
        QVERIFY(!test::await(store.isEnabled(QStringLiteral("com.a"))));
        // isEnabled compares the id as given.
        QVERIFY(test::await(store.isEnabled(QStringLiteral("com.a "))));

        // The result tells whether something changed: true here, because com.a was disabled until
        // now.
        QVERIFY(test::await(store.ensureEnabled(QStringLiteral(" com.a"))));
        QCOMPARE(readFile(file), QByteArray("{\"disabled\":[\"com.b\"],\"initialized\":true}\n"));
        const ino_t before = inodeOf(file);
        QVERIFY(!test::await(store.ensureEnabled(QStringLiteral("com.a"))));
        // When the plugin is already enabled the call returns false and leaves the file alone.
        QCOMPARE(inodeOf(file), before);

        test::await(store.setEnabled(QStringLiteral("com.b"), true));
        QCOMPARE(readFile(file), QByteArray("{\"disabled\":[],\"initialized\":true}\n"));

        const QString blank = QStringLiteral("Invalid argument(s): Plugin id cannot be empty");
        // A blank id is refused by both calls. Trimming comes first, so two spaces are treated
        // like an empty string.
        QCOMPARE(failure(store.setEnabled(QStringLiteral("  "), true)), blank);
        QCOMPARE(failure(store.ensureEnabled(QString())), blank);
    }

    void customFolders()
    {
        test::TempDataDir home;
        const CustomPluginDirsStore store;
        const QString file = home.kestruneDataPath() + QStringLiteral("/plugin-dirs.json");
        const QString b = home.filePath(QStringLiteral("b"));
        const QString a = home.filePath(QStringLiteral("a"));
        QDir().mkpath(a);
        QDir().mkpath(b);

        QVERIFY(test::await(store.load()).isEmpty());
        // The path is trimmed and then cleaned, so the trailing "/./" disappears and the plain
        // path of b is stored.
        QCOMPARE(test::await(store.add(QStringLiteral("  ") + b + QStringLiteral("/./ "))),
                 QStringList({b}));
        QCOMPARE(readFile(file), "[\"" + b.toUtf8() + "\"]\n");
        // The list is kept sorted by path, not by time of adding: a was added last and comes
        // first.
        QCOMPARE(test::await(store.add(a)), QStringList({a, b}));
        const ino_t before = inodeOf(file);
        // With its trailing slash cleaned away this is the folder already listed, so there is no
        // second entry and no rewrite.
        QCOMPARE(test::await(store.add(a + QStringLiteral("/"))), QStringList({a, b}));
        QCOMPARE(inodeOf(file), before);

        QCOMPARE(failure(store.add(QStringLiteral(" "))),
                 QStringLiteral("Invalid argument(s): Plugin directory path cannot be empty"));
        // The path is cleaned before it is checked: x/../nope becomes nope, and that is the path
        // the message names.
        QCOMPARE(failure(store.add(home.filePath(QStringLiteral("x/../nope")))),
                 QStringLiteral("Directory does not exist: ") +
                     home.filePath(QStringLiteral("nope")));

        QCOMPARE(test::await(store.remove(QStringLiteral(" ") + a)), QStringList({b}));
        // Removing a folder that is not listed is no error and returns the list as it stands.
        QCOMPARE(test::await(store.remove(a)), QStringList({b}));
        QCOMPARE(readFile(file), "[\"" + b.toUtf8() + "\"]\n");
    }

    void handEditedFolderList_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("dirs");
        // Six items become three: the blank, the number and the second /z are dropped, "/a/./b/"
        // is cleaned to /a/b, "  /m " is trimmed, and the rest is sorted.
        QTest::newRow("cleaned") << QByteArray("[\"/z\",\" \",\"/a/./b/\",7,\"/z\",\"  /m \"]")
                                 << QStringList({"/a/b", "/m", "/z"});
        // Content of the wrong shape is read as no folders, without an error. What happens to such
        // a file on a change is tested below.
        QTest::newRow("not a list") << QByteArray("{\"dirs\":[\"/a\"]}") << QStringList();
        QTest::newRow("not JSON") << QByteArray("[\"/a\"") << QStringList();
    }
    void handEditedFolderList()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, dirs);
        test::TempDataDir home;
        writeFile(home.kestruneDataPath() + QStringLiteral("/plugin-dirs.json"), content);
        QCOMPARE(test::await(CustomPluginDirsStore().load()), dirs);
    }

    // A change replaces a file that cannot be read, as if it were empty, after keeping it
    // beside itself: once per damage, whether or not the change itself changes anything (a
    // second damaged file does not overwrite the first copy).
    void damagedFilesAreKeptBesideAndReplaced_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("setEnabled, preferences not JSON")
            << QStringLiteral("setEnabled") << QByteArray("{\"disabled\":[\"com.x\"");
        QTest::newRow("ensureEnabled, preferences a list")
            << QStringLiteral("ensureEnabled") << QByteArray("[\"com.x\"]");
        QTest::newRow("add, folders not JSON")
            << QStringLiteral("add") << QByteArray("[\"/opt/mine\"");
        QTest::newRow("remove, folders an object")
            << QStringLiteral("remove") << QByteArray("{\"dirs\":[\"/opt/mine\"]}");
    }
    void damagedFilesAreKeptBesideAndReplaced()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, content);
        test::TempDataDir home;
        // Both preference changes end in "Enabled", which picks the file; add and remove work on
        // the folder list. A new change name has to fit this rule.
        const bool preferences = change.endsWith(QLatin1String("Enabled"));
        const QString file =
            home.kestruneDataPath() + (preferences ? QStringLiteral("/plugin-preferences.json")
                                                   : QStringLiteral("/plugin-dirs.json"));
        const QString folder = home.filePath(QStringLiteral("mine"));
        QDir().mkpath(folder);
        // Builds a new store on each call, so a repeat has to rely on what the previous call left
        // on disk.
        const auto makeChange = [&] {
            if (change == QLatin1String("setEnabled"))
                test::await(PluginEnabledStore().setEnabled(QStringLiteral("com.a"), false));
            else if (change == QLatin1String("ensureEnabled"))
                test::await(PluginEnabledStore().ensureEnabled(QStringLiteral("com.a")));
            else if (change == QLatin1String("add"))
                test::await(CustomPluginDirsStore().add(folder));
            else
                test::await(CustomPluginDirsStore().remove(folder));
        };
        // The expected file is the result of applying the change to an empty list. ensureEnabled
        // and remove find nothing to change there, and the damaged file must be replaced all the
        // same.
        QByteArray replaced;
        if (change == QLatin1String("setEnabled"))
            replaced = "{\"disabled\":[\"com.a\"],\"initialized\":true}\n";
        else if (change == QLatin1String("ensureEnabled"))
            replaced = "{\"disabled\":[],\"initialized\":true}\n";
        else if (change == QLatin1String("add"))
            replaced = "[\"" + folder.toUtf8() + "\"]\n";
        else
            replaced = "[]\n";
        // The trailing * also catches numbered copies, so an unwanted extra copy shows up in the
        // list.
        const auto copies = [&] {
            return QDir(home.kestruneDataPath())
                .entryList({QFileInfo(file).fileName() + QStringLiteral(".damaged*")}, QDir::Files,
                           QDir::Name);
        };
        const QString name = QFileInfo(file).fileName();

        writeFile(file, content);
        // Capturing starts before the change, since the message is written while the damaged file
        // is being replaced.
        test::StderrCapture log;
        makeChange();
        QCOMPARE(readFile(file), replaced);
        QCOMPARE(readFile(file + QStringLiteral(".damaged")), content);
        // The log can be checked only when the logger prints its entries. The message must name
        // the copy, so that a user can find the old content.
        if (KestruneLogger::printsEntries())
            QVERIFY2(log.text().contains(file + QStringLiteral(".damaged")),
                     qPrintable(log.text()));
        // The file is valid by now, so repeating the change must not make another copy.
        makeChange();
        makeChange();
        QCOMPARE(copies(), QStringList({name + QStringLiteral(".damaged")}));

        // Damages the file a second time with different content, so the two copies can be told
        // apart.
        writeFile(file, "also damaged");
        makeChange();
        makeChange();
        QCOMPARE(readFile(file), replaced);
        QCOMPARE(readFile(file + QStringLiteral(".damaged")), content);
        // The second copy gets the suffix -2, while the first still holds the original content.
        QCOMPARE(readFile(file + QStringLiteral(".damaged-2")), QByteArray("also damaged"));
        QCOMPARE(copies().size(), 2);
    }
};

KESTRUNE_TEST(TestPluginStores)
#include "tst_plugin_stores.moc"
