/*
 * Loads the AI provider settings from secure storage into the panel's fields, writes them back on
 * a save, and lists which backends are available. Loading and saving each run as a static
 * coroutine over a copy of the backend, so neither depends on the panel staying open. A load is
 * guarded by its ticket and a save by a QPointer, tested before results are put into members. Both
 * end by asking the router for availability, after the storage work is done.
 */
#include "modules/assistant/ai_settings_panel_controller.h"

#include "core/ai/ai_provider_router.h"
#include "core/ai/byo_ai_backend.h"
#include "core/ai/ollama_ai_backend.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

AiSettingsPanelController::AiSettingsPanelController(QObject *parent)
    : AiSettingsPanelController(assistantBackend(), parent)
{}

AiSettingsPanelController::AiSettingsPanelController(AssistantBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(load()); })
{
    // Every member exists by the time the body runs, which matters because the callback given to
    // m_load runs load(), and that uses m_backend and m_load itself.
    m_load.complete();
}

AiSettingsPanelController::~AiSettingsPanelController() = default;

QCoro::Task<QVariantList> AiSettingsPanelController::availabilityOf(AssistantBackend backend)
{
    auto router = backend.router();
    const AiAvailability availability = co_await router->availability();
    QVariantList rows;
    for (const auto &entry : availability) {
        rows << QVariantMap{{QStringLiteral("name"), aiBackendKindName(entry.first)},
                            {QStringLiteral("available"), entry.second}};
    }
    co_return rows;
}

QCoro::Task<> AiSettingsPanelController::loadFlow(QPointer<AiSettingsPanelController> self,
                                                  AssistantBackend backend, PageLoad::Ticket ticket)
{
    QString failure;
    QVariantList rows;
    try {
        auto store = backend.secureStorage();
        // The keys, the defaults and the assignments below are matched by position, so a new
        // setting must take the same index in all three and the array size and loop bound must
        // grow with it.
        const QString keys[] = {OllamaAiBackend::baseUrlKey, OllamaAiBackend::modelKey,
                                ByoAiBackend::providerKey,   ByoAiBackend::apiKeyKey,
                                ByoAiBackend::modelKey,      ByoAiBackend::baseUrlKey};
        const QString defaults[] = {OllamaAiBackend::defaultBaseUrl,
                                    OllamaAiBackend::defaultModel,
                                    QStringLiteral("openai"),
                                    QString(),
                                    QString(),
                                    QString()};
        QString values[6];
        // One after another, in the order the panel shows them.
        for (int i = 0; i < 6; ++i) {
            const QString key = keys[i];
            const std::optional<QString> stored = co_await store->read(key);
            // The default stands in only for a key that was never stored. A missing provider gives
            // "openai", while a stored empty string stays empty.
            values[i] = stored.value_or(defaults[i]);
        }
        // The fields are filled only after all six reads succeeded, so a failed read leaves them
        // as they were. The lines below use self without a test of its own, so a ticket that still
        // holds must also mean that the panel exists.
        if (!ticket)
            co_return;
        self->m_ollamaBaseUrl = values[0];
        self->m_ollamaModel = values[1];
        self->m_byoProvider = values[2];
        self->m_byoApiKey = values[3];
        self->m_byoModel = values[4];
        self->m_byoBaseUrl = values[5];
        // Signalled before the availability check, so the form shows its values without waiting
        // for the backends to answer.
        emit self->fieldsChanged();
        rows = co_await availabilityOf(backend);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!ticket)
        co_return;
    // After a failure the rows are empty, so a failed load also clears the availability list.
    self->m_availability = rows;
    self->m_error = failure;
    self->m_load.finish(
        ticket, failure.isEmpty() ? PageLoad::Status::data : PageLoad::Status::error, failure);
    emit self->stateChanged();
}

QCoro::Task<> AiSettingsPanelController::load()
{
    const PageLoad::Ticket ticket = m_load.begin();
    QPointer<AiSettingsPanelController> self(this);
    AssistantBackend backend = m_backend;
    co_await loadFlow(self, backend, ticket);
}

// The values to write are copied from the fields before the first wait, so typing during a save
// does not change what it stores.
QCoro::Task<> AiSettingsPanelController::saveFlow(QPointer<AiSettingsPanelController> self,
                                                  AssistantBackend backend)
{
    self->m_saving = true;
    self->m_status.clear();
    self->m_error.clear();
    emit self->stateChanged();

    // What was typed is stored trimmed; the fields keep showing it as typed.
    QList<std::pair<QString, QString>> writes{
        {OllamaAiBackend::baseUrlKey, self->m_ollamaBaseUrl.trimmed()},
        {OllamaAiBackend::modelKey, self->m_ollamaModel.trimmed()},
        {ByoAiBackend::providerKey, self->m_byoProvider}};
    // A blank key field keeps the stored key.
    if (!self->m_byoApiKey.trimmed().isEmpty())
        writes.append({ByoAiBackend::apiKeyKey, self->m_byoApiKey.trimmed()});
    // Unlike the key, these are written even when blank, which lets the user clear them.
    writes.append({ByoAiBackend::modelKey, self->m_byoModel.trimmed()});
    writes.append({ByoAiBackend::baseUrlKey, self->m_byoBaseUrl.trimmed()});

    QString failure;
    QVariantList rows;
    bool refreshed = false;
    try {
        auto store = backend.secureStorage();
        for (const auto &write : writes) {
            const QString key = write.first;
            const QString value = write.second;
            // The writes are not undone as a group: if the third throws, the first two stay stored
            // and the rest are not attempted. The panel is tested only after the loop, so closing
            // it does not cut a save short.
            co_await store->write(key, value);
        }
        // The router lives in the container, which may have gone with the panel.
        if (!self)
            co_return;
        rows = co_await availabilityOf(backend);
        refreshed = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // A failed save keeps the rows already shown. An error from the availability check also lands
    // here, so the panel then shows that error instead of "Saved" although the values were
    // written.
    if (refreshed)
        self->m_availability = rows;
    self->m_saving = false;
    self->m_error = failure;
    self->m_status = failure.isEmpty() ? QStringLiteral("Saved") : QString();
    emit self->stateChanged();
}

QCoro::Task<> AiSettingsPanelController::save()
{
    QPointer<AiSettingsPanelController> self(this);
    AssistantBackend backend = m_backend;
    co_await saveFlow(self, backend);
}

void AiSettingsPanelController::startSave()
{
    // During a load the fields may not hold the stored values yet, and a save would write what
    // they hold over them.
    if (m_saving || m_load.loading())
        return;
    detach(save());
}

} // namespace kestrune
