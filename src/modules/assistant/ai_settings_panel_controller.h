#pragma once

#include "modules/assistant/assistant_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The assistant settings (the settings page's AI tab): which backends are available, and the
/// device-wide Ollama and cloud settings in secure storage.
class AiSettingsPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString ollamaBaseUrl MEMBER m_ollamaBaseUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString ollamaModel MEMBER m_ollamaModel NOTIFY fieldsChanged)
    /// "openai", "anthropic", "openrouter", or a stored value outside these.
    Q_PROPERTY(QString byoProvider MEMBER m_byoProvider NOTIFY fieldsChanged)
    Q_PROPERTY(QString byoApiKey MEMBER m_byoApiKey NOTIFY fieldsChanged)
    Q_PROPERTY(QString byoModel MEMBER m_byoModel NOTIFY fieldsChanged)
    Q_PROPERTY(QString byoBaseUrl MEMBER m_byoBaseUrl NOTIFY fieldsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    /// "Saved" after a save; empty otherwise.
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    /// A secure-storage failure while loading or saving; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    /// {name, available} per backend, in routing order.
    Q_PROPERTY(QVariantList availability READ availability NOTIFY stateChanged)

public:
    /// Over the backend the application root set; starts loading at once.
    explicit AiSettingsPanelController(QObject *parent = nullptr);
    explicit AiSettingsPanelController(AssistantBackend backend, QObject *parent = nullptr);
    ~AiSettingsPanelController() override;

    bool loading() const { return m_load.loading(); }
    bool saving() const { return m_saving; }
    QString status() const { return m_status; }
    QString error() const { return m_error; }
    QVariantList availability() const { return m_availability; }

    QCoro::Task<> load();
    QCoro::Task<> save();
    Q_INVOKABLE void startSave();

Q_SIGNALS:
    void fieldsChanged();
    void stateChanged();

private:
    static QCoro::Task<> loadFlow(QPointer<AiSettingsPanelController> self,
                                  AssistantBackend backend, PageLoad::Ticket ticket);
    static QCoro::Task<> saveFlow(QPointer<AiSettingsPanelController> self,
                                  AssistantBackend backend);
    static QCoro::Task<QVariantList> availabilityOf(AssistantBackend backend);

    AssistantBackend m_backend;
    QString m_ollamaBaseUrl;
    QString m_ollamaModel;
    QString m_byoProvider = QStringLiteral("openai");
    QString m_byoApiKey;
    QString m_byoModel;
    QString m_byoBaseUrl;
    PageLoad m_load;
    bool m_saving = false;
    QString m_status;
    QString m_error;
    QVariantList m_availability;
};

} // namespace kestrune
