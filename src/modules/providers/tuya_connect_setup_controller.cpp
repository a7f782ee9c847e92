/*
 * Drives linking a Tuya account, either by a QR sign-in with a user code or by Open API
 * credentials, and turns the link status, current step and last error into banner and button text.
 * The QR path requests a session, polls it on a timer and keeps a coroutine waiting on qrClosed,
 * while the poll answers decide how the wait ends. Both paths finish in a stream check that
 * reports success or asks for another sign-in. Coroutines hold the controller through a QPointer
 * and must test it after a suspension, since the view can vanish meanwhile. The step has to change
 * before the modal closes, because the waiting coroutine reads it on waking.
 */
#include "modules/providers/tuya_connect_setup_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "modules/providers/provider_service.h"
#include "modules/providers/providers_backend.h"
#include "shared/widgets/kestrune_messenger.h"
#include "shared/widgets/qr_scan_modal_handle.h"

#include <QCoroSignal>
#include <QQuickItem>
#include <QTimer>

namespace kestrune {

namespace {

// Connecting enables the bundled plugin under this key and disconnecting unloads it, so both paths
// have to use the same value.
const QString tuyaType = QStringLiteral("tuya.smart");

// Text of only whitespace counts as absent, so a status message of "  " gives way to the default
// wording.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

const QString TuyaConnectSetupController::qrInstruction = QStringLiteral(
    "Scan this QR code with Smart Life or Tuya Smart (+ \u2192 Scan), then confirm login.");

QString tuyaMethodLabel(const std::optional<TuyaAuthStatus> &status)
{
    if (!status)
        return {};
    return status->usesOpenApi() ? QStringLiteral("Open API") : QStringLiteral("Smart Life");
}

// The order of the tests is the priority: work in progress hides the QR wait, which hides the
// stream warning, which hides plain success. Whatever is left is either an untouched setup or a
// failure.
TuyaConnectionBanner tuyaConnectionBanner(const std::optional<TuyaAuthStatus> &status,
                                          TuyaConnectStep step, const QString &error)
{
    const QString state = status ? status->providerState : QString();
    const QString label = tuyaMethodLabel(status);
    const bool hasError = !error.trimmed().isEmpty();
    // Either source is enough: the local step covers the time before a status has been read, and
    // the provider state covers a discovery this controller did not start. Without a status the
    // label is empty, hence the separate wording.
    if (step == TuyaConnectStep::connecting || state == QLatin1String("connecting"))
        return {QStringLiteral("sync"), QStringLiteral("tertiary"),
                QStringLiteral("Discovering devices\u2026"),
                status ? QStringLiteral("Syncing via ") + label
                       : QStringLiteral("Syncing resources from your Tuya account")};
    if (step == TuyaConnectStep::qr)
        return {QStringLiteral("qr_code_2"), QStringLiteral("tertiary"),
                QStringLiteral("Waiting for QR scan"),
                QStringLiteral("Confirm the login in Smart Life or Tuya Smart")};
    if (status && status->connected && status->streamAuthOk == false)
        return {QStringLiteral("warning"), QStringLiteral("warning"),
                QStringLiteral("Connected \u2014 camera streams need re-auth"),
                blank(status->streamAuthMessage)
                    ? QStringLiteral("Device sync works; scan the QR code again for live video.")
                    : *status->streamAuthMessage};
    if (status && status->connected)
        return {QStringLiteral("check_circle"), QStringLiteral("connected"),
                QStringLiteral("Connected"),
                QStringLiteral("Authenticated via ") + label + QStringLiteral(" \u00b7 status: ") +
                    state};
    // A missing status counts as not configured, so the last message below, which uses the label
    // and state, is reached only with a status present.
    const bool notConfigured = !status || !status->configured;
    // The neutral banner needs the absence of any failure sign. For example, an unconfigured
    // status in state "error" with no local error skips this and yields "Connection error" with
    // "Check your credentials and try again."
    if (!hasError && state != QLatin1String("error") && state != QLatin1String("degraded") &&
        notConfigured)
        return {QStringLiteral("link_off"), QStringLiteral("outline"),
                QStringLiteral("Not connected"),
                QStringLiteral("Connect with Smart Life QR login or Tuya Open API credentials")};
    QString title;
    if (state == QLatin1String("error"))
        title = QStringLiteral("Connection error");
    else if (state == QLatin1String("degraded"))
        title = QStringLiteral("Connection degraded");
    else if (state == QLatin1String("disconnected"))
        title = QStringLiteral("Disconnected");
    else
        title = hasError ? QStringLiteral("Connection failed") : QStringLiteral("Not connected");
    // A local error outranks the saved-credentials text. A configured Smart Life link in state
    // "disconnected" with no error reads "Credentials are saved, but the provider is not connected
    // (Smart Life) · disconnected."
    QString message;
    if (hasError)
        message = QStringLiteral("Fix the error below, then reconnect.");
    else if (notConfigured)
        message = QStringLiteral("Check your credentials and try again.");
    else
        message = QStringLiteral("Credentials are saved, but the provider is not connected (") +
                  label + QStringLiteral(") \u00b7 ") + state + QLatin1Char('.');
    return {QStringLiteral("error_outline"), QStringLiteral("error"), title, message};
}

TuyaConnectSetupController::TuyaConnectSetupController(QObject *parent)
    : TuyaConnectSetupController(providersContainer(), true, parent)
{}

// The backend's default address is kept apart from the editable field, so connectOpenApi can fall
// back to it when the field has been cleared.
TuyaConnectSetupController::TuyaConnectSetupController(Container &container, bool start,
                                                       QObject *parent)
    : ProviderSetupController(container, parent)
    , m_service(std::make_shared<TuyaAuthService>())
    , m_defaultBaseUrl(providersBackend().tuyaDefaultOpenApiBaseUrl)
{
    m_baseUrl = m_defaultBaseUrl;
    // The primary label depends on busy and the banner on the error, yet their properties notify
    // only through stateChanged. Without forwarding these two signals, QML bindings would keep
    // showing old text.
    connect(this, &ProviderSetupController::busyChanged, this,
            &TuyaConnectSetupController::stateChanged);
    connect(this, &ProviderSetupController::errorChanged, this,
            &TuyaConnectSetupController::stateChanged);
    // The parameter hides the inherited method of the same name, so the call needs `this->`.
    if (start)
        detach(this->start());
}

TuyaConnectSetupController::~TuyaConnectSetupController()
{
    // The modal does not outlive its view, and a sign-in waiting on it ends.
    stopPolling();
    if (m_qrHandle)
        m_qrHandle->dismiss();
    // Reached while still open when there was no handle, or when dismissing it did not already run
    // onQrClosed. The flag is cleared before the signal, so a nested close finds nothing left to
    // do.
    if (m_qrOpen) {
        m_qrOpen = false;
        Q_EMIT qrClosed();
    }
}

QString TuyaConnectSetupController::stepName() const
{
    switch (m_step) {
    case TuyaConnectStep::qr:
        return QStringLiteral("qr");
    case TuyaConnectStep::connecting:
        return QStringLiteral("connecting");
    case TuyaConnectStep::connected:
        return QStringLiteral("connected");
    case TuyaConnectStep::idle:
        break;
    }
    return QStringLiteral("idle");
}

// The step is tested as well as the status, so a step of connected is enough to offer "Reconnect"
// whatever the status holds.
bool TuyaConnectSetupController::configuredLooking() const
{
    return (m_status && (m_status->configured || m_status->connected)) ||
           m_step == TuyaConnectStep::connected;
}

bool TuyaConnectSetupController::streamReauthNeeded() const
{
    // Unlike the banner, this ignores the step: it can be true while the banner shows the QR wait
    // of the repeat sign-in.
    return m_status && m_status->connected && m_status->streamAuthOk == false;
}

QString TuyaConnectSetupController::streamReauthText() const
{
    if (m_status && !blank(m_status->streamAuthMessage))
        return *m_status->streamAuthMessage;
    return QStringLiteral("Device sync works, but live camera view is not authorized. Scan the "
                          "QR code again with Smart Life or Tuya Smart.");
}

QString TuyaConnectSetupController::primaryLabel() const
{
    if (busy())
        return QStringLiteral("Working\u2026");
    return configuredLooking() ? QStringLiteral("Reconnect") : QStringLiteral("Connect");
}

QString TuyaConnectSetupController::primaryIcon() const
{
    return configuredLooking() ? QStringLiteral("refresh") : QStringLiteral("link");
}

QString TuyaConnectSetupController::intro() const
{
    if (m_openApi)
        return QStringLiteral(
            "Enter credentials from your Tuya IoT Platform cloud project. Link "
            "your Smart Life account to the project and use the linked user UID.");
    return QStringLiteral("Find your User Code in Smart Life or Tuya Smart under Me \u2192 "
                          "Settings \u2192 Account and Security.");
}

// Setting an equal value returns early, which keeps a two-way QML binding from looping and from
// counting as an edit. Code that fills fields from a status assigns the members directly, so that
// it does not pass through markEdited.
#define KESTRUNE_TEXT_SETTER(setter, member)                                                       \
    void TuyaConnectSetupController::setter(const QString &v)                                      \
    {                                                                                              \
        if (v == member)                                                                           \
            return;                                                                                \
        markEdited();                                                                              \
        member = v;                                                                                \
        Q_EMIT fieldsChanged();                                                                    \
    }
KESTRUNE_TEXT_SETTER(setUserCode, m_userCode)
KESTRUNE_TEXT_SETTER(setAccessKey, m_accessKey)
KESTRUNE_TEXT_SETTER(setSecretKey, m_secretKey)
KESTRUNE_TEXT_SETTER(setUid, m_uid)
KESTRUNE_TEXT_SETTER(setBaseUrl, m_baseUrl)
#undef KESTRUNE_TEXT_SETTER

void TuyaConnectSetupController::setContext(QQuickItem *item)
{
    if (item == m_context)
        return;
    // The item is held weakly and is read when a modal opens, so a change here does not move a
    // modal that is already showing.
    m_context = item;
    Q_EMIT contextChanged();
}

void TuyaConnectSetupController::setStep(TuyaConnectStep step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stateChanged();
}

// The container's status entry is separate from m_status, so each change of the link has to
// invalidate it as well as refresh the local copy.
void TuyaConnectSetupController::invalidateTuyaStatus()
{
    m_container.invalidate(tuyaAuthStatusProvider);
}

QCoro::Task<> TuyaConnectSetupController::refreshStatus()
{
    QCoro::Task<TuyaAuthStatus> read = m_service->getStatus(m_config);
    // The step is recomputed from the status and replaces whatever was there, including qr and
    // connecting. The stored-secret flag is updated on each read, but the form fields only when
    // fillForm allows it, and neither key is filled in. Empty or missing values leave the field as
    // it was.
    const auto apply = [this](const TuyaAuthStatus &status, bool fillForm) {
        m_status = status;
        m_step = status.connected ? TuyaConnectStep::connected : TuyaConnectStep::idle;
        m_secretStored = status.secretKeyConfigured;
        if (fillForm) {
            m_openApi = status.usesOpenApi();
            if (status.userCode)
                m_userCode = *status.userCode;
            if (status.uid)
                m_uid = *status.uid;
            if (status.baseUrl && !status.baseUrl->isEmpty())
                m_baseUrl = *status.baseUrl;
        }
        Q_EMIT fieldsChanged();
        Q_EMIT stateChanged();
    };
    co_await readStatus(std::move(read), apply);
}

// Runs the sign-in up to the end of the modal. What follows a successful scan belongs to pollOnce,
// so this coroutine only has to clean up after a cancel.
QCoro::Task<> TuyaConnectSetupController::startConnect()
{
    const QString code = m_userCode.trimmed();
    if (code.isEmpty()) {
        setError(QStringLiteral("Enter your User Code from the Smart Life app"));
        co_return;
    }
    // The body works on copies and a weak pointer because the controller may be destroyed during
    // an await. The lambda itself stays in this coroutine's frame until guarded finishes, which
    // its captures depend on.
    QPointer<TuyaConnectSetupController> self(this);
    Container *container = &m_container;
    auto service = m_service;
    const RuntimeConfig config = m_config;
    const std::function<QCoro::Task<>()> body = [=]() -> QCoro::Task<> {
        co_await ProviderService::ensureBundledPluginEnabled(*container, tuyaType);
        const TuyaQrSession login = co_await service->requestQrCode(config, code);
        if (!self)
            co_return;
        self->setStep(TuyaConnectStep::qr);
        // Waiting for the operator does not count as work, so primaryClicked and disconnectClicked
        // are not turned away while the QR code is up.
        self->setBusy(false);
        self->startPolling(login.sessionId);
        self->openQr(login.qrPayload);
        // If the modal has already closed, qrClosed has been emitted and waiting for it now would
        // miss it.
        if (self->m_qrOpen)
            co_await qCoro(self.data(), &TuyaConnectSetupController::qrClosed);
        // A step other than qr means that a poll answer or a change of method has taken over, and
        // that code owns the step and any further polling.
        if (!self || self->m_step != TuyaConnectStep::qr)
            co_return;
        // Cancelled by the operator (the poll moves the step before it closes the modal).
        self->stopPolling();
        // Cancelling a repeat sign-in on a linked account returns to connected rather than idle,
        // since the old status still stands.
        self->setStep(self->statusConnected() ? TuyaConnectStep::connected : TuyaConnectStep::idle);
    };
    co_await guarded(body);
}

void TuyaConnectSetupController::startPolling(const QString &sessionId)
{
    // Ending an earlier wait first gives the new one its own number. If wait 0 is still active, it
    // is bumped to 1 here, and late answers carrying 0 are then ignored.
    stopPolling();
    m_waitActive = true;
    const quint64 wait = m_wait;
    // A child, so that a test can see the polling has stopped.
    m_pollTimer = std::make_unique<QTimer>(this);
    m_pollTimer->setObjectName(QStringLiteral("pollTimer"));
    m_pollTimer->setInterval(pollIntervalMs);
    QPointer<TuyaConnectSetupController> self(this);
    QObject::connect(m_pollTimer.get(), &QTimer::timeout, this,
                     [self, wait, sessionId] { detach(pollOnce(self, wait, sessionId)); });
    m_pollTimer->start();
}

void TuyaConnectSetupController::stopPolling()
{
    // Only an active wait is counted, so repeated calls are harmless and leave the number alone.
    if (m_waitActive)
        ++m_wait;
    m_waitActive = false;
    m_pollTimer.reset();
}

// Asks once whether the login is confirmed. The timer does not wait for earlier answers, so
// several calls may overlap, and each must check that its wait is still current before touching
// state. The caller passes a live controller, as it is read before the first await.
QCoro::Task<> TuyaConnectSetupController::pollOnce(QPointer<TuyaConnectSetupController> self,
                                                   quint64 wait, QString sessionId)
{
    // True only while the controller lives and the wait that sent this request is still running.
    // The first answer to end the wait makes this false for the others.
    auto current = [&self, wait] { return self && self->m_waitActive && self->m_wait == wait; };
    auto service = self->m_service;
    const RuntimeConfig config = self->m_config;
    TuyaLoginPollResult answer;
    try {
        answer = co_await service->pollLogin(config, sessionId);
    } catch (const RuntimeApiException &e) {
        if (!current())
            co_return;
        // The step moves before the modal closes: the sign-in waiting on the modal reads it
        // to tell this from the operator's Cancel.
        self->stopPolling();
        self->setStep(TuyaConnectStep::idle);
        self->setError(e.message());
        self->dismissQr();
        co_return;
    } catch (...) {
        // One failed poll: the next tick asks again.
        co_return;
    }
    if (!current())
        co_return;
    if (!answer.success) {
        // Discovery means the code has been scanned, so the modal can go, but polling continues
        // until success. The step test makes this happen once; later discovering answers change
        // nothing.
        if (answer.isDiscovering() && self->m_step != TuyaConnectStep::connecting) {
            self->setStep(TuyaConnectStep::connecting);
            self->dismissQr();
        }
        co_return;
    }
    // Stopping first makes overlapping answers stale, so the synchronisation below runs once per
    // sign-in.
    self->stopPolling();
    self->setStep(TuyaConnectStep::connecting);
    self->dismissQr();
    Container *container = &self->m_container;
    co_await syncConnection(container, config);
    if (!self)
        co_return;
    // This also ends the connecting step, because the refreshed status sets it to connected or
    // idle.
    co_await self->refreshStatus();
    if (!self)
        co_return;
    self->invalidateTuyaStatus();
    co_await streamCheck(self, false);
}

// Callers must test the pointer first, as it is read here before any await. A failure of the check
// itself is reported in a snack bar and does not undo the link.
QCoro::Task<> TuyaConnectSetupController::streamCheck(QPointer<TuyaConnectSetupController> self,
                                                      bool showOpenApiSuccess)
{
    auto service = self->m_service;
    const RuntimeConfig config = self->m_config;
    try {
        const TuyaStreamHealth health = co_await service->checkStreamHealth(config);
        if (!self)
            co_return;
        // Read again after the check, so that the banner and streamReauthNeeded reflect what the
        // service reports from then on.
        co_await self->refreshStatus();
        if (!self)
            co_return;
        self->invalidateTuyaStatus();
        // A skipped check counts as success.
        if (health.ok || health.skipped) {
            KestruneMessenger::instance()->showSnackBar(
                showOpenApiSuccess ? QStringLiteral("Tuya Open API connected")
                                   : QStringLiteral("Tuya account connected"),
                4000);
            co_return;
        }
        const QString message = health.message.value_or(QString()).trimmed();
        Q_EMIT self->streamReauthRequested(
            message.isEmpty()
                ? QStringLiteral("Tuya connected for device sync, but camera stream "
                                 "authorization failed. Scan the QR code again with Smart Life "
                                 "or Tuya Smart.")
                : message);
    } catch (...) {
        if (self)
            KestruneMessenger::instance()->showSnackBar(
                QStringLiteral("Connected, but stream check failed: ") +
                errorText(std::current_exception()));
    }
}

// Validates the trimmed fields before anything is sent and stops at the first one missing, so the
// operator sees one error at a time.
QCoro::Task<> TuyaConnectSetupController::connectOpenApi()
{
    TuyaOpenApiCredentials credentials{m_accessKey.trimmed(), m_secretKey.trimmed(),
                                       m_uid.trimmed(), m_baseUrl.trimmed()};
    if (credentials.accessKey.isEmpty()) {
        setError(QStringLiteral("Access key is required"));
        co_return;
    }
    // An empty secret is accepted when the status says one is stored, and it is then passed on
    // empty.
    if (credentials.secretKey.isEmpty() && !m_secretStored) {
        setError(QStringLiteral("Secret key is required"));
        co_return;
    }
    if (credentials.uid.isEmpty()) {
        setError(QStringLiteral("UID is required"));
        co_return;
    }
    if (credentials.baseUrl.isEmpty())
        credentials.baseUrl = m_defaultBaseUrl;
    QPointer<TuyaConnectSetupController> self(this);
    Container *container = &m_container;
    auto service = m_service;
    const RuntimeConfig config = m_config;
    // Records whether the done callback ran. The flag is shared because the callback holds its own
    // copy of the pointer, and without it the stream check would also follow a failed attempt.
    auto linked = std::make_shared<bool>(false);
    const std::function<QCoro::Task<>()> change = [=]() -> QCoro::Task<> {
        co_await ProviderService::ensureBundledPluginEnabled(*container, tuyaType);
        co_await service->connectOpenApi(config, credentials);
    };
    const std::function<void()> done = [self, linked] {
        self->invalidateTuyaStatus();
        *linked = true;
    };
    co_await changeConnection(config, change, true, done);
    if (*linked && self)
        co_await streamCheck(self, true);
}

QCoro::Task<> TuyaConnectSetupController::disconnect()
{
    QPointer<TuyaConnectSetupController> self(this);
    Container *container = &m_container;
    auto service = m_service;
    const RuntimeConfig config = m_config;
    // The account is unlinked before its plugin is unloaded. If the unlinking throws, the plugin
    // stays loaded and polling is not stopped here.
    const std::function<QCoro::Task<>()> change = [=]() -> QCoro::Task<> {
        co_await service->disconnect(config);
        co_await ProviderService::unloadBundledPlugin(*container, tuyaType);
        if (self)
            self->stopPolling();
    };
    const std::function<void()> done = [self] {
        self->setStep(TuyaConnectStep::idle);
        self->setSecretKey(QString());
        self->m_secretStored = false;
        // Emitted explicitly because setStep is silent when the step was already idle, and the
        // stored-secret flag changes only after it.
        Q_EMIT self->stateChanged();
    };
    // Unlike the engine and local network views, no synchronisation follows.
    co_await changeConnection(config, change, false, done);
}

// Selects the form without touching an existing link: a connected status or step is kept, while
// any other step falls back to idle. The members are written directly and announced by the one
// signal at the end.
void TuyaConnectSetupController::switchAuthMethod(bool openApi)
{
    stopPolling();
    if (openApi != m_openApi)
        markEdited();
    m_openApi = openApi;
    if (!statusConnected() && m_step != TuyaConnectStep::connected)
        m_step = TuyaConnectStep::idle;
    clearError();
    Q_EMIT stateChanged();
}

// The modal counts as open even when no handle comes back, so the sign-in still waits and cancelQr
// can still end it.
void TuyaConnectSetupController::openQr(const QString &payload)
{
    m_qrPayload = payload;
    m_qrOpen = true;
    m_qrHandle = QrScanModalHandle::show(m_context, payload, qrInstruction);
    if (m_qrHandle)
        QObject::connect(m_qrHandle.data(), &QrScanModalHandle::closed, this,
                         &TuyaConnectSetupController::onQrClosed);
    Q_EMIT qrChanged();
}

// With a handle, the state is cleared when its closed signal reaches onQrClosed; without one there
// is no such signal, so the handler is called directly.
void TuyaConnectSetupController::dismissQr()
{
    if (!m_qrOpen)
        return;
    if (m_qrHandle)
        m_qrHandle->dismiss();
    else
        onQrClosed();
}

void TuyaConnectSetupController::onQrClosed()
{
    if (!m_qrOpen)
        return;
    // State is cleared before the signals, so a coroutine resumed by qrClosed already sees the
    // modal as closed, and a second close returns at the test above.
    m_qrOpen = false;
    m_qrHandle = nullptr;
    Q_EMIT qrChanged();
    Q_EMIT qrClosed();
}

// The step is deliberately left at qr, which is how startConnect recognises a cancel and stops the
// polling.
void TuyaConnectSetupController::cancelQr()
{
    dismissQr();
}

void TuyaConnectSetupController::refresh()
{
    detach(refreshStatus());
}

void TuyaConnectSetupController::primaryClicked()
{
    if (busy())
        return;
    detach(m_openApi ? connectOpenApi() : startConnect());
}

// Follows the selected method, so with Open API chosen it resubmits the credentials; qrSignIn is
// the one that always goes through the QR code.
void TuyaConnectSetupController::reauthenticate()
{
    primaryClicked();
}

// The selected method stays as it is, so the form does not switch. An empty user code still ends
// in an error before any request.
void TuyaConnectSetupController::qrSignIn()
{
    detach(startConnect());
}

void TuyaConnectSetupController::disconnectClicked()
{
    if (busy())
        return;
    detach(disconnect());
}

void TuyaConnectSetupController::useOpenApi()
{
    switchAuthMethod(true);
}

void TuyaConnectSetupController::useQrLogin()
{
    switchAuthMethod(false);
}

} // namespace kestrune
