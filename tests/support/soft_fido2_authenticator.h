#pragma once

#include "core/auth/fido2_passkey_authenticator.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune::test {

/// A FIDO2 security key in software: libfido2 talks to it through its custom I/O functions, in
/// CTAPHID reports, as to a USB key. It speaks CTAP 2.0 (getInfo, makeCredential with packed
/// self-attestation, getAssertion, clientPIN protocol 1) with P-256 keys from OpenSSL.
/// libfido2 calls it on its worker thread; the test drives it from the main thread.
class SoftFido2Authenticator
{
public:
    SoftFido2Authenticator();
    ~SoftFido2Authenticator();

    /// A device source that lists this key while it is present.
    std::shared_ptr<Fido2DeviceSource> source();

    void setPresent(bool present);
    /// A PIN set on the key (empty: none).
    void setPin(const QString &pin);
    /// Built-in user verification (a fingerprint on the key): no PIN is asked.
    void setBuiltInVerification(bool enabled);
    /// When set, a ceremony waits for touch() or a cancel instead of being touched at once.
    void setWaitForTouch(bool wait);
    void touch();
    /// The key is pulled out as soon as the next ceremony reaches it.
    void removeDuringNextCeremony();

    /// A ceremony is waiting for a touch.
    bool isWaitingForTouch() const;
    int pinRetries() const;
    int credentialCount() const;

    // CTAPHID reports, as libfido2's I/O functions pass them.
    int writeReport(const unsigned char *data, size_t length);
    int readReport(unsigned char *data, size_t length, int ms);

private:
    struct Credential;
    struct Keys;

    void handleMessage(quint32 cid, quint8 command, const QByteArray &payload);
    QByteArray handleCbor(const QByteArray &request, bool *ceremony);
    QByteArray makeCredential(const QByteArray &request);
    QByteArray getAssertion(const QByteArray &request);
    QByteArray clientPin(const QByteArray &request);
    QByteArray getInfo() const;
    void queue(quint32 cid, quint8 command, const QByteArray &payload);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_present = true;
    bool m_removed = false;
    bool m_removeNext = false;
    bool m_waitForTouch = false;
    bool m_touched = false;
    bool m_cancelled = false;
    bool m_builtInUv = false;
    QByteArray m_pinHash; // LEFT(SHA-256(PIN), 16)
    int m_pinRetries = 8;
    QByteArray m_pinToken;
    std::unique_ptr<Keys> m_keys;
    std::vector<Credential> m_credentials;
    /// A credential made by the held ceremony: kept only once the key is touched.
    std::vector<Credential> m_pending;
    quint32 m_nextCid = 0x01020304;

    // A message being assembled from reports, and the reports waiting to be read.
    quint32 m_inCid = 0;
    quint8 m_inCommand = 0;
    int m_inLength = 0;
    int m_inSeq = 0;
    QByteArray m_inData;
    std::deque<QByteArray> m_out;
    /// A ceremony's answer, held back until the key is touched or the ceremony cancelled.
    quint32 m_heldCid = 0;
    QByteArray m_held;
    bool m_holding = false;
};

} // namespace kestrune::test
