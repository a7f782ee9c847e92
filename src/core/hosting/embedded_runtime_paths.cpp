/*
 * Locates the daemon's runtime folder, its Node interpreter and the files it uses, by climbing
 * folders from a few starting points. resolve tries a packaged runtime first and a development
 * checkout second, and both end in fromRoot, which checks the entry script and fills in the paths.
 * envFileCandidates reuses the same two searches to list env files. Whatever is asked of the
 * machine goes through EmbeddedRuntimeHost, apart from the file tests, which look at the disk
 * directly.
 */
#include "core/hosting/embedded_runtime_paths.h"

#include "core/common/errors.h"
#include "core/platform/process_env.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace kestrune {

namespace {

// These limits count the folders looked at, the starting one included: 8 means the start and up to
// seven folders above it. They bound the climb in a deep tree; a shallower one ends earlier, at
// the root.
const int packagedSearchLimit = 8;
const int repoSearchLimit = 15;
const int packagedEnvSearchLimit = 12;

const QString entryRelative = QStringLiteral("runtime/dist/index.js");

const char *const bundledNodeMissing =
    "Bundled Node.js is missing from the app. Run client/tool/bundle_runtime.sh for this "
    "platform, then rebuild.";
const char *const nodeNotFound =
    "Node.js not found. Install Node 20+ to run the embedded Kestrune runtime.";
const char *const runtimeNotFound =
    "Kestrune runtime not found. Run \"npm run build\" from the repo root, or bundle the "
    "runtime for release builds.";

QString normalize(const QString &path)
{
    return QDir::cleanPath(path);
}

// An absolute second part replaces the base, and an empty base leaves the second part relative. A
// base that ends in a slash gets no second one, so "/" and "a" give "/a".
QString join(const QString &base, const QString &relative)
{
    if (base.isEmpty() || QDir::isAbsolutePath(relative))
        return relative;
    if (base.endsWith(QLatin1Char('/')))
        return base + relative;
    return base + QLatin1Char('/') + relative;
}

/// The folder above a normalised path; the root is its own parent and a bare name's parent
/// is ".".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Without a slash, lastIndexOf gives -1 and the text is taken from 0, so a bare name comes back
// whole. The root "/" has an empty name.
QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Links are followed: a link to a file counts, while a dangling link or a folder does not.
bool isFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

/// A directory test that reports the file system's errors instead of reading them as "no".
bool directoryExists(const QString &path)
{
    namespace fs = std::filesystem;
    // The overload with an error code does not throw for a failed lookup, which lets the code
    // below tell an absent folder from one that could not be examined.
    std::error_code error;
    const fs::file_status status =
        fs::status(fs::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        // A missing path, or one that runs through a plain file, is an ordinary "no". Other
        // errors, such as denied access, are thrown so that a plugin folder is not silently left
        // out.
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            return false;
        throw FileSystemException(QStringLiteral("Cannot test directory"), path,
                                  QString::fromLocal8Bit(error.message().c_str()));
    }
    return fs::is_directory(status);
}

// Climbs from the executable's folder and takes the first "kestrune" folder that holds the entry
// script. From "/x/Demo.app/Contents/MacOS" it tests "MacOS/kestrune", then one step up, where the
// folder is "Contents" inside an ".app", "Contents/Resources/kestrune" before "Contents/kestrune".
std::optional<QString> findPackagedRoot(const EmbeddedRuntimeHost &host)
{
    QString folder = normalize(host.executableDir());
    for (int i = 0; i < packagedSearchLimit; ++i) {
        const QString parent = parentOf(folder);
        if (nameOf(folder) == QLatin1String("Contents") &&
            nameOf(parent).endsWith(QLatin1String(".app"))) {
            const QString candidate = normalize(join(folder, QStringLiteral("Resources/kestrune")));
            if (isFile(join(candidate, entryRelative)))
                return candidate;
        }
        const QString candidate = normalize(join(folder, QStringLiteral("kestrune")));
        if (isFile(join(candidate, entryRelative)))
            return candidate;
        // parentOf returns "/" for "/" and "." for ".", so an unchanged folder means there is
        // nothing further up.
        if (parent == folder)
            break;
        folder = parent;
    }
    return std::nullopt;
}

// Looks inside the packaged root alone, in the order listed; an empty result makes resolve fail
// instead of trying the system's Node.
std::optional<QString> findPackagedNode(const QString &root)
{
    for (const char *relative : {"node/bin/node", "node/bin/node.exe", "node/node.exe"}) {
        const QString candidate = normalize(join(root, QLatin1String(relative)));
        if (isFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString findSystemNode(const EmbeddedRuntimeHost &host)
{
#ifdef Q_OS_WIN
    const QStringList names{QStringLiteral("node.exe"), QStringLiteral("node")};
#else
    const QStringList names{QStringLiteral("node")};
#endif
    const QString searchPath = host.environment(QStringLiteral("PATH")).value_or(QString());
    // The order of PATH decides before the order of names: each folder is tried with all the names
    // before the next folder is looked at. Empty entries are dropped.
    for (const QString &entry : searchPath.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        for (const QString &name : names) {
            const QString candidate = join(entry, name);
            if (isFile(candidate))
                return candidate;
        }
    }
    // This function may be left unset in a host, so it is tested before the call. If it answers
    // with several lines, the first one is used, trimmed; a blank answer leads to the error below.
    if (host.findExecutable) {
        const QString found = host.findExecutable(QStringLiteral("node")).trimmed();
        const QString firstLine = found.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!firstLine.isEmpty())
            return firstLine;
    }
    throw StateError(QString::fromUtf8(nodeNotFound));
}

// Looks for a development checkout, first in the folder named by the environment, then around each
// start. A named folder that is not a checkout is passed over without an error and the search goes
// on.
std::optional<QString> findRepoRoot(const EmbeddedRuntimeHost &host)
{
    const std::optional<QString> named = host.environment(QStringLiteral("KESTRUNE_REPO_ROOT"));
    if (named && !named->isEmpty()) {
        const QString root = normalize(*named);
        if (EmbeddedRuntimePaths::isRepoRoot(root))
            return root;
    }

    const std::optional<QString> script = host.scriptPath();
    QStringList starts;
    for (const QString &start :
         {host.currentDir(), host.executableDir(), parentOf(script.value_or(QString()))}) {
        // An empty folder becomes "." so that it means the current folder. Normalising before the
        // duplicate test keeps two spellings of one folder from being searched twice; a missing
        // script path also ends up as "." here.
        const QString normalized = normalize(start.isEmpty() ? QStringLiteral(".") : start);
        if (!starts.contains(normalized))
            starts.append(normalized);
    }

    for (const QString &start : starts) {
        QString folder = start;
        for (int i = 0; i < repoSearchLimit; ++i) {
            if (EmbeddedRuntimePaths::isRepoRoot(folder))
                return folder;
            const QString parent = parentOf(folder);
            if (parent == folder)
                break;
            folder = parent;
        }
        // The second climb looks beside the start and beside its ancestors. From "/w/app/client"
        // it tests "/w/app/kestrune-runtime", then "/w/kestrune-runtime". It runs after the first
        // climb, so a checkout that contains the start wins over a neighbouring one.
        folder = start;
        for (int i = 0; i < repoSearchLimit; ++i) {
            const QString parent = parentOf(folder);
            const QString sibling = join(parent, QStringLiteral("kestrune-runtime"));
            if (EmbeddedRuntimePaths::isRepoRoot(sibling))
                return normalize(sibling);
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    return std::nullopt;
}

// Builds the result shared by both kinds of root. The parameters are values because they are used
// after the co_await, when the caller's objects may be gone.
QCoro::Task<EmbeddedRuntimePaths> fromRoot(QString root, QString node, bool packaged,
                                           EmbeddedRuntimeHost host)
{
    const QString support = co_await host.applicationSupportRoot();
    EmbeddedRuntimePaths paths;
    paths.rootDir = root;
    paths.entryScript = normalize(join(root, entryRelative));
    // Checked again at this point, after the wait for the support folder, so that a returned
    // result names an entry script that was there when it was built.
    if (!isFile(paths.entryScript))
        throw StateError(QStringLiteral("Runtime entry not found at ") + paths.entryScript);
    static const char *const shippedPlugins[] = {
        "tuya",    "home-assistant", "docker",           "local-network",    "uptime-kuma",
        "proxmox", "kubernetes",     "desktop-notifier", "webhook-notifier", "email-notifier"};
    // The table's order becomes the order of pluginDirs. A folder that is absent is skipped, so a
    // root may ship just some of these.
    for (const char *name : shippedPlugins) {
        const QString folder =
            normalize(join(root, QStringLiteral("plugins/") + QLatin1String(name)));
        if (directoryExists(folder))
            paths.pluginDirs.append(folder);
    }
    paths.configPath = normalize(join(support, QStringLiteral("kestruned.yaml")));
    paths.dataDir = normalize(join(support, QStringLiteral("data")));
    paths.nodeExecutable = node;
    paths.isPackaged = packaged;
    co_return paths;
}

// Without an application object the path comes from "/proc/self/exe". Links are resolved so that a
// program started through a link is searched for beside its real file; if resolving fails, the
// unresolved path is used.
QString runningExecutableDir()
{
    QString file;
    if (QCoreApplication::instance())
        file = QCoreApplication::applicationFilePath();
    if (file.isEmpty())
        file = QStringLiteral("/proc/self/exe");
    const QString resolved = QFileInfo(file).canonicalFilePath();
    return QFileInfo(resolved.isEmpty() ? file : resolved).absolutePath();
}

} // namespace

// The members are functions, not stored values, so each call reads the current folder and
// environment as they are at that moment.
EmbeddedRuntimeHost EmbeddedRuntimeHost::system()
{
    EmbeddedRuntimeHost host;
    host.executableDir = runningExecutableDir;
    host.currentDir = [] { return QDir::currentPath(); };
    host.scriptPath = [] { return ProcessEnv::scriptPath(); };
    host.environment = [](const QString &name) { return ProcessEnv::get(name); };
    host.findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    host.applicationSupportRoot = [] { return AppFiles::kestruneSupportPath(); };
    return host;
}

// The "package.json" test is what findPackagedRoot does not ask for: a packaged runtime needs the
// entry script alone.
bool EmbeddedRuntimePaths::isRepoRoot(const QString &folder)
{
    return isFile(join(folder, entryRelative)) &&
           isFile(join(folder, QStringLiteral("package.json")));
}

QCoro::Task<EmbeddedRuntimePaths> EmbeddedRuntimePaths::resolve(EmbeddedRuntimeHost host)
{
    if (const std::optional<QString> packaged = findPackagedRoot(host)) {
        const std::optional<QString> node = findPackagedNode(*packaged);
        // A packaged app never falls back to a development checkout: it must ship its own
        // interpreter.
        if (!node)
            throw StateError(QString::fromUtf8(bundledNodeMissing));
        co_return co_await fromRoot(*packaged, *node, true, host);
    }
    // Node is looked up before the checkout, so when both are missing the error is the one about
    // Node.
    const QString node = findSystemNode(host);
    const std::optional<QString> repo = findRepoRoot(host);
    if (!repo)
        throw StateError(QString::fromUtf8(runtimeNotFound));
    co_return co_await fromRoot(*repo, node, false, host);
}

// Collects the paths in this order: the file named by the environment, the support folder's, the
// checkout's, and the one found above a packaged runtime. The first three are added without
// testing that the file exists.
QCoro::Task<QStringList> EmbeddedRuntimePaths::envFileCandidates(EmbeddedRuntimeHost host)
{
    QStringList candidates;
    const std::optional<QString> named = host.environment(QStringLiteral("KESTRUNE_ENV_FILE"));
    if (named && !named->trimmed().isEmpty())
        candidates.append(normalize(named->trimmed()));

    const QString support = co_await host.applicationSupportRoot();
    candidates.append(normalize(join(support, QStringLiteral(".env"))));

    if (const std::optional<QString> repo = findRepoRoot(host))
        candidates.append(normalize(join(*repo, QStringLiteral(".env"))));

    // Covers a packaged app that sits somewhere inside a checkout. The climb starts at the
    // packaged root itself and adds at most one file.
    if (const std::optional<QString> packaged = findPackagedRoot(host)) {
        QString folder = normalize(*packaged);
        for (int i = 0; i < packagedEnvSearchLimit; ++i) {
            const QString envFile = join(folder, QStringLiteral(".env"));
            // Both tests must hold in the same folder: an `.env` in a folder that is no checkout
            // is passed over and the climb continues.
            if (isFile(envFile) && isRepoRoot(folder)) {
                candidates.append(normalize(envFile));
                break;
            }
            const QString parent = parentOf(folder);
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    // Works on exact text, which is why each path was normalised before it was added. The first
    // occurrence is kept, so the order stands.
    candidates.removeDuplicates();
    co_return candidates;
}

} // namespace kestrune
