/*
 * Plays a USB security key inside the test process, so that libfido2 can run real CTAP2 ceremonies
 * without hardware. A device source lists the key under a path that carries its address, and
 * libfido2's I/O callbacks turn that path back into the object. Reports written to it are joined
 * into messages and answered at once, except registrations and assertions, whose answer is held
 * until a touch, a cancel or a removal and is handed over by a later read. Test setters and the
 * I/O callbacks share one mutex and one condition variable. The message handlers run with that
 * mutex already held.
 */
#include "soft_fido2_authenticator.h"

#include "core/auth/cbor_value.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fido.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <chrono>
#include <stdexcept>

namespace kestrune::test {

namespace {

constexpr size_t reportSize = 64;
constexpr quint32 broadcastCid = 0xffffffff;
// CTAPHID commands without the top bit that marks a first report: writeReport strips that bit and
// queue puts it back, so hidCbor travels as 0x90.
enum : quint8 {
    hidPing = 0x01,
    hidInit = 0x06,
    hidCbor = 0x10,
    hidCancel = 0x11,
    hidKeepalive = 0x3b,
    hidError = 0x3f,
};
// CTAP2 status codes, the first byte of every CBOR answer. errInvalidCommand also serves as the
// payload of a CTAPHID error report, where 0x01 has the same meaning.
enum : quint8 {
    ok = 0x00,
    errInvalidCommand = 0x01,
    errInvalidCbor = 0x12,
    errMissingParameter = 0x14,
    errCredentialExcluded = 0x19,
    errUnsupportedAlgorithm = 0x26,
    errKeepaliveCancel = 0x2d,
    errNoCredentials = 0x2e,
    errPinInvalid = 0x31,
    errPinBlocked = 0x32,
    errPinAuthInvalid = 0x33,
    errPinRequired = 0x36,
};
// Must stay 16 bytes, the fixed width of this field in the authenticator data; fromHex skips the
// spaces. getInfo and makeCredential both report it, so that they describe the same model of key.
const QByteArray aaguid = QByteArray::fromHex("6b657374 72756e65 736f6674 6b657930");

using cbor::Value;

struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

Pkey newP256()
{
    Pkey key(EVP_EC_gen("P-256"));
    if (!key)
        throw std::runtime_error("P-256 key generation failed");
    return key;
}

// Reads one affine coordinate as 32 big-endian bytes. OpenSSL allocates the number because `bn`
// starts null, so it is freed here.
QByteArray coordinate(EVP_PKEY *key, const char *name)
{
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    QByteArray out(32, '\0');
    // Pads on the left: a coordinate whose top byte is zero would otherwise give 31 bytes, and
    // COSE and publicFromCose need exactly 32.
    BN_bn2binpad(bn, reinterpret_cast<unsigned char *>(out.data()), 32);
    BN_free(bn);
    return out;
}

/// A COSE_Key map of a P-256 public key with the given algorithm.
Value coseKey(EVP_PKEY *key, int alg)
{
    // Labels in canonical CBOR order: key type 2 (elliptic curve with x and y), algorithm, curve 1
    // (P-256), x, y. The algorithm is -7 (ES256) for a credential and -25 for the PIN key
    // agreement.
    Value map = Value::map();
    map.insert(Value::fromInt(1), Value::fromInt(2));
    map.insert(Value::fromInt(3), Value::fromInt(alg));
    map.insert(Value::fromInt(-1), Value::fromInt(1));
    map.insert(Value::fromInt(-2), Value::fromBytes(coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X)));
    map.insert(Value::fromInt(-3), Value::fromBytes(coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y)));
    return map;
}

// Rebuilds the platform's public key for ecdh. The result is null when a coordinate is missing or
// not 32 bytes long, or when OpenSSL refuses the point, and clientPin turns that into an error
// status.
Pkey publicFromCose(const Value &cose)
{
    const Value *x = cose.find(-2);
    const Value *y = cose.find(-3);
    if (!x || !y || x->string.size() != 32 || y->string.size() != 32)
        return nullptr;
    // An uncompressed point: the marker byte 0x04, then x and y, 65 bytes in all. The builder
    // keeps only a reference to these bytes, so `point` has to live until OSSL_PARAM_BLD_to_param
    // has run.
    const QByteArray point = QByteArray(1, '\x04') + x->string + y->string;
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                     size_t(point.size()));
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) <= 0 ||
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    return Pkey(key);
}

// The raw shared secret, which for this curve is the 32-byte x coordinate of the common point, or
// empty when a step fails. The first derive call only asks for the length. PIN protocol 1 hashes
// the result before using it as a key, which is left to the caller.
QByteArray ecdh(EVP_PKEY *own, EVP_PKEY *peer)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(own, nullptr);
    size_t length = 0;
    QByteArray secret;
    if (EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer) > 0 &&
        EVP_PKEY_derive(ctx, nullptr, &length) > 0) {
        secret.resize(qsizetype(length));
        if (EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char *>(secret.data()), &length) <= 0)
            secret.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return secret;
}

// An ECDSA signature over the SHA-256 of `data`, in DER as WebAuthn expects. The caller passes the
// unhashed data, since the digest is made here.
QByteArray sign(EVP_PKEY *key, const QByteArray &data)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) > 0 &&
        EVP_DigestSign(ctx, nullptr, &length,
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size())) > 0) {
        // The first call gives an upper bound and the second the real length. DER drops leading
        // zeros, so a signature can be a byte or more shorter than the bound and is cut again
        // after signing.
        signature.resize(qsizetype(length));
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

/// AES-256-CBC with a zero IV and no padding, as PIN protocol 1 uses it.
QByteArray aes(const QByteArray &key, const QByteArray &data, bool encrypt)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    QByteArray out(data.size() + 16, '\0');
    int length = 0;
    int final = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                      reinterpret_cast<const unsigned char *>(key.constData()), iv,
                      encrypt ? 1 : 0);
    // Padding is on by default. With it, decrypting the 16-byte PIN hash would fail or lose bytes,
    // and encrypting the 32-byte token would give 48 bytes instead of 32. Without it the input has
    // to be whole 16-byte blocks.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                     reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + length, &final);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(length + final);
    return out;
}

// Fills whole 32-bit words, so `count` has to be a multiple of 4 or the last bytes stay zero. The
// callers ask for 32, which is 8 words.
QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(out.data()), count / 4);
    return out;
}

// Big-endian, as channel ids and signature counters are sent: 0x01020304 gives the bytes 01 02 03
// 04.
QByteArray be32(quint32 n)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (24 - 8 * i)) & 0xff);
    return out;
}

// One status byte, followed by the encoded body if there is one. Errors are the single byte alone.
QByteArray status(quint8 code, const Value *body = nullptr)
{
    QByteArray out(1, char(code));
    if (body)
        out += cbor::encode(*body);
    return out;
}

// The callbacks libfido2 calls in place of its own HID access. The handle is the authenticator
// itself, borrowed and not owned, which is why close has nothing to release.
struct IoFunctions
{
    static void *open(const char *path)
    {
        const QByteArray text(path);
        if (!text.startsWith("soft:"))
            return nullptr;
        bool parsed = false;
        // Reverses SoftSource::devicePaths: the text after "soft:" is the object's address in
        // hexadecimal. The authenticator must therefore outlive every path and open device made
        // from it.
        const auto address = text.mid(5).toULongLong(&parsed, 16);
        return parsed ? reinterpret_cast<void *>(address) : nullptr;
    }
    static void close(void *) {}
    static int read(void *handle, unsigned char *data, size_t length, int ms)
    {
        return static_cast<SoftFido2Authenticator *>(handle)->readReport(data, length, ms);
    }
    static int write(void *handle, const unsigned char *data, size_t length)
    {
        return static_cast<SoftFido2Authenticator *>(handle)->writeReport(data, length);
    }
};

// Offers the key as a device while it is present. Presence is asked again at each listing, so a
// test can plug the key in or out between two calls.
class SoftSource : public Fido2DeviceSource
{
public:
    SoftSource(SoftFido2Authenticator *key, std::function<bool()> present)
        : m_key(key)
        , m_present(std::move(present))
    {}

    QStringList devicePaths() override
    {
        if (!m_present())
            return {};
        return {QStringLiteral("soft:%1").arg(quintptr(m_key), 0, 16)};
    }

    int open(fido_dev_t *device, const QString &path) override
    {
        static const fido_dev_io_t io{IoFunctions::open, IoFunctions::close, IoFunctions::read,
                                      IoFunctions::write};
        // The callbacks have to be in place before the open, or libfido2 would take the "soft:"
        // path for a real device.
        const int set = fido_dev_set_io_functions(device, &io);
        if (set != FIDO_OK)
            return set;
        return fido_dev_open(device, path.toUtf8().constData());
    }

private:
    SoftFido2Authenticator *m_key;
    std::function<bool()> m_present;
};

} // namespace

struct SoftFido2Authenticator::Keys
{
    // Replaced after every PIN attempt, so the platform has to fetch the key agreement again
    // before the next one.
    Pkey agreement = newP256(); // PIN protocol 1 key agreement
};

// One registered credential. `resident` lets an assertion find it without an allow list. `counter`
// is 0 at registration and goes up with each assertion, so the first assertion reports 1.
struct SoftFido2Authenticator::Credential
{
    QByteArray id;
    QByteArray rpIdHash;
    QByteArray userId;
    bool resident = false;
    std::shared_ptr<EVP_PKEY> key;
    quint32 counter = 0;
};

// The PIN token is drawn once and stays the same for the life of the object. It is handed out
// after a correct PIN and keys the pinAuth check in verification().
SoftFido2Authenticator::SoftFido2Authenticator()
    : m_keys(std::make_unique<Keys>())
    , m_pinToken(randomBytes(32))
{}

// Defaulted here, where Keys and Credential are complete types.
SoftFido2Authenticator::~SoftFido2Authenticator() = default;

std::shared_ptr<Fido2DeviceSource> SoftFido2Authenticator::source()
{
    // The returned source keeps a plain pointer to this object, so it must not be used after the
    // authenticator is gone.
    return std::make_shared<SoftSource>(this, [this] {
        const std::lock_guard lock(m_mutex);
        return m_present;
    });
}

void SoftFido2Authenticator::setPresent(bool present)
{
    const std::lock_guard lock(m_mutex);
    m_present = present;
    // Open handles then fail in readReport and writeReport. A read that is already waiting is not
    // woken, but it looks again when its wait ends, after 100 ms at most. Setting the key present
    // again lifts the failure.
    m_removed = !present;
}

void SoftFido2Authenticator::setPin(const QString &pin)
{
    const std::lock_guard lock(m_mutex);
    // Only the first 16 bytes of the PIN's SHA-256 are kept, because that is what the platform
    // sends encrypted. An empty PIN leaves the hash empty, which is how the other methods
    // recognize a key without a PIN.
    m_pinHash = pin.isEmpty() ? QByteArray() : sha256(pin.toUtf8()).left(16);
    m_pinRetries = 8;
}

void SoftFido2Authenticator::setBuiltInVerification(bool enabled)
{
    const std::lock_guard lock(m_mutex);
    m_builtInUv = enabled;
}

void SoftFido2Authenticator::setWaitForTouch(bool wait)
{
    // Read when a ceremony begins to be held, so a change does not affect one that is already
    // waiting.
    const std::lock_guard lock(m_mutex);
    m_waitForTouch = wait;
}

void SoftFido2Authenticator::touch()
{
    const std::lock_guard lock(m_mutex);
    // Counts only for a ceremony that is already held, because handleMessage sets this flag anew
    // for each one. A test should wait for isWaitingForTouch() before it calls this.
    m_touched = true;
    m_changed.notify_all();
}

void SoftFido2Authenticator::removeDuringNextCeremony()
{
    const std::lock_guard lock(m_mutex);
    m_removeNext = true;
}

bool SoftFido2Authenticator::isWaitingForTouch() const
{
    const std::lock_guard lock(m_mutex);
    // Stays true after the touch until a read has collected the answer.
    return m_holding;
}

int SoftFido2Authenticator::pinRetries() const
{
    const std::lock_guard lock(m_mutex);
    return m_pinRetries;
}

int SoftFido2Authenticator::credentialCount() const
{
    const std::lock_guard lock(m_mutex);
    // A new credential counts only once its registration has been touched and the answer
    // collected; until then it is in m_pending.
    return int(m_credentials.size());
}

// Takes one report and, once a message is whole, handles it before returning. A first report has 7
// header bytes and up to 57 of data, a following one 5 and up to 59, so a 100-byte message arrives
// as 57 + 43. The zeros that fill the last report are cut off by the announced length.
int SoftFido2Authenticator::writeReport(const unsigned char *data, size_t length)
{
    const std::lock_guard lock(m_mutex);
    if (m_removed)
        return -1;
    // libfido2 puts the HID report number in front of each report.
    const size_t offset = length == reportSize + 1 ? 1 : 0;
    if (length < offset + 7)
        return -1;
    const QByteArray report(reinterpret_cast<const char *>(data + offset),
                            qsizetype(length - offset));
    const quint32 cid = (quint32(quint8(report[0])) << 24) | (quint32(quint8(report[1])) << 16) |
                        (quint32(quint8(report[2])) << 8) | quint32(quint8(report[3]));
    const auto head = quint8(report[4]);
    if (head & 0x80) {
        m_inCid = cid;
        m_inCommand = head & 0x7f;
        m_inLength = (quint8(report[5]) << 8) | quint8(report[6]);
        m_inSeq = 0;
        m_inData = report.mid(7, std::min<int>(m_inLength, int(report.size()) - 7));
        if (m_inCommand == hidCancel) {
            // A cancel needs no answer; the held ceremony answers with the cancel error.
            m_cancelled = true;
            m_changed.notify_all();
            return int(length);
        }
    } else {
        // A report for another channel or out of sequence is dropped but still reported as
        // written. The sequence number moves on only for the current channel, since the second
        // test is skipped otherwise.
        if (cid != m_inCid || head != m_inSeq++)
            return int(length);
        m_inData +=
            report.mid(5, std::min<int>(m_inLength - int(m_inData.size()), int(report.size()) - 5));
    }
    if (m_inData.size() >= m_inLength)
        handleMessage(m_inCid, m_inCommand, m_inData);
    return int(length);
}

// Hands out one report: its size, 0 when nothing came in time, or -1 once the key is removed.
// Reports already queued go first, and only then is a held ceremony looked at.
int SoftFido2Authenticator::readReport(unsigned char *data, size_t length, int ms)
{
    std::unique_lock lock(m_mutex);
    // Caps each wait at 100 ms, also for a negative "no limit", so that a held ceremony sends
    // keepalives often and a removal is noticed soon.
    const auto wait = std::chrono::milliseconds(ms < 0 || ms > 100 ? 100 : ms);
    if (m_out.empty() && m_holding) {
        m_changed.wait_for(lock, wait, [this] { return m_touched || m_cancelled || m_removed; });
        if (m_removed)
            return -1;
        if (m_cancelled || m_touched) {
            // A cancel wins over a touch that came in the same wait. The credential made for the
            // ceremony is then dropped, so a cancelled registration leaves nothing behind.
            const QByteArray answer = m_cancelled ? status(errKeepaliveCancel) : m_held;
            if (!m_cancelled)
                std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_credentials));
            m_pending.clear();
            m_holding = false;
            m_held.clear();
            m_touched = false;
            m_cancelled = false;
            queue(m_heldCid, hidCbor, answer);
        } else {
            queue(m_heldCid, hidKeepalive, QByteArray(1, '\x02')); // waiting for the user
        }
    }
    if (m_removed)
        return -1;
    if (m_out.empty()) {
        m_changed.wait_for(lock, wait, [this] { return !m_out.empty(); });
        if (m_out.empty())
            return 0;
    }
    const QByteArray report = m_out.front();
    m_out.pop_front();
    const size_t n = std::min(length, size_t(report.size()));
    memcpy(data, report.constData(), n);
    return int(n);
}

// Splits a message into 64-byte reports filled up with zeros: a 100-byte payload becomes one
// report with 57 bytes and a second with sequence 0 and the other 43. The wake-up at the end is
// for a reader waiting on another thread.
void SoftFido2Authenticator::queue(quint32 cid, quint8 command, const QByteArray &payload)
{
    QByteArray first = be32(cid);
    first.append(char(0x80 | command));
    first.append(char(payload.size() >> 8));
    first.append(char(payload.size() & 0xff));
    first += payload.left(int(reportSize) - 7);
    first.resize(reportSize, '\0');
    m_out.push_back(first);
    int seq = 0;
    for (qsizetype at = reportSize - 7; at < payload.size(); at += reportSize - 5) {
        QByteArray next = be32(cid);
        next.append(char(seq++));
        next += payload.mid(at, reportSize - 5);
        next.resize(reportSize, '\0');
        m_out.push_back(next);
    }
    m_changed.notify_all();
}

void SoftFido2Authenticator::handleMessage(quint32 cid, quint8 command, const QByteArray &payload)
{
    switch (command) {
    case hidInit: {
        QByteArray answer = payload.left(8);
        // Echoes the 8-byte nonce, by which the platform knows its own answer. A request on the
        // broadcast channel gets a new channel id, and one on an existing channel keeps its id.
        answer += be32(cid == broadcastCid ? m_nextCid++ : cid);
        answer += QByteArray::fromHex("02010000"); // CTAPHID version 2, device 1.0.0
        answer.append(char(0x04 | 0x08));          // CBOR, no CTAP1 messages
        queue(cid, hidInit, answer);
        return;
    }
    case hidPing:
        queue(cid, hidPing, payload);
        return;
    case hidCbor: {
        bool ceremony = false;
        QByteArray answer;
        try {
            answer = handleCbor(payload, &ceremony);
        } catch (const cbor::DecodeError &) {
            answer = status(errInvalidCbor);
        }
        // The key vanishes in mid-ceremony: no answer is queued, the prepared credential is
        // discarded, and the next read or write fails. Other commands before the ceremony, such as
        // getInfo or the PIN exchange, leave the request armed.
        if (ceremony && m_removeNext) {
            m_pending.clear();
            m_removeNext = false;
            m_removed = true;
            m_present = false;
            m_changed.notify_all();
            return;
        }
        if (ceremony) {
            m_holding = true;
            m_heldCid = cid;
            m_held = answer;
            // Without waiting the ceremony counts as touched at once and the next read delivers
            // it. Resetting both flags here keeps an earlier touch or cancel from deciding this
            // ceremony.
            m_touched = !m_waitForTouch;
            m_cancelled = false;
            return;
        }
        queue(cid, hidCbor, answer);
        return;
    }
    default:
        queue(cid, hidError, QByteArray(1, char(errInvalidCommand)));
    }
}

// Splits the command byte from its CBOR body. `ceremony` is set before the handler runs, so an
// error status, or a body that fails to decode, is also held for a touch.
QByteArray SoftFido2Authenticator::handleCbor(const QByteArray &request, bool *ceremony)
{
    if (request.isEmpty())
        return status(errInvalidCommand);
    const auto command = quint8(request[0]);
    const QByteArray body = request.mid(1);
    switch (command) {
    case 0x01:
        *ceremony = true;
        return makeCredential(body);
    case 0x02:
        *ceremony = true;
        return getAssertion(body);
    case 0x04:
        return getInfo();
    case 0x06:
        return clientPin(body);
    default:
        return status(errInvalidCommand);
    }
}

QByteArray SoftFido2Authenticator::getInfo() const
{
    // libfido2 wants canonical CBOR: shorter keys first.
    Value options = Value::map();
    options.insert(Value::fromText("rk"), Value::fromBool(true));
    options.insert(Value::fromText("up"), Value::fromBool(true));
    if (m_builtInUv)
        options.insert(Value::fromText("uv"), Value::fromBool(true));
    options.insert(Value::fromText("plat"), Value::fromBool(false));
    // False means that PINs are supported but none is set; leaving the option out would mean no
    // support. That is the case for "uv" above, which appears only with built-in verification.
    options.insert(Value::fromText("clientPin"), Value::fromBool(!m_pinHash.isEmpty()));
    Value info = Value::map();
    info.insert(Value::fromInt(1), Value::array({Value::fromText("FIDO_2_0")}));
    info.insert(Value::fromInt(3), Value::fromBytes(aaguid));
    info.insert(Value::fromInt(4), std::move(options));
    info.insert(Value::fromInt(5), Value::fromInt(1200));
    info.insert(Value::fromInt(6), Value::array({Value::fromInt(1)}));
    return status(ok, &info);
}

QByteArray SoftFido2Authenticator::clientPin(const QByteArray &request)
{
    const Value map = cbor::decode(request);
    const Value *sub = map.find(2);
    if (!sub)
        return status(errMissingParameter);
    Value reply = Value::map();
    switch (sub->integer) {
    case 0x01: // getRetries
        reply.insert(Value::fromInt(3), Value::fromInt(m_pinRetries));
        return status(ok, &reply);
    case 0x02: // getKeyAgreement
        reply.insert(Value::fromInt(1), coseKey(m_keys->agreement.get(), -25));
        return status(ok, &reply);
    case 0x05: { // getPinToken
        if (m_pinHash.isEmpty())
            return status(errPinRequired);
        // Checked before the PIN is looked at, so a blocked key refuses the correct one too. Only
        // setPin unblocks it.
        if (m_pinRetries <= 0)
            return status(errPinBlocked);
        const Value *platformKey = map.find(3);
        const Value *pinHashEnc = map.find(6);
        if (!platformKey || !pinHashEnc)
            return status(errMissingParameter);
        const Pkey peer = publicFromCose(*platformKey);
        if (!peer)
            return status(errInvalidCbor);
        // Both sides reach the same AES key from the exchanged public keys, so the PIN hash and
        // the token never cross in the clear.
        const QByteArray shared = sha256(ecdh(m_keys->agreement.get(), peer.get()));
        const QByteArray given = aes(shared, pinHashEnc->string, false);
        // Done before the comparison, so a right and a wrong PIN both use up the agreement key.
        // `shared` is already computed and still encrypts the token below.
        m_keys->agreement = newP256();
        if (given != m_pinHash) {
            // From 8 tries, the first wrong PIN leaves 7 and answers errPinInvalid; the eighth in
            // a row leaves 0 and answers errPinBlocked. A correct PIN before that restores all 8.
            --m_pinRetries;
            return status(m_pinRetries <= 0 ? errPinBlocked : errPinInvalid);
        }
        m_pinRetries = 8;
        reply.insert(Value::fromInt(2), Value::fromBytes(aes(shared, m_pinToken, true)));
        return status(ok, &reply);
    }
    default:
        return status(errInvalidCommand);
    }
}

namespace {

/// Whether a request proves user verification: a valid pinAuth over the client data hash, or
/// the "uv" option on a key with built-in verification. A bad proof is an error status.
quint8 verification(const Value &request, int pinAuthKey, const QByteArray &clientDataHash,
                    const QByteArray &pinToken, bool pinSet, bool builtInUv, bool *verified)
{
    *verified = false;
    // The two requests number their fields differently: makeCredential has pinAuth at 8 and
    // options at 7, getAssertion has them at 6 and 5. The pinAuth key thus also tells which
    // request this is.
    const Value *options = request.find(pinAuthKey == 8 ? 7 : 5);
    const Value *uv = options ? options->find(std::string("uv")) : nullptr;
    if (uv && uv->boolean && builtInUv) {
        *verified = true;
        return ok;
    }
    if (const Value *pinAuth = request.find(pinAuthKey)) {
        const QByteArray expected =
            QMessageAuthenticationCode::hash(clientDataHash, pinToken, QCryptographicHash::Sha256)
                .left(16);
        if (pinAuth->string != expected)
            return errPinAuthInvalid;
        *verified = true;
        return ok;
    }
    // No proof was given. With a PIN set, a registration is refused, while an assertion goes on
    // and is only marked as unverified.
    return pinSet && pinAuthKey == 8 ? errPinRequired : ok;
}

} // namespace

// Builds a credential and its attestation but only puts it in m_pending; readReport enrolls it
// after the touch. The checks run in order: required fields, algorithm, user verification, then
// the exclude list.
QByteArray SoftFido2Authenticator::makeCredential(const QByteArray &request)
{
    const Value map = cbor::decode(request);
    const Value *hash = map.find(1);
    const Value *rp = map.find(2);
    const Value *user = map.find(3);
    const Value *params = map.find(4);
    if (!hash || !rp || !user || !params)
        return status(errMissingParameter);
    // The platform may offer several algorithms. One -7 (ES256) among them is enough, as this key
    // makes nothing else.
    bool es256 = false;
    for (const Value &param : params->items) {
        const Value *alg = param.find(std::string("alg"));
        es256 = es256 || (alg && alg->integer == -7);
    }
    if (!es256)
        return status(errUnsupportedAlgorithm);
    bool verified = false;
    const quint8 checked = verification(map, 8, hash->string, m_pinToken, !m_pinHash.isEmpty(),
                                        m_builtInUv, &verified);
    if (checked != ok)
        return status(checked);
    const QByteArray rpIdHash = sha256(rp->find(std::string("id"))->string);
    if (const Value *exclude = map.find(5)) {
        for (const Value &descriptor : exclude->items) {
            const Value *id = descriptor.find(std::string("id"));
            for (const Credential &c : m_credentials) {
                // The relying party has to match as well, so an id registered for another one does
                // not exclude.
                if (id && c.id == id->string && c.rpIdHash == rpIdHash)
                    return status(errCredentialExcluded);
            }
        }
    }
    const Value *options = map.find(7);
    const Value *rk = options ? options->find(std::string("rk")) : nullptr;

    Credential credential;
    credential.id = randomBytes(32);
    credential.rpIdHash = rpIdHash;
    credential.userId =
        user->find(std::string("id")) ? user->find(std::string("id"))->string : QByteArray();
    credential.resident = rk && rk->boolean;
    credential.key = std::shared_ptr<EVP_PKEY>(newP256().release(), EVP_PKEY_free);

    // Fixed layout: 32 bytes of relying party hash, 1 of flags, 4 of counter, 16 of aaguid, 2 of
    // id length, the id, then the public key. The flags are 0x41 (present, credential data
    // included), or 0x45 when the user was verified.
    QByteArray authData = rpIdHash;
    authData.append(char(0x01 | (verified ? 0x04 : 0) | 0x40));
    authData += be32(credential.counter);
    authData += aaguid;
    authData.append(char(credential.id.size() >> 8));
    authData.append(char(credential.id.size() & 0xff));
    authData += credential.id;
    authData += cbor::encode(coseKey(credential.key.get(), -7));

    // Self attestation in the "packed" format: the new key signs its own authenticator data and
    // the client data hash, and no certificate is included.
    Value statement = Value::map();
    statement.insert(Value::fromText("alg"), Value::fromInt(-7));
    statement.insert(Value::fromText("sig"),
                     Value::fromBytes(sign(credential.key.get(), authData + hash->string)));
    Value reply = Value::map();
    reply.insert(Value::fromInt(1), Value::fromText("packed"));
    reply.insert(Value::fromInt(2), Value::fromBytes(authData));
    reply.insert(Value::fromInt(3), std::move(statement));
    m_pending.push_back(std::move(credential));
    return status(ok, &reply);
}

// Signs with the first matching credential in the order of registration, even when several match,
// and does not report how many there were.
QByteArray SoftFido2Authenticator::getAssertion(const QByteArray &request)
{
    const Value map = cbor::decode(request);
    const Value *rpId = map.find(1);
    const Value *hash = map.find(2);
    if (!rpId || !hash)
        return status(errMissingParameter);
    bool verified = false;
    const quint8 checked = verification(map, 6, hash->string, m_pinToken, !m_pinHash.isEmpty(),
                                        m_builtInUv, &verified);
    if (checked != ok)
        return status(checked);
    const QByteArray rpIdHash = sha256(rpId->string);
    Credential *chosen = nullptr;
    const Value *allow = map.find(3);
    for (Credential &c : m_credentials) {
        if (c.rpIdHash != rpIdHash)
            continue;
        // Without an allow list, or with an empty one, only resident credentials qualify. With a
        // list, the id has to be in it, and being resident no longer matters.
        bool listed = !allow || allow->items.empty() ? c.resident : false;
        for (const Value &descriptor : allow ? allow->items : std::vector<Value>()) {
            const Value *id = descriptor.find(std::string("id"));
            listed = listed || (id && id->string == c.id);
        }
        if (listed) {
            chosen = &c;
            break;
        }
    }
    if (!chosen)
        return status(errNoCredentials);
    // Raised before the authenticator data is built, because the counter is part of what gets
    // signed.
    ++chosen->counter;
    QByteArray authData = rpIdHash;
    authData.append(char(0x01 | (verified ? 0x04 : 0)));
    authData += be32(chosen->counter);

    Value descriptor = Value::map();
    descriptor.insert(Value::fromText("id"), Value::fromBytes(chosen->id));
    descriptor.insert(Value::fromText("type"), Value::fromText("public-key"));
    Value reply = Value::map();
    reply.insert(Value::fromInt(1), std::move(descriptor));
    reply.insert(Value::fromInt(2), Value::fromBytes(authData));
    reply.insert(Value::fromInt(3),
                 Value::fromBytes(sign(chosen->key.get(), authData + hash->string)));
    // The platform sent no user handle, so a resident credential returns the one stored at
    // registration to tell whose account it is.
    if (chosen->resident) {
        Value user = Value::map();
        user.insert(Value::fromText("id"), Value::fromBytes(chosen->userId));
        reply.insert(Value::fromInt(4), std::move(user));
    }
    return status(ok, &reply);
}

} // namespace kestrune::test
