/*
 * Tests the controllers behind the sign-in page, the account form, the version footer and the
 * runtime gate without a real daemon or device. FakeBackend turns its fields into the callbacks of
 * an AuthPageBackend and logs the calls that matter as text. A test sets those fields, installs
 * the backend, then creates a controller, runs its task and compares the log, the error text and
 * the signals. One test uses the container's backend over a real users.json instead, to check that
 * a damaged file is reported and left alone.
 */
#include "app/auth_gate_controller.h"
#include "app/auth_page_backend.h"
#include "app/auth_version_footer_model.h"
#include "app/create_account_controller.h"
#include "app/login_controller.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/first_frame_gate.h"
#include "core/container/container.h"
#include "shared/widgets/kestrune_messenger.h"

#include "await.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using namespace kestrune;

namespace {

// The username is the display name in lower case, the form findByUsername compares with: "Ann"
// becomes "ann".
LocalUserAccount account(const QString &id, const QString &name, bool biometrics = false)
{
    LocalUserAccount a;
    a.id = id;
    a.username = name.toLower();
    a.displayName = name;
    a.biometricsEnabled = biometrics;
    return a;
}

// A scripted backend that records every call it receives.
struct FakeBackend
{
    QList<LocalUserAccount> users;
    // Ids for which hasPassword answers true. An account found neither here nor in withPin has no
    // credential, and the gate offers it for setup.
    QSet<QString> withCredentials;
    bool deviceBiometrics = false;
    // Answer of login() only; loginWithPasskey() refuses whatever this says.
    bool loginResult = true;
    bool failListing = false;
    bool runtimeFails = false;
    std::optional<QString> runtimeVersion;
    bool versionFails = false;
    QString createError;
    bool passkeys = false;
    QString passkeyError;
    // One line of text per logged call. Plain queries, such as listing users or asking for a
    // password, a PIN or device support, leave no line, so tests can compare the list exactly.
    QStringList calls;
    QStringList withPin;
    // Set while somebody listens for sign-ins and empty otherwise, so a test can also see whether
    // the listener was released.
    std::function<void(QString)> signedIn;
    // Holds createAccount after it signed the account in, as the first pull does.
    std::shared_ptr<detail::SharedCompletion> pull;

    // The callbacks hold a pointer to this fake, so it must outlive every use of the returned
    // backend. Fields are read at call time: a test may change them after installing the backend.
    AuthPageBackend make()
    {
        AuthPageBackend b;
        b.migrateLegacyInstallIfNeeded = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("migrate");
            co_return;
        };
        b.syncWithRuntime = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("syncWithRuntime");
            co_return;
        };
        b.listUsers = [this]() -> QCoro::Task<QList<LocalUserAccount>> {
            if (failListing)
                throw StateError(QStringLiteral("users.json is unreadable"));
            const QList<LocalUserAccount> copy = users;
            co_return copy;
        };
        b.hasPassword = [this](QString id) -> QCoro::Task<bool> {
            co_return withCredentials.contains(id);
        };
        b.hasPin = [this](QString id) -> QCoro::Task<bool> { co_return withPin.contains(id); };
        b.findByUsername = [this](QString name) -> QCoro::Task<std::optional<LocalUserAccount>> {
            // The typed name is trimmed and lowered before the comparison, so " Ann " finds "ann".
            for (const auto &u : users)
                if (u.username == name.trimmed().toLower()) {
                    const LocalUserAccount found = u;
                    co_return found;
                }
            co_return std::nullopt;
        };
        b.canUseBiometrics = [this]() -> QCoro::Task<bool> { co_return deviceBiometrics; };
        b.passkeySupported = [this]() -> QCoro::Task<bool> { co_return passkeys; };
        b.userHasPasskey = [](QString) -> QCoro::Task<bool> { co_return false; };
        b.login = [this](QString user, std::optional<QString> password, std::optional<QString> pin,
                         bool bio) -> QCoro::Task<bool> {
            calls << QStringLiteral("login %1 %2 %3 %4")
                         .arg(user, password.value_or(QStringLiteral("<none>")),
                              pin.value_or(QStringLiteral("<none>")),
                              bio ? QStringLiteral("bio") : QStringLiteral("-"));
            co_return loginResult;
        };
        b.loginWithPasskey = [this](QString user) -> QCoro::Task<bool> {
            calls << QStringLiteral("passkey ") + user;
            co_return false;
        };
        b.completeMigratedAccountSetup = [this](QString password, std::optional<QString> pin,
                                                LocalUserAccount a) -> QCoro::Task<> {
            calls << QStringLiteral("setup %1 %2 %3")
                         .arg(password, pin.value_or(QStringLiteral("<none>")), a.id);
            co_return;
        };
        b.enableKioskMode = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("kiosk");
            co_return;
        };
        b.createAccount = [this](QString display, bool bio, QString password,
                                 std::optional<QString> pin, QString user) -> QCoro::Task<> {
            // Logged before the refusal below, so a rejected request still counts as sent.
            calls << QStringLiteral("create %1 %2 %3 %4 %5")
                         .arg(display, bio ? QStringLiteral("bio") : QStringLiteral("-"), password,
                              pin.value_or(QStringLiteral("<none>")), user);
            if (!createError.isEmpty())
                throw StateError(createError);
            // The sign-in is announced before the wait below. With a pull set, the caller
            // therefore sees the account signed in while createAccount is still running.
            if (signedIn)
                signedIn(QStringLiteral("u2"));
            if (pull)
                co_await pull->wait();
        };
        b.listenSignIn = [this](std::function<void(QString)> callback) -> std::shared_ptr<void> {
            signedIn = callback;
            auto self = this;
            // The pointer holds nothing; it serves as a subscription handle. A shared_ptr built
            // with a deleter runs it even for null, so dropping the last copy clears the listener.
            return std::shared_ptr<void>(nullptr, [self](void *) { self->signedIn = {}; });
        };
        b.registerPasskeyForCurrentUser = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("register passkey");
            if (!passkeyError.isEmpty())
                throw StateError(passkeyError);
            co_return;
        };
        b.ensureRuntimeStarted = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("ensureStarted");
            if (runtimeFails)
                throw StateError(QStringLiteral("node not found"));
            co_return;
        };
        b.runtimeVersion = [this]() -> QCoro::Task<std::optional<QString>> {
            calls << QStringLiteral("version");
            if (versionFails)
                throw StateError(QStringLiteral("connection refused"));
            const std::optional<QString> version = runtimeVersion;
            co_return version;
        };
        return b;
    }
};

// Several rounds, because handling one event can queue the next. It does not wait for anything to
// become true, which suits checks that something has not happened.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The sign-in page over a loaded account list, as the login tests start from.
struct SignInPage
{
    // Declared before login, so it is destroyed after it: login is given a pointer to this gate.
    AuthGateController gate;
    LoginController login;
};

// Installs the backend before the controllers exist, loads the gate and only then connects login
// to it. Returns null if loading does not finish in time, so callers check the result. The fake
// must outlive the page.
std::unique_ptr<SignInPage> loadedSignIn(FakeBackend &fake)
{
    setAuthPageBackend(fake.make());
    auto page = std::make_unique<SignInPage>();
    page->gate.start();
    if (!QTest::qWaitFor([&] { return page->gate.loaded(); }))
        return nullptr;
    page->login.setGate(&page->gate);
    return page;
}

} // namespace

// The installed backend is shared by the whole process, so each test that creates a controller
// first installs its own.
class AuthPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void versionFooterLines_data()
    {
        QTest::addColumn<QString>("appVersion");
        // An invalid QVariant stands for a daemon that reports no version, as opposed to one that
        // reports a blank string.
        QTest::addColumn<QVariant>("reported");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("runtime");
        const QString dash = QStringLiteral("—");
        QTest::newRow("both known")
            << "0.3.0" << QVariant("1.4.2") << false << "Client version 0.3.0"
            << "Runtime version 1.4.2";
        QTest::newRow("daemon reports none")
            << "0.3.0" << QVariant() << false << "Client version 0.3.0"
            << "Runtime version " + dash;
        // An empty client version and a runtime version of spaces alone both read as a dash.
        QTest::newRow("blank version") << "" << QVariant("  ") << false << "Client version " + dash
                                       << "Runtime version " + dash;
        // A version is set here too, but the query throws before it is returned, so the dash comes
        // from the failure.
        QTest::newRow("daemon unreachable")
            << "0.3.0" << QVariant("1.4.2") << true << "Client version 0.3.0"
            << "Runtime version " + dash;
    }
    void versionFooterLines()
    {
        QFETCH(QString, appVersion);
        QFETCH(QVariant, reported);
        QFETCH(bool, fails);
        // The application version belongs to the whole process, so the old one is kept and put
        // back at the end.
        const QString previous = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(appVersion);
        FakeBackend fake;
        if (reported.isValid())
            fake.runtimeVersion = reported.toString();
        fake.versionFails = fails;
        setAuthPageBackend(fake.make());
        AuthVersionFooterModel footer;
        // Loading reads as a dash, never as an error.
        QCOMPARE(footer.runtimeLine(), QStringLiteral("Runtime version —"));
        QSignalSpy spy(&footer, &AuthVersionFooterModel::changed);
        footer.load();
        // Loading must announce its result with a single change signal, and the lines are read
        // only after it.
        QTRY_COMPARE(spy.count(), 1);
        QTEST(footer.clientLine(), "client");
        QTEST(footer.runtimeLine(), "runtime");
        QCoreApplication::setApplicationVersion(previous);
    }

    void versionFooterWaitsForTheFirstFrame()
    {
        // Asking the daemon may start it: that waits until the window has drawn once.
        FakeBackend fake;
        fake.runtimeVersion = QStringLiteral("1.4.2");
        setAuthPageBackend(fake.make());
        // The gate is a single shared instance. Once armed, it holds back the version query until
        // open() is called.
        FirstFrameGate::instance().arm();
        AuthVersionFooterModel footer;
        footer.load();
        // Gives load() the chance to ask too early; without this the empty call list below would
        // prove nothing.
        settle();
        QVERIFY(fake.calls.isEmpty());
        QCOMPARE(footer.runtimeLine(), QStringLiteral("Runtime version —"));
        FirstFrameGate::instance().open();
        QTRY_COMPARE(footer.runtimeLine(), QStringLiteral("Runtime version 1.4.2"));
        QCOMPARE(fake.calls, QStringList{QStringLiteral("version")});
    }

    void deviceSupportWaitsForTheFirstFrame()
    {
        // Asking opens libfido2 and lists the USB devices: not before the window has drawn once.
        FakeBackend fake;
        AuthPageBackend backend = fake.make();
        int asked = 0;
        backend.passkeySupported = [&asked]() -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        };
        // Opens the shared gate on every way out, since a failed check returns from the test
        // early. Left armed, it would hold up later tests. On the passing path open() simply runs
        // a second time.
        struct OpenAtEnd
        {
            ~OpenAtEnd() { FirstFrameGate::instance().open(); }
        } openAtEnd;
        FirstFrameGate::instance().arm();
        std::optional<DeviceSignInSupport> support;
        // The backend and the result pointer are parameters, not captures: parameters are copied
        // into the coroutine's frame, while the temporary lambda is gone once this statement ends
        // and the coroutine may still be waiting.
        detach([](AuthPageBackend b, std::optional<DeviceSignInSupport> *out) -> QCoro::Task<> {
            *out = co_await deviceSignInSupport(b);
        }(backend, &support));
        settle();
        QCOMPARE(asked, 0);
        FirstFrameGate::instance().open();
        QTRY_VERIFY(support.has_value());
        QCOMPARE(asked, 1);
        QVERIFY(support->passkeys);
    }

    void gateSetsUpTheFirstAccountWithoutCredentials()
    {
        FakeBackend fake;
        fake.users = {account(QStringLiteral("1"), QStringLiteral("Ann")),
                      account(QStringLiteral("2"), QStringLiteral("Bob")),
                      account(QStringLiteral("3"), QStringLiteral("Cy"))};
        // Only Ann has a credential. Bob and Cy both lack one, and Bob comes first in the list, so
        // id 2 is expected below.
        fake.withCredentials = {QStringLiteral("1")};
        setAuthPageBackend(fake.make());
        AuthGateController gate;
        QSignalSpy spy(&gate, &AuthGateController::changed);
        gate.start();
        QTRY_VERIFY(gate.loaded());
        // The migration comes first and the runtime sync second.
        QCOMPARE(fake.calls.mid(0, 2), QStringList({"migrate", "syncWithRuntime"}));
        QCOMPARE(gate.accountToSetUp()->id, QStringLiteral("2"));
        // Ann could sign in, but while an account waits for setup the gate offers no list to pick
        // from.
        QVERIFY(gate.accounts().isEmpty());
    }

    void gateFailureShowsTheErrorAndRetries()
    {
        FakeBackend fake;
        fake.failListing = true;
        setAuthPageBackend(fake.make());
        AuthGateController gate;
        gate.start();
        QTRY_VERIFY(!gate.errorText().isEmpty());
        QVERIFY(!gate.loaded());
        fake.failListing = false;
        fake.users = {account(QStringLiteral("1"), QStringLiteral("Ann"))};
        // Without a credential Ann would become the account to set up, and the account list
        // checked below would be empty.
        fake.withCredentials = {QStringLiteral("1")};
        // The same controller is started again, as Retry does; success must also clear the earlier
        // error.
        gate.start();
        QTRY_VERIFY(gate.loaded());
        QVERIFY(gate.errorText().isEmpty());
        QCOMPARE(gate.accounts().size(), 1);
    }

    void gateShowsWhyTheAccountListCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");
        // The three rows fail at different depths: JSON cut off in the middle, well-formed JSON
        // with a required field missing, and a byte (0xFF) that cannot occur in UTF-8 at all.
        QTest::newRow("not JSON") << QByteArray("[{\"id\": \"u1\",") << "parse error";
        QTest::newRow("account without a name")
            << QByteArray("[{\"id\": \"u1\"}]") << "is not a subtype of type 'String'";
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\"]") << "Invalid UTF-8";
    }
    void gateShowsWhyTheAccountListCannotBeRead()
    {
        // The production backend over a real file: the page names the file and the cause,
        // and nothing rewrites the file that holds the accounts.
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        test::TempDataDir home;
        QVERIFY(QDir().mkpath(home.kestruneDataPath()));
        const QString path = home.kestruneDataPath() + QStringLiteral("/users.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        Container container;
        setAuthPageBackend(AuthPageBackend::fromContainer(container));
        AuthGateController gate;
        gate.start();
        QTRY_VERIFY(!gate.errorText().isEmpty());
        QVERIFY(!gate.loaded());
        QVERIFY2(gate.errorText().startsWith(QStringLiteral("The account list \"") + path +
                                             QStringLiteral("\" cannot be read: ")),
                 qPrintable(gate.errorText()));
        QVERIFY2(gate.errorText().contains(cause), qPrintable(gate.errorText()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte for byte the same after the failed load: the accounts may still be recoverable by
        // hand.
        QCOMPARE(file.readAll(), content);
        file.close();
        // Nor may the failed load leave another file beside it.
        QCOMPARE(QDir(home.kestruneDataPath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("users.json")});

        // Repaired by hand, Retry goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty array is a valid list: the gate loads with no accounts, which is not an error.
        file.write("[]\n");
        file.close();
        gate.start();
        QTRY_VERIFY(gate.loaded());
        QVERIFY(gate.errorText().isEmpty());
        // The installed backend was built from the local container, so it is taken out before the
        // container is destroyed.
        setAuthPageBackend({});
    }

    void usersSortByCodeUnits()
    {
        // Order follows the character codes: 'A' is 65, 'Z' is 90 and 'b' is 98, so "Zed" comes
        // before "bob". Ignoring case would put "bob" in the middle.
        const auto sorted =
            LoginController::sortUsers({account(QStringLiteral("1"), QStringLiteral("bob")),
                                        account(QStringLiteral("2"), QStringLiteral("Alice")),
                                        account(QStringLiteral("3"), QStringLiteral("Zed"))});
        QStringList names;
        for (const auto &a : sorted)
            names << a.displayName;
        QCOMPARE(names, QStringList({"Alice", "Zed", "bob"}));
    }

    void submitSendsOnlyTheChosenCredential_data()
    {
        QTest::addColumn<bool>("setup");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        QTest::newRow("password") << false << int(LoginController::Password) << true
                                  << "login ann secret <none> -"
                                  << "";
        QTest::newRow("pin") << false << int(LoginController::Pin) << true
                             << "login ann <none> 1234 -"
                             << "";
        QTest::newRow("wrong password")
            << false << int(LoginController::Password) << false << "login ann secret <none> -"
            << "Invalid credentials";
        // The result column is true here, yet the sign-in is refused: this method goes through
        // loginWithPasskey, which never looks at loginResult.
        QTest::newRow("passkey refused")
            << false << int(LoginController::Passkey) << true << "passkey ann"
            << "Passkey sign-in failed or was cancelled";
        QTest::newRow("setup with password")
            << true << int(LoginController::Password) << true << "setup secret <none> 1"
            << "";
        // The stale password is still sent next to the PIN.
        QTest::newRow("setup with pin")
            << true << int(LoginController::Pin) << true << "setup secret 1234 1"
            << "";
    }
    void submitSendsOnlyTheChosenCredential()
    {
        QFETCH(bool, setup);
        QFETCH(int, method);
        QFETCH(bool, result);
        QFETCH(QString, call);
        QFETCH(QString, error);
        FakeBackend fake;
        fake.users = {account(QStringLiteral("1"), QStringLiteral("Ann"))};
        // Leaving out the credential is what selects setup mode: the gate then hands Ann over for
        // setup, and no account has to be picked.
        if (!setup)
            fake.withCredentials = {QStringLiteral("1")};
        fake.loginResult = result;
        const auto page = loadedSignIn(fake);
        QVERIFY(page);
        LoginController &login = page->login;
        QCOMPARE(login.setupMode(), setup);
        if (!setup)
            test::await(login.selectUserTask(0));
        // Both fields are filled in every row, so the logged call shows which of them the chosen
        // method really sends.
        login.setPassword(QStringLiteral("secret"));
        login.setPin(QStringLiteral("1234"));
        // Set after the account was picked, because picking one chooses a method itself and would
        // overwrite this.
        login.setLoginMethod(method);
        QSignalSpy navigated(&login, &LoginController::navigate);
        // Drops the gate's "migrate" and "syncWithRuntime", so the first entry is the one made by
        // submitting.
        fake.calls.clear();
        test::await(login.submitTask());
        QCOMPARE(fake.calls.value(0), call);
        QCOMPARE(login.errorText(), error);
        // The page is left once on success and not at all on an error.
        QCOMPARE(navigated.size(), error.isEmpty() ? 1 : 0);
        QVERIFY(!login.busy());
        // Submitting does not clear the field, so after a refusal the user can correct the
        // password instead of retyping it.
        QCOMPARE(login.password(), QStringLiteral("secret"));
    }

    void setupRefusesAnEmptyCredential()
    {
        FakeBackend fake;
        fake.users = {account(QStringLiteral("1"), QStringLiteral("Ann"))};
        const auto page = loadedSignIn(fake);
        QVERIFY(page);
        LoginController &login = page->login;
        fake.calls.clear();
        test::await(login.submitTask());
        // The check happens in the controller: nothing reaches the backend.
        QVERIFY(fake.calls.isEmpty());
        QCOMPARE(login.errorText(), QStringLiteral("Enter a password to finish setup."));
    }

    void biometricAccountSubmitsAtOnce()
    {
        FakeBackend fake;
        fake.users = {account(QStringLiteral("1"), QStringLiteral("Ann"), true)};
        fake.withCredentials = {QStringLiteral("1")};
        fake.deviceBiometrics = true;
        fake.loginResult = false;
        const auto page = loadedSignIn(fake);
        QVERIFY(page);
        LoginController &login = page->login;
        // Must finish before the account is picked: picking relies on knowing already whether the
        // device can do biometrics.
        test::await(login.checkBiometrics());
        fake.calls.clear();
        test::await(login.selectUserTask(0));
        // Picking the account was enough; submitTask is never called here. No password or PIN goes
        // along with the biometric request.
        QCOMPARE(fake.calls, QStringList({"login ann <none> <none> bio"}));
        QCOMPARE(login.errorText(), QStringLiteral("Biometric authentication failed"));
        // A failed attempt stays on biometrics and offers the two other methods, but not the one
        // already in use.
        QCOMPARE(login.method(), int(LoginController::Biometrics));
        QVERIFY(login.showUsePassword());
        QVERIFY(login.showUsePin());
        QVERIFY(!login.showUseBiometrics());

        // Going back to the list resets the method and the password, so nothing carries over to
        // the next account.
        login.clearSelectedUser();
        QCOMPARE(login.method(), int(LoginController::Password));
        QVERIFY(login.password().isEmpty());
        QVERIFY(login.showUserPicker());
    }

    // A picked account opens on the credential it was made with; biometrics still go first.
    void pickedAccountOpensOnItsCredential_data()
    {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("biometrics");
        QTest::addColumn<int>("method");
        QTest::newRow("password") << false << false << int(LoginController::Password);
        QTest::newRow("pin") << true << false << int(LoginController::Pin);
        QTest::newRow("pin with biometrics") << true << true << int(LoginController::Biometrics);
    }
    void pickedAccountOpensOnItsCredential()
    {
        QFETCH(bool, pin);
        QFETCH(bool, biometrics);
        QFETCH(int, method);
        FakeBackend fake;
        fake.users = {account(QStringLiteral("1"), QStringLiteral("Ann"), biometrics),
                      account(QStringLiteral("2"), QStringLiteral("Bob"))};
        // Both accounts have a password, so neither goes to setup. In the PIN rows Ann has both
        // credentials, and the PIN is the one that must win.
        fake.withCredentials = {QStringLiteral("1"), QStringLiteral("2")};
        if (pin)
            fake.withPin = {QStringLiteral("1")};
        // The flag sets the account's wish and the device's ability together, as the biometric row
        // needs both.
        fake.deviceBiometrics = biometrics;
        const auto page = loadedSignIn(fake);
        QVERIFY(page);
        LoginController &login = page->login;
        test::await(login.checkBiometrics());
        test::await(login.selectUserTask(0));
        QCOMPARE(login.method(), method);
        // Back to the list and on to an account without a PIN: the password again.
        login.clearSelectedUser();
        // Index 1 is Bob, who has neither a PIN nor biometrics: what was found out about Ann must
        // not stick.
        test::await(login.selectUserTask(1));
        QCOMPARE(login.method(), int(LoginController::Password));
    }

    void createAccountChecksAndSends_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("pinMode");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        // An empty call column means that the form refuses by itself and the backend hears
        // nothing.
        QTest::newRow("blank name") << "   "
                                    << "Ann" << false << ""
                                    << "Username, display name, and password are required.";
        QTest::newRow("blank pin") << "ann"
                                   << "Ann" << true << ""
                                   << "Username, display name, and PIN are required.";
        QTest::newRow("password") << " ann "
                                  << " Ann " << false << "create Ann - pw   <none> ann"
                                  << "";
        // In PIN mode the PIN is sent as the password too, and the password typed in the other
        // field is ignored.
        QTest::newRow("pin as both") << "ann"
                                     << "Ann" << true << "create Ann - 1234 1234 ann"
                                     << "";
    }
    void createAccountChecksAndSends()
    {
        QFETCH(QString, username);
        QFETCH(QString, display);
        QFETCH(bool, pinMode);
        QFETCH(QString, call);
        QFETCH(QString, error);
        FakeBackend fake;
        setAuthPageBackend(fake.make());
        CreateAccountController form;
        // Lets the device queries that the new form starts finish before the fields are filled.
        settle();
        form.setUsername(username);
        form.setDisplayName(display);
        form.setPassword(QStringLiteral("pw  ")); // spaces are a valid password
        // The "blank pin" row expects no call and leaves the PIN empty; the password filled in
        // above must not make up for it.
        if (pinMode && !call.isEmpty())
            form.setPin(QStringLiteral("1234"));
        form.setPinMode(pinMode);
        QSignalSpy busy(&form, &CreateAccountController::changed);
        test::await(form.submitTask());
        // value(0) gives an empty string when nothing was logged, which matches the empty call
        // column of the refused rows.
        QCOMPARE(fake.calls.value(0), call);
        QCOMPARE(form.errorText(), error);
        QVERIFY(!form.busy());
    }

    // The new account is signed in before its first pull ends: the form leads home then,
    // not after the pull.
    void createdAccountGoesHomeWhenSignedIn()
    {
        FakeBackend fake;
        // Not completed yet, so createAccount signs the account in and then hangs until the test
        // lets it go.
        fake.pull = std::make_shared<detail::SharedCompletion>();
        setAuthPageBackend(fake.make());
        CreateAccountController form;
        form.setUsername(QStringLiteral("bea"));
        form.setDisplayName(QStringLiteral("Bea"));
        form.setPassword(QStringLiteral("pw"));
        QSignalSpy navigated(&form, &CreateAccountController::navigate);
        // Detached rather than awaited: the task cannot end before the pull completes below, so
        // awaiting it here would hang.
        detach(form.submitTask());
        QTRY_COMPARE(navigated.size(), 1);
        QCOMPARE(navigated.first().first().toString(), QStringLiteral("/"));
        // Shows that the navigation came from the sign-in and not from the end of the submission,
        // which is still running.
        QVERIFY(form.busy());
        fake.pull->complete();
        QTRY_VERIFY(!form.busy());
        QVERIFY(form.errorText().isEmpty());
        // The form has let go of its sign-in subscription by the time the submission is over.
        QVERIFY(!fake.signedIn);
    }

    void createAccountShowsTheRefusal()
    {
        FakeBackend fake;
        fake.createError =
            QStringLiteral("Sign in with an existing account before adding another user.");
        setAuthPageBackend(fake.make());
        CreateAccountController form;
        form.setUsername(QStringLiteral("ann"));
        form.setDisplayName(QStringLiteral("Ann"));
        form.setPassword(QStringLiteral("pw"));
        test::await(form.submitTask());
        // Only containment is checked, which leaves room for a prefix in front of the message.
        QVERIFY2(form.errorText().contains(fake.createError), qPrintable(form.errorText()));
    }

    // A passkey that fails to register leaves the account created and signed in; its error
    // shows on the form while the form is shown, and nowhere once it is gone.
    void passkeyFailureShowsOnlyOnTheShownPage_data()
    {
        QTest::addColumn<bool>("pageGone");
        QTest::newRow("page shown") << false;
        QTest::newRow("page gone") << true;
    }
    void passkeyFailureShowsOnlyOnTheShownPage()
    {
        QFETCH(bool, pageGone);
        FakeBackend fake;
        fake.passkeys = true;
        fake.passkeyError = QStringLiteral("The security key refused the request.");
        fake.pull = std::make_shared<detail::SharedCompletion>();
        setAuthPageBackend(fake.make());
        // A host is mounted, as in the console: a snack bar asked for would be shown.
        KestruneMessenger::instance()->attachHost();
        // The messenger is shared by the process; the guard detaches the host even if a check
        // below returns early.
        const auto unmount = qScopeGuard([] { KestruneMessenger::instance()->detachHost(); });
        QSignalSpy snackBars(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // On the heap, so that the test can destroy the form in the middle of a submission.
        auto form = std::make_unique<CreateAccountController>();
        // Support is asked for in the background, so the passkey option is set only once the
        // answer is in.
        QTRY_VERIFY(form->passkeySupported());
        form->setUsername(QStringLiteral("ann"));
        form->setDisplayName(QStringLiteral("Ann"));
        form->setPassword(QStringLiteral("pw"));
        form->setPasskey(true);
        // The task is kept so that its end can be awaited even after the form is gone.
        QCoro::Task<> submitted = form->submitTask();
        QTRY_VERIFY(fake.calls.contains(QStringLiteral("create Ann - pw <none> ann")));
        // createAccount is waiting for the pull at this point. The rest of the submission has to
        // finish without touching the destroyed form.
        if (pageGone)
            form.reset();
        fake.pull->complete();
        test::await(std::move(submitted));

        // The passkey is tried in both rows: losing the page does not cancel the registration.
        QCOMPARE(fake.calls.count(QStringLiteral("register passkey")), 1);
        QCOMPARE(snackBars.size(), 0);
        if (!pageGone) {
            QVERIFY2(form->errorText().contains(fake.passkeyError), qPrintable(form->errorText()));
            QVERIFY(!form->busy());
        }
    }

    void runtimeGateFailsThenRetries()
    {
        FakeBackend fake;
        fake.runtimeFails = true;
        setAuthPageBackend(fake.make());
        RuntimeGateController gate;
        // A failed start does not escape from the task as an exception; it shows in failed(), and
        // loading ends all the same.
        test::await(gate.ensureRuntimeTask());
        QVERIFY(gate.failed());
        QVERIFY(!gate.loading());
        fake.runtimeFails = false;
        test::await(gate.ensureRuntimeTask());
        QVERIFY(!gate.failed());
        // The second attempt really asks the backend again instead of reusing the first failure.
        QCOMPARE(fake.calls.count(QStringLiteral("ensureStarted")), 2);
    }
};

KESTRUNE_TEST(AuthPagesTest)
#include "tst_auth_pages.moc"
