/*
 * Performs WebAuthn registration and sign-in on a security key through libfido2 and returns the
 * JSON a browser would give the relying party. Both ceremonies check the options first, open the
 * first usable key on a worker thread, choose between built-in verification and a PIN, fill a
 * libfido2 object and hand the blocking call to runWithUser. That function alternates between the
 * prompt and the worker pool until the call succeeds or fails for good. A Device carries the
 * handle and the cancel state shared by both threads. Error codes that end a ceremony become
 * exceptions in failure().
 */
#include "core/auth/fido2_passkey_authenticator.h"

#include "core/auth/cbor_value.h"
#include "core/common/background.h"
#include "core/platform/lazy_library.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThreadPool>

#include <fido.h>
#include <fido/es256.h>

#include <functional>
#include <mutex>

namespace kestrune {

namespace {

using PasskeyKind = PasskeyAuthenticatorException::Kind;

// libfido2 (with libcrypto, libcbor and libudev) is opened on the first passkey call.
LazyLibrary &fido2Library()
{
    static LazyLibrary library("fido2", KESTRUNE_FIDO2_SOVERSION);
    return library;
}
// Looks the function up by its own name and takes its type from the libfido2 header, so a call
// with wrong arguments still fails to compile.
#define FIDO(function) fido2Library().symbol<decltype(&::function)>(#function)

const QString noKeyText =
    QStringLiteral("No security key found. Plug in your security key and try again.");
const QString touchTitle = QStringLiteral("Touch your security key");
constexpr int defaultTimeoutMs = 60000;

void initFido()
{
    static std::once_flag once;
    std::call_once(once, [] { FIDO(fido_init)(0); });
}

/// The calls that wait for a touch block for up to a minute: keep them off the shared pool.
QThreadPool &fidoPool()
{
    // Two threads, so one call waiting for a touch leaves room for another. The pool is never
    // deleted: its destructor would wait for running calls and could hold up the exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

template<typename T, typename F> QCoro::Task<T> onWorker(F work)
{
    return runInBackground<T>(std::move(work), &fidoPool());
}

// WebAuthn JSON uses the URL alphabet without padding: the single byte 0xff becomes "_w".
QString b64url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Copies, so the result stays valid after the libfido2 object that owns the data is freed. A null
// pointer gives an empty array whatever the length.
QByteArray bytesOf(const unsigned char *data, size_t length)
{
    return data ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(length))
                : QByteArray();
}

// A value that is not a string fails like bad text, with `what` naming the field in the message.
// Decoding stops at the first illegal character instead of skipping it.
QByteArray fromB64url(const Json &value, const char *what)
{
    const auto result =
        value.is_string()
            ? QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.get<std::string>()),
                                             QByteArray::Base64UrlEncoding |
                                                 QByteArray::AbortOnBase64DecodingErrors)
            : QByteArray::FromBase64Result{{}, QByteArray::Base64DecodingStatus::IllegalCharacter};
    if (!result)
        throw PasskeyAuthenticatorException(PasskeyKind::malformedBase64url,
                                            QStringLiteral("%1 is not valid Base64url").arg(what));
    return *result;
}

// A missing member, one of another type and a parent that is no object all give an empty string,
// so callers have one case to test.
std::string textOf(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

/// The ids of a list of credential descriptors.
std::vector<QByteArray> credentialIds(const Json &options, std::string_view key)
{
    std::vector<QByteArray> ids;
    const Json list = json::member(options, key);
    if (!list.is_array())
        return ids;
    // One malformed id fails the whole list; dropping it would quietly change which credentials
    // the key may use or must refuse.
    for (const Json &descriptor : list)
        ids.push_back(fromB64url(json::member(descriptor, "id"), "A credential id"));
    return ids;
}

// Accepts 1000 to 600000 milliseconds. A number outside that range is not clamped but replaced:
// 500 gives 60000, not 1000.
int timeoutOf(const Json &options)
{
    const Json value = json::member(options, "timeout");
    if (value.is_number() && value.get<double>() >= 1000 && value.get<double>() <= 600000)
        return int(value.get<double>());
    return defaultTimeoutMs;
}

/// The client data a browser would send, for the relying party to check, and its hash for the
/// authenticator.
QByteArray clientDataJson(const char *type, const std::string &challenge, const std::string &rpId)
{
    // These exact bytes are hashed for the key and later returned as clientDataJSON. If they were
    // built again and differed in one byte, the signature would no longer match. The challenge
    // stays in its Base64url text form.
    Json data = Json::object();
    data["type"] = type;
    data["challenge"] = challenge;
    data["origin"] = "https://" + rpId;
    data["crossOrigin"] = false;
    return json::compactBytes(data);
}

QByteArray fido2Sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

/// The public-key credential a browser would hand the relying party.
Json credentialAnswer(const QByteArray &credentialId, Json response)
{
    Json answer = Json::object();
    answer["id"] = json::ss(b64url(credentialId));
    answer["rawId"] = json::ss(b64url(credentialId));
    answer["type"] = "public-key";
    answer["response"] = std::move(response);
    answer["authenticatorAttachment"] = "cross-platform";
    answer["clientExtensionResults"] = Json::object();
    return answer;
}

/// One opened security key. The ceremony runs on a worker thread while the prompt may cancel
/// it from the user-interface thread.
struct Device
{
    // Owned by this object: the destructor closes and frees it, so the last shared_ptr to go ends
    // the session.
    fido_dev_t *handle = nullptr;
    // Whether a PIN is set, and next to it whether built-in verification is configured. canVerify
    // asks less: the key supports one of the two, set up or not.
    bool hasPin = false;
    bool hasUv = false;
    bool canVerify = false;
    bool residentKeys = false;

    // Guards busy and cancelled, which the worker and the user-interface thread both use.
    std::mutex mutex;
    bool busy = false;
    bool cancelled = false;

    ~Device()
    {
        if (handle) {
            FIDO(fido_dev_close)(handle);
            FIDO(fido_dev_free)(&handle);
        }
    }

    // The flag is set even when no call is running, so a cancel that arrives before run() starts
    // still stops it. Nothing resets it: a cancelled Device stays cancelled.
    void cancel()
    {
        const std::lock_guard lock(mutex);
        cancelled = true;
        if (busy)
            FIDO(fido_dev_cancel)(handle);
    }

    // Blocks for as long as the key waits for the user, so it belongs on a worker. The lock is
    // released around the call itself; holding it would make cancel() wait until the call had
    // ended.
    int run(const std::function<int(fido_dev_t *, const char *)> &call, const char *pin,
            int timeoutMs)
    {
        {
            const std::lock_guard lock(mutex);
            if (cancelled)
                return FIDO_ERR_KEEPALIVE_CANCEL;
            busy = true;
        }
        FIDO(fido_dev_set_timeout)(handle, timeoutMs);
        const int result = call(handle, pin);
        const std::lock_guard lock(mutex);
        busy = false;
        return result;
    }
};

/// The first FIDO2 device that opens; none when there is none.
std::shared_ptr<Device> openFirst(Fido2DeviceSource &source)
{
    initFido();
    for (const QString &path : source.devicePaths()) {
        auto device = std::make_shared<Device>();
        fido_dev_t *handle = FIDO(fido_dev_new)();
        if (!handle)
            continue;
        if (source.open(handle, path) != FIDO_OK) {
            FIDO(fido_dev_free)(&handle);
            continue;
        }
        // From here the Device's destructor closes and frees the handle, also on the `continue`
        // below for a key that is not FIDO2.
        device->handle = handle;
        if (!FIDO(fido_dev_is_fido2)(handle))
            continue;
        device->hasPin = FIDO(fido_dev_has_pin)(handle);
        device->hasUv = FIDO(fido_dev_has_uv)(handle);
        device->canVerify =
            FIDO(fido_dev_supports_pin)(handle) || FIDO(fido_dev_supports_uv)(handle);
        // Only the "rk" option is read, which says whether the key can store passkeys itself. If
        // the information cannot be fetched, residentKeys stays false and the key is still used.
        fido_cbor_info_t *info = FIDO(fido_cbor_info_new)();
        if (info && FIDO(fido_dev_get_cbor_info)(handle, info) == FIDO_OK) {
            char **names = FIDO(fido_cbor_info_options_name_ptr)(info);
            const bool *values = FIDO(fido_cbor_info_options_value_ptr)(info);
            for (size_t i = 0; i < FIDO(fido_cbor_info_options_len)(info); ++i) {
                if (qstrcmp(names[i], "rk") == 0)
                    device->residentKeys = values[i];
            }
        }
        FIDO(fido_cbor_info_free)(&info);
        return device;
    }
    return nullptr;
}

// `cancelled` and `timedOut` matter only for transport errors, where the code alone does not tell
// why the exchange broke off. The other codes are mapped without them.
PasskeyAuthenticatorException failure(int code, bool cancelled, bool timedOut)
{
    switch (code) {
    case FIDO_ERR_KEEPALIVE_CANCEL:
    case FIDO_ERR_OPERATION_DENIED:
        return PasskeyAuthenticatorException(PasskeyKind::cancelled);
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
        return PasskeyAuthenticatorException(
            PasskeyKind::timeout,
            QStringLiteral("The security key was not touched in time. Please try again."));
    case FIDO_ERR_NO_CREDENTIALS:
        return PasskeyAuthenticatorException(PasskeyKind::noCredentialsAvailable);
    case FIDO_ERR_CREDENTIAL_EXCLUDED:
        return PasskeyAuthenticatorException(
            PasskeyKind::unhandled,
            QStringLiteral("This security key already holds a passkey for this account."));
    case FIDO_ERR_PIN_BLOCKED:
        return PasskeyAuthenticatorException(
            PasskeyKind::unhandled,
            QStringLiteral("Your security key's PIN is blocked after too many wrong "
                           "tries. Reset the key to use it again."));
    case FIDO_ERR_PIN_AUTH_BLOCKED:
        return PasskeyAuthenticatorException(
            PasskeyKind::unhandled,
            QStringLiteral("Too many wrong PINs. Remove your security key, plug it "
                           "in again and retry."));
    case FIDO_ERR_PIN_NOT_SET:
    case FIDO_ERR_PIN_REQUIRED:
        return PasskeyAuthenticatorException(
            PasskeyKind::unhandled,
            QStringLiteral("Set a PIN on your security key to use it for passkeys."));
    case FIDO_ERR_UNSUPPORTED_ALGORITHM:
    case FIDO_ERR_UNSUPPORTED_OPTION:
        return PasskeyAuthenticatorException(
            PasskeyKind::noCreateOption,
            QStringLiteral("This security key cannot create the passkey the "
                           "runtime asked for."));
    // A cancelled or expired wait can surface as a failed send or receive. Cancelling is tested
    // first, so a user who gave up near the limit is not told that the key timed out.
    case FIDO_ERR_TX:
    case FIDO_ERR_RX:
        if (cancelled)
            return PasskeyAuthenticatorException(PasskeyKind::cancelled);
        if (timedOut)
            return PasskeyAuthenticatorException(
                PasskeyKind::timeout,
                QStringLiteral("The security key was not touched in time. Please try again."));
        return PasskeyAuthenticatorException(
            PasskeyKind::unhandled,
            QStringLiteral("The security key stopped answering. Check that it is "
                           "plugged in and try again."),
            QString::number(code));
    default:
        break;
    }
    return PasskeyAuthenticatorException(
        PasskeyKind::unhandled,
        QStringLiteral("The security key refused the request (%1).")
            .arg(QString::fromUtf8(FIDO(fido_strerr)(code))),
        QString::number(code));
}

/// Runs one call that waits for the user: asks for the PIN first when the key needs one (again
/// after a wrong one), shows the touch prompt while the key waits, and lets the prompt cancel.
QCoro::Task<> runWithUser(std::shared_ptr<Device> device, QPointer<AuthenticatorPrompt> prompt,
                          bool usePin, std::function<int(fido_dev_t *, const char *)> call,
                          QString touchMessage, int timeoutMs)
{
    QString pinError;
    // Each turn is one PIN request, if needed, and one call on the key. Only a wrong PIN starts
    // another turn; the key counts the wrong tries itself and ends the loop with one of the
    // blocked codes.
    for (;;) {
        QByteArray pin;
        if (usePin) {
            // A prompt destroyed meanwhile leaves nobody to ask, which counts as a cancel. Without
            // a PIN the call goes on with no touch message.
            if (!prompt)
                throw PasskeyAuthenticatorException(PasskeyKind::cancelled);
            const QString pinMessage =
                QStringLiteral("Your security key needs its PIN to continue.");
            const QString error = pinError;
            AuthenticatorPrompt *asking = prompt.data();
            const std::optional<QString> answer = co_await asking->askPin(pinMessage, error);
            if (!answer)
                throw PasskeyAuthenticatorException(PasskeyKind::cancelled);
            pin = answer->toUtf8();
        }
        QMetaObject::Connection cancelling;
        if (prompt) {
            prompt->showWaiting(AuthenticatorPrompt::Touch, touchTitle, touchMessage);
            // The lambda holds the Device, so a late cancel finds it alive. In the Pin stage the
            // prompt answers askPin instead and this signal stays silent.
            cancelling = QObject::connect(prompt, &AuthenticatorPrompt::cancelled, prompt,
                                          [device] { device->cancel(); });
        }
        QElapsedTimer elapsed;
        elapsed.start();
        // Everything is captured by value, so the worker does not reach into the coroutine frame.
        // A null PIN tells libfido2 to run without one.
        auto work = [device, call, pin, usePin, timeoutMs] {
            return device->run(call, usePin ? pin.constData() : nullptr, timeoutMs);
        };
        const int result = co_await onWorker<int>(std::move(work));
        pin.fill('\0');
        // The old connection must go before a retry, or each turn would add another cancel
        // handler. With no prompt the connection is empty and this does nothing.
        QObject::disconnect(cancelling);
        if (prompt)
            prompt->clear();
        if (result == FIDO_OK)
            co_return;
        if (result == FIDO_ERR_PIN_INVALID && usePin) {
            pinError = QStringLiteral("Wrong PIN. Try again.");
            continue;
        }
        bool cancelled = false;
        {
            const std::lock_guard lock(device->mutex);
            cancelled = device->cancelled;
        }
        // The 250 ms of slack count a call that returns just short of the limit as timed out: with
        // 60000, anything from 59750 on.
        throw failure(result, cancelled, elapsed.elapsed() >= timeoutMs - 250);
    }
}

// For setup calls that do not wait for the user, so neither a cancel nor a timeout is passed on as
// the cause.
void check(int code)
{
    if (code != FIDO_OK)
        throw failure(code, false, false);
}

} // namespace

Fido2DeviceSource::~Fido2DeviceSource() = default;

// Lists at most 16 keys, and an error gives an empty list. The paths are copied into QStrings
// before the list that owns them is freed.
QStringList HidFido2DeviceSource::devicePaths()
{
    initFido();
    constexpr size_t maxDevices = 16;
    QStringList paths;
    fido_dev_info_t *list = FIDO(fido_dev_info_new)(maxDevices);
    if (!list)
        return paths;
    size_t found = 0;
    if (FIDO(fido_dev_info_manifest)(list, maxDevices, &found) == FIDO_OK) {
        for (size_t i = 0; i < found; ++i)
            paths << QString::fromUtf8(FIDO(fido_dev_info_path)(FIDO(fido_dev_info_ptr)(list, i)));
    }
    FIDO(fido_dev_info_free)(&list, maxDevices);
    return paths;
}

int HidFido2DeviceSource::open(fido_dev_t *device, const QString &path)
{
    return FIDO(fido_dev_open)(device, path.toUtf8().constData());
}

Fido2PasskeyAuthenticator::Fido2PasskeyAuthenticator(std::shared_ptr<Fido2DeviceSource> source,
                                                     AuthenticatorPrompt *prompt)
    : m_source(std::move(source))
    , m_prompt(prompt)
{}

// Opens a key just to ask. A key that supports verification but has no PIN set yet still counts as
// able to authenticate, since canVerify looks at support only.
QCoro::Task<PasskeyAvailability> Fido2PasskeyAuthenticator::availability()
{
    auto opening = [source = m_source] { return openFirst(*source); };
    const std::shared_ptr<Device> device =
        co_await onWorker<std::shared_ptr<Device>>(std::move(opening));
    PasskeyAvailability availability;
    availability.hasPasskeySupport = device != nullptr;
    availability.canAuthenticate = device && device->canVerify;
    co_return availability;
}

QCoro::Task<Json> Fido2PasskeyAuthenticator::registerCredential(Json options)
{
    // Both members are copied before the first wait, so the rest of the coroutine does not touch
    // this object.
    auto source = m_source;
    QPointer<AuthenticatorPrompt> prompt = m_prompt;

    const Json rp = json::member(options, "rp");
    const Json user = json::member(options, "user");
    const std::string rpId = textOf(rp, "id");
    const std::string challenge = textOf(options, "challenge");
    const QByteArray userId = fromB64url(json::member(user, "id"), "The user id");
    // Only a check: the result is discarded, and the client data carries the challenge as the text
    // received. It runs before any key is opened, so a bad challenge never brings up a prompt.
    fromB64url(json::member(options, "challenge"), "The challenge");
    if (rpId.empty() || userId.isEmpty())
        throw PasskeyAuthenticatorException(PasskeyKind::other,
                                            QStringLiteral("The passkey options name no relying "
                                                           "party or user."));
    // ES256 is the one algorithm requested below, so the options must list it; its place in the
    // list does not matter.
    bool es256 = false;
    const Json params = json::member(options, "pubKeyCredParams");
    for (const Json &param : params.is_array() ? params : Json::array()) {
        const Json alg = json::member(param, "alg");
        es256 = es256 || (alg.is_number_integer() && alg.get<int>() == COSE_ES256);
    }
    if (!es256)
        throw PasskeyAuthenticatorException(PasskeyKind::noCreateOption,
                                            QStringLiteral("The runtime offered no signature "
                                                           "algorithm a security key supports "
                                                           "(ES256)."));
    const std::vector<QByteArray> excluded = credentialIds(options, "excludeCredentials");
    const Json selection = json::member(options, "authenticatorSelection");
    const std::string residentKey = textOf(selection, "residentKey");
    const bool residentRequired =
        residentKey == "required" ||
        json::optionalBool(selection, "requireResidentKey").value_or(false);
    const std::string verification = textOf(selection, "userVerification");
    const int timeoutMs = timeoutOf(options);
    const QByteArray clientData = clientDataJson("webauthn.create", challenge, rpId);

    auto opening = [source] { return openFirst(*source); };
    std::shared_ptr<Device> device = co_await onWorker<std::shared_ptr<Device>>(std::move(opening));
    if (!device)
        throw PasskeyAuthenticatorException(PasskeyKind::noCreateOption, noKeyText);
    // Built-in verification goes first, and the PIN is the fallback. A key with a PIN but no
    // built-in verification is asked for it even under "discouraged", unlike in authenticate().
    const bool useUv = device->hasUv && verification != "discouraged";
    const bool usePin = !useUv && device->hasPin;
    if (!useUv && !usePin && verification == "required")
        throw failure(FIDO_ERR_PIN_NOT_SET, false, false);

    // fido_cred_free takes a pointer to the pointer, so the deleter passes the address of its own
    // copy. The `making` lambda shares ownership, which keeps the object alive while the worker
    // uses it.
    std::shared_ptr<fido_cred_t> cred(FIDO(fido_cred_new)(), [](fido_cred_t *c) {
        FIDO(fido_cred_free)(&c);
    });
    const QByteArray hash = fido2Sha256(clientData);
    const QByteArray userName = QByteArray::fromStdString(textOf(user, "name"));
    const QByteArray displayName = QByteArray::fromStdString(textOf(user, "displayName"));
    const std::string rpName = textOf(rp, "name");
    check(FIDO(fido_cred_set_type)(cred.get(), COSE_ES256));
    check(FIDO(fido_cred_set_clientdata_hash)(
        cred.get(), reinterpret_cast<const unsigned char *>(hash.constData()),
        size_t(hash.size())));
    check(FIDO(fido_cred_set_rp)(cred.get(), rpId.c_str(),
                                 rpName.empty() ? nullptr : rpName.c_str()));
    check(FIDO(fido_cred_set_user)(
        cred.get(), reinterpret_cast<const unsigned char *>(userId.constData()),
        size_t(userId.size()), userName.constData(),
        displayName.isEmpty() ? nullptr : displayName.constData(), nullptr));
    // "preferred" asks for a stored passkey only when the key reported that it can hold one; on
    // another key the demand could make the whole registration fail. A required one is requested
    // regardless, and the key may refuse.
    const bool rk = residentRequired || (residentKey == "preferred" && device->residentKeys);
    check(FIDO(fido_cred_set_rk)(cred.get(), rk ? FIDO_OPT_TRUE : FIDO_OPT_OMIT));
    check(FIDO(fido_cred_set_uv)(cred.get(), useUv ? FIDO_OPT_TRUE : FIDO_OPT_OMIT));
    for (const QByteArray &id : excluded)
        check(FIDO(fido_cred_exclude)(cred.get(),
                                      reinterpret_cast<const unsigned char *>(id.constData()),
                                      size_t(id.size())));

    const QString touchMessage = QStringLiteral("Touch your security key to create your passkey.");
    const std::function<int(fido_dev_t *, const char *)> making = [cred](fido_dev_t *dev,
                                                                         const char *pin) {
        return FIDO(fido_dev_make_cred)(dev, cred.get(), pin);
    };
    co_await runWithUser(device, prompt, usePin, making, touchMessage, timeoutMs);

    const QByteArray credentialId =
        bytesOf(FIDO(fido_cred_id_ptr)(cred.get()), FIDO(fido_cred_id_len)(cred.get()));
    // The raw form is the plain authenticator data. The attestation object wraps it in a byte
    // string below, so the CBOR-wrapped form would end up wrapped twice.
    const QByteArray authData = bytesOf(FIDO(fido_cred_authdata_raw_ptr)(cred.get()),
                                        FIDO(fido_cred_authdata_raw_len)(cred.get()));
    const char *format = FIDO(fido_cred_fmt)(cred.get());
    cbor::Value statement = cbor::Value::map();
    const QByteArray rawStatement =
        bytesOf(FIDO(fido_cred_attstmt_ptr)(cred.get()), FIDO(fido_cred_attstmt_len)(cred.get()));
    if (format && !rawStatement.isEmpty()) {
        try {
            statement = cbor::decode(rawStatement);
        } catch (const cbor::DecodeError &) {
            // A null format doubles as the mark for an unusable statement: it selects both the
            // empty map and "none" below, so the two agree.
            format = nullptr;
        }
    }
    if (!format) // an unreadable statement is dropped, as a browser does for attestation "none"
        statement = cbor::Value::map();
    cbor::Value attestation = cbor::Value::map();
    // encode() does not sort, so the members are inserted in canonical order, shorter names first:
    // 3, 7 and 8 letters.
    attestation.insert(cbor::Value::fromText("fmt"),
                       cbor::Value::fromText(format ? format : "none"));
    attestation.insert(cbor::Value::fromText("attStmt"), std::move(statement));
    attestation.insert(cbor::Value::fromText("authData"), cbor::Value::fromBytes(authData));

    Json response = Json::object();
    response["clientDataJSON"] = json::ss(b64url(clientData));
    response["attestationObject"] = json::ss(b64url(cbor::encode(attestation)));
    response["transports"] = Json::array({"usb"});
    Json answer = credentialAnswer(credentialId, std::move(response));
    co_return answer;
}

QCoro::Task<Json> Fido2PasskeyAuthenticator::authenticate(Json options)
{
    auto source = m_source;
    QPointer<AuthenticatorPrompt> prompt = m_prompt;

    const std::string rpId = textOf(options, "rpId");
    const std::string challenge = textOf(options, "challenge");
    fromB64url(json::member(options, "challenge"), "The challenge");
    if (rpId.empty())
        throw PasskeyAuthenticatorException(
            PasskeyKind::other, QStringLiteral("The passkey options name no relying party."));
    const std::vector<QByteArray> allowed = credentialIds(options, "allowCredentials");
    const std::string verification = textOf(options, "userVerification");
    const int timeoutMs = timeoutOf(options);
    const QByteArray clientData = clientDataJson("webauthn.get", challenge, rpId);

    auto opening = [source] { return openFirst(*source); };
    std::shared_ptr<Device> device = co_await onWorker<std::shared_ptr<Device>>(std::move(opening));
    if (!device)
        throw PasskeyAuthenticatorException(PasskeyKind::noCredentialsAvailable, noKeyText);
    // Under "discouraged" neither built-in verification nor the PIN is requested. Otherwise
    // built-in verification wins and the PIN is the fallback: a key with both set up never shows
    // the PIN request.
    const bool wantUv = verification != "discouraged";
    const bool useUv = device->hasUv && wantUv;
    const bool usePin = !useUv && wantUv && device->hasPin;
    if (!useUv && !usePin && verification == "required")
        throw failure(FIDO_ERR_PIN_NOT_SET, false, false);

    std::shared_ptr<fido_assert_t> assertion(FIDO(fido_assert_new)(), [](fido_assert_t *a) {
        FIDO(fido_assert_free)(&a);
    });
    const QByteArray hash = fido2Sha256(clientData);
    check(FIDO(fido_assert_set_clientdata_hash)(
        assertion.get(), reinterpret_cast<const unsigned char *>(hash.constData()),
        size_t(hash.size())));
    check(FIDO(fido_assert_set_rp)(assertion.get(), rpId.c_str()));
    check(FIDO(fido_assert_set_uv)(assertion.get(), useUv ? FIDO_OPT_TRUE : FIDO_OPT_OMIT));
    // An empty list leaves the choice to the key, which then looks for passkeys stored on it.
    for (const QByteArray &id : allowed)
        check(FIDO(fido_assert_allow_cred)(assertion.get(),
                                           reinterpret_cast<const unsigned char *>(id.constData()),
                                           size_t(id.size())));

    const QString touchMessage = QStringLiteral("Touch your security key to sign in.");
    const std::function<int(fido_dev_t *, const char *)> asserting = [assertion](fido_dev_t *dev,
                                                                                 const char *pin) {
        return FIDO(fido_dev_get_assert)(dev, assertion.get(), pin);
    };
    co_await runWithUser(device, prompt, usePin, asserting, touchMessage, timeoutMs);
    if (FIDO(fido_assert_count)(assertion.get()) == 0)
        throw PasskeyAuthenticatorException(PasskeyKind::noCredentialsAvailable);

    // libfido2 hands the authenticator data out as a CBOR byte string.
    QByteArray authData;
    // The wrapper is removed because the relying party expects the bare bytes. A wrong type is
    // thrown as DecodeError so that it takes the same path as broken CBOR. Only the first
    // assertion, index 0, is read, even if the key returned several.
    try {
        const cbor::Value wrapped =
            cbor::decode(bytesOf(FIDO(fido_assert_authdata_ptr)(assertion.get(), 0),
                                 FIDO(fido_assert_authdata_len)(assertion.get(), 0)));
        if (!wrapped.isBytes())
            throw cbor::DecodeError("authenticator data is not a byte string");
        authData = wrapped.string;
    } catch (const cbor::DecodeError &error) {
        throw PasskeyAuthenticatorException(PasskeyKind::other, QString::fromUtf8(error.what()));
    }
    QByteArray credentialId = bytesOf(FIDO(fido_assert_id_ptr)(assertion.get(), 0),
                                      FIDO(fido_assert_id_len)(assertion.get(), 0));
    // An authenticator may leave out the credential when only one was allowed.
    if (credentialId.isEmpty() && allowed.size() == 1)
        credentialId = allowed.front();
    const QByteArray signature = bytesOf(FIDO(fido_assert_sig_ptr)(assertion.get(), 0),
                                         FIDO(fido_assert_sig_len)(assertion.get(), 0));
    const QByteArray userHandle = bytesOf(FIDO(fido_assert_user_id_ptr)(assertion.get(), 0),
                                          FIDO(fido_assert_user_id_len)(assertion.get(), 0));

    Json response = Json::object();
    response["clientDataJSON"] = json::ss(b64url(clientData));
    response["authenticatorData"] = json::ss(b64url(authData));
    response["signature"] = json::ss(b64url(signature));
    // A key may return no user handle, for example for a passkey not stored on it; null says so,
    // where an empty string would look like a handle.
    response["userHandle"] = userHandle.isEmpty() ? Json() : Json(json::ss(b64url(userHandle)));
    Json answer = credentialAnswer(credentialId, std::move(response));
    co_return answer;
}

} // namespace kestrune

#undef FIDO
