/*
 * Drives the shares panel and the form that creates a share. SharesPanelController fetches grants,
 * users and target labels in load() and turns them into rows when the view asks; a completed
 * revoke runs load() again. To create a share, the panel stores a configuration and user id and
 * then requests the sheet; CreateShareController takes them over in setPanel(), loads the targets
 * and submits the chosen combination. The coroutines can outlast a wait during which their object
 * goes away, so they work on local copies and test a ticket or QPointer before touching members
 * again.
 */
#include "modules/settings/shares_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "modules/settings/settings_rules.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QVariantMap>

namespace kestrune {

namespace {

QString scopeIcon(ShareScope scope)
{
    switch (scope) {
    case ShareScope::resource:
        return QStringLiteral("devices_other");
    case ShareScope::provider:
        return QStringLiteral("hub");
    case ShareScope::context:
        return QStringLiteral("layers");
    case ShareScope::dashboard:
        return QStringLiteral("dashboard");
    }
    return {};
}

} // namespace

SharesPanelController::SharesPanelController(QObject *parent)
    : SharesPanelController(settingsBackend(), parent)
{}

SharesPanelController::SharesPanelController(SettingsBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(load()); })
{
    // After the first frame, as the panel appears.
    QPointer<SharesPanelController> self(this);
    // The queued call runs once control is back in the event loop, so by then the object is fully
    // built and its signals can have listeners.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_load.complete();
        },
        Qt::QueuedConnection);
}

SharesPanelController::~SharesPanelController() = default;

// Falls back to the id itself, so a grant whose target has no label still gets a title.
QString SharesPanelController::labelFor(const QString &targetId) const
{
    return m_labels.value(targetId, targetId);
}

QString SharesPanelController::usernameFor(const QString &userId) const
{
    for (const RuntimeUserSummary &user : m_users) {
        if (user.id == userId)
            return user.username;
    }
    return userId;
}

QString SharesPanelController::displayNameFor(const QString &userId) const
{
    for (const RuntimeUserSummary &user : m_users) {
        if (user.id == userId)
            return user.displayName;
    }
    return userId;
}

// Builds the rows anew from m_shares, m_users and m_labels, which load() replaces together. The id
// in each row is what requestRevoke() expects back.
QVariantList SharesPanelController::outgoing() const
{
    QVariantList list;
    for (const ShareGrantModel &grant : m_shares.granted) {
        list << QVariantMap{
            {QStringLiteral("id"), grant.id},
            {QStringLiteral("title"), labelFor(grant.targetId)},
            {QStringLiteral("subtitle"),
             settings::outgoingShareSubtitle(grant, usernameFor(grant.granteeUserId))},
            {QStringLiteral("icon"), scopeIcon(grant.scope)}};
    }
    return list;
}

QVariantList SharesPanelController::incoming() const
{
    QVariantList list;
    for (const ShareGrantModel &grant : m_shares.received) {
        list << QVariantMap{
            {QStringLiteral("id"), grant.id},
            {QStringLiteral("title"), labelFor(grant.targetId)},
            {QStringLiteral("subtitle"),
             settings::incomingShareSubtitle(grant, displayNameFor(grant.ownerUserId),
                                             usernameFor(grant.ownerUserId))}};
    }
    return list;
}

// Fetches into locals and copies them to the members at the end, so the former rows stay in place
// during a load and after a failed one.
QCoro::Task<> SharesPanelController::load()
{
    const PageLoad::Ticket ticket = m_load.begin();
    const SettingsBackend backend = m_backend;
    m_load.setStatus(PageLoad::Status::loading);
    emit changed();
    ShareGrantCollection shares;
    QList<RuntimeUserSummary> users;
    QHash<QString, QString> labels;
    std::optional<QString> error;
    try {
        RuntimeConfig config = co_await backend.shareConfig();
        const std::optional<QString> userId =
            backend.activeUserId ? backend.activeUserId() : std::nullopt;
        // An unconfigured runtime gets one sync for the active user, and the configuration is read
        // again because the sync may have changed it. If it is still unusable, the reason becomes
        // the error text of the load.
        if (!config.isConfigured() && userId) {
            co_await backend.syncIfConfigured(userId);
            config = co_await backend.shareConfig();
        }
        if (!config.isConfigured())
            throw StateError(config.notConfiguredReason());
        // The three reads run together; the load waits for all and fails with the first
        // failure among them.
        auto sharesTask = backend.listShares(config);
        auto usersTask = backend.listUsers(config);
        auto labelsTask = backend.loadTargetLabels(config);
        // Each task is awaited in its own try so that one failure does not skip the waits for the
        // others. "First" goes by await order, not by time: if labels fail early and users fail
        // later, the users error is kept.
        std::exception_ptr first;
        try {
            shares = co_await std::move(sharesTask);
        } catch (...) {
            first = std::current_exception();
        }
        try {
            users = co_await std::move(usersTask);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
        try {
            labels = co_await std::move(labelsTask);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
        if (first)
            std::rethrow_exception(first);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // No member is touched between the first wait and this test, so a load whose ticket no longer
    // holds leaves rows and status alone.
    if (!ticket)
        co_return;
    if (!error) {
        m_shares = shares;
        m_users = users;
        m_labels = labels;
    }
    m_load.finish(ticket, error ? PageLoad::Status::error : PageLoad::Status::data,
                  error.value_or(QString()));
    emit changed();
}

// Takes the grant by value, because a reload during a wait can replace m_shares and the entry the
// caller found in it. Without a usable configuration it ends without a message.
QCoro::Task<> SharesPanelController::revokeNow(ShareGrantModel grant)
{
    QPointer<SharesPanelController> self(this);
    const SettingsBackend backend = m_backend;
    try {
        const RuntimeConfig config = co_await backend.shareConfig();
        if (!config.isConfigured())
            co_return;
        const QString id = grant.id;
        co_await backend.revokeShare(config, id);
        if (self) {
            KestruneMessenger::instance()->showSnackBar(QStringLiteral("Share revoked"), 4000);
            // Fetch failures in load() become its own error status, so they are not reported below
            // as a failed revoke.
            co_await self->load();
        }
    } catch (...) {
        if (self)
            KestruneMessenger::instance()->showSnackBar(QStringLiteral("Failed to revoke share: ") +
                                                        errorText(std::current_exception()));
    }
}

QCoro::Task<> SharesPanelController::openCreateShareNow()
{
    QPointer<SharesPanelController> self(this);
    const SettingsBackend backend = m_backend;
    const RuntimeConfig config = co_await backend.shareConfig();
    if (!self || !config.isConfigured())
        co_return;
    // Both fields must be set before the signal, because setPanel() reads them from this panel to
    // start the form.
    self->m_sheetConfig = config;
    self->m_sheetUserId = backend.signedInUserId ? backend.signedInUserId() : std::nullopt;
    emit self->createSheetRequested();
}

void SharesPanelController::reload()
{
    m_load.reload();
}

// Only asks; the revoke itself starts in confirmRevoke(), called with the same id. An id that is
// not among the granted shares does nothing.
void SharesPanelController::requestRevoke(const QString &grantId)
{
    for (const ShareGrantModel &grant : m_shares.granted) {
        if (grant.id != grantId)
            continue;
        emit revokeConfirmationRequested(
            grantId, QStringLiteral("Remove access to \"") + labelFor(grant.targetId) +
                         QStringLiteral("\" for @") + usernameFor(grant.granteeUserId) +
                         QStringLiteral("?"));
        return;
    }
}

// Looks the grant up again, since the list may have been reloaded while the question was open. If
// the grant has gone, nothing happens.
void SharesPanelController::confirmRevoke(const QString &grantId)
{
    for (const ShareGrantModel &grant : m_shares.granted) {
        if (grant.id == grantId) {
            detach(revokeNow(grant));
            return;
        }
    }
}

void SharesPanelController::openCreateShare()
{
    detach(openCreateShareNow());
}

CreateShareController::CreateShareController(QObject *parent)
    : CreateShareController(settingsBackend(), parent)
{}

CreateShareController::CreateShareController(SettingsBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

CreateShareController::~CreateShareController() = default;

// Starts the form only if the panel has stored a configuration. setup() takes its own copies, so a
// later panel reload does not shift the users behind m_granteeIndex.
void CreateShareController::setPanel(SharesPanelController *panel)
{
    m_panel = panel;
    if (panel && panel->sheetConfig())
        setup(*panel->sheetConfig(), panel->sheetUserId(), panel->users());
    emit changed();
}

void CreateShareController::setup(RuntimeConfig config, std::optional<QString> currentUserId,
                                  QList<RuntimeUserSummary> users)
{
    m_config = std::move(config);
    m_currentUserId = std::move(currentUserId);
    m_users = std::move(users);
    // Set before loadTargets() starts, so canSubmit() refuses until the targets are in.
    m_loadingTargets = true;
    m_submitting = false;
    m_error.reset();
    m_targets.clear();
    m_granteeIndex = -1;
    m_targetIndex = -1;
    m_permission = SharePermission::read;
    emit changed();
    detach(loadTargets());
}

// granteeLabels() and submitNow() both use this list, so a chosen index means the same user in
// both. An index must not be applied to m_users, which is neither filtered nor sorted here.
QList<RuntimeUserSummary> CreateShareController::granteeOptions() const
{
    return settings::granteeOptions(m_users, m_currentUserId);
}

QStringList CreateShareController::granteeLabels() const
{
    QStringList labels;
    for (const RuntimeUserSummary &user : granteeOptions())
        labels << user.displayName + QStringLiteral(" (@") + user.username + QLatin1Char(')');
    return labels;
}

QStringList CreateShareController::targetLabels() const
{
    QStringList labels;
    for (const ShareTargetOption &target : m_targets)
        labels << settings::scopeLabel(target.scope) + QStringLiteral(": ") + target.label;
    return labels;
}

// The index is not range-checked here; submitNow() does that. While a submit is running the choice
// stays fixed.
void CreateShareController::setGranteeIndex(int index)
{
    if (m_submitting || index == m_granteeIndex)
        return;
    m_granteeIndex = index;
    emit changed();
}

void CreateShareController::setTargetIndex(int index)
{
    if (m_submitting || index == m_targetIndex)
        return;
    m_targetIndex = index;
    emit changed();
}

void CreateShareController::setPermissionIndex(int index)
{
    if (m_submitting || index < 0 || index > 2)
        return;
    // The cast goes by position, so the choices in the view must follow the order of the
    // SharePermission enumerators.
    m_permission = SharePermission(index);
    emit changed();
}

// Does not ask whether a user and target are chosen: submitNow() checks that and answers with a
// message.
bool CreateShareController::canSubmit() const
{
    return !m_submitting && !m_loadingTargets && !granteeOptions().isEmpty() &&
           !m_targets.isEmpty();
}

QCoro::Task<> CreateShareController::loadTargets()
{
    QPointer<CreateShareController> self(this);
    const SettingsBackend backend = m_backend;
    if (!m_config)
        co_return;
    const RuntimeConfig config = *m_config;
    QList<ShareTargetOption> targets;
    std::optional<QString> error;
    try {
        targets = co_await backend.listShareTargets(config);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // After a failure this is an empty list, so canSubmit() stays false although loading has
    // ended.
    self->m_targets = targets;
    if (error)
        self->m_error = error;
    self->m_loadingTargets = false;
    emit self->changed();
}

QCoro::Task<bool> CreateShareController::submitNow()
{
    QPointer<CreateShareController> self(this);
    const SettingsBackend backend = m_backend;
    const QList<RuntimeUserSummary> options = granteeOptions();
    // These tests protect the at() calls below, which need a valid index. With two options, only 0
    // and 1 pass.
    if (m_granteeIndex < 0 || m_granteeIndex >= options.size() || m_targetIndex < 0 ||
        m_targetIndex >= m_targets.size() || !m_config) {
        m_error = QStringLiteral("Select a user and target");
        emit changed();
        co_return false;
    }
    // Raised before the request, so the setters and submit() ignore input until it is answered.
    m_submitting = true;
    m_error.reset();
    emit changed();
    const RuntimeConfig config = *m_config;
    const QString grantee = options.at(m_granteeIndex).id;
    const SharePermission permission = m_permission;
    const ShareScope scope = m_targets.at(m_targetIndex).scope;
    const QString targetId = m_targets.at(m_targetIndex).id;
    std::optional<QString> error;
    try {
        co_await backend.createShare(config, grantee, permission, scope, targetId);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return false;
    if (error) {
        self->m_error = error;
        self->m_submitting = false;
        emit self->changed();
        co_return false;
    }
    // m_submitting stays true after success, so submit() starts no second request until setup()
    // resets the form.
    emit self->created();
    co_return true;
}

// The test for a running request is made here; submitNow() does not look at m_submitting itself.
void CreateShareController::submit()
{
    if (canSubmit())
        detach(submitNow());
}

} // namespace kestrune
