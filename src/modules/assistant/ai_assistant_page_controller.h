#pragma once

#include "modules/assistant/answer_markdown.h"
#include "modules/assistant/assistant_backend.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestrune {

struct AiCompletionResult;

/// The assistant page: one question (or one request for an automation rule) at a time, sent
/// with the redacted summary of the store through the shared router.
class AiAssistantPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY stateChanged)
    Q_PROPERTY(QString answer READ answer NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    /// "ollama · llama3.2"; empty until an answer arrives.
    Q_PROPERTY(QString backendLabel READ backendLabel NOTIFY stateChanged)
    /// The answer as blocks: {code, content, source, whole, joinedAbove, joinedBelow, language}
    /// (see `AnswerBlock`); re-rendered when the theme changes. A long answer comes in many
    /// small blocks, each laid out on its own.
    Q_PROPERTY(QVariantList answerBlocks READ answerBlocks NOTIFY answerBlocksChanged)

public:
    static const QString querySystem;
    static const QString suggestWorkflowSystem;

    explicit AiAssistantPageController(QObject *parent = nullptr);
    explicit AiAssistantPageController(AssistantBackend backend, QObject *parent = nullptr);
    ~AiAssistantPageController() override;

    QString question() const { return m_question; }
    void setQuestion(const QString &question);
    bool running() const { return m_running; }
    bool hasAnswer() const { return m_answer.has_value(); }
    QString answer() const { return m_answer.value_or(QString()); }
    QString error() const { return m_error; }
    QString backendLabel() const { return m_backendLabel; }
    QVariantList answerBlocks() const { return m_answerBlocks; }

    /// The system text and the prompt of a request in a mode ("query" or "suggest_workflow").
    static std::pair<QString, QString> requestTexts(const QString &mode, const QString &context,
                                                    const QString &question);

    /// Runs one request to its end; failures become the error line.
    QCoro::Task<> run(QString mode);
    Q_INVOKABLE void start(const QString &mode);
    /// Opens an answer's link outside the console when it is an http, https or mailto address;
    /// false when it was refused.
    Q_INVOKABLE bool openLink(const QString &link);

    /// About how many lines a piece of an answer takes at `columns` characters a line (for a
    /// piece that is not laid out).
    Q_INVOKABLE int estimatedLines(const QString &piece, int columns) const
    {
        return int(estimatedWrappedLines(piece, columns));
    }

    /// Replaces how links are opened (tests).
    void setUrlOpener(std::function<void(const QUrl &)> opener) { m_openUrl = std::move(opener); }

Q_SIGNALS:
    void questionChanged();
    void stateChanged();
    void answerBlocksChanged();

private:
    static QCoro::Task<> runFlow(QPointer<AiAssistantPageController> self, AssistantBackend backend,
                                 QString mode, QString question);
    /// Renders the answer on a worker thread (a long answer must not freeze the window);
    /// a render that a newer one overtook changes nothing.
    QCoro::Task<> renderAnswer();
    void setAnswerBlocks(QVariantList blocks);

    AssistantBackend m_backend;
    QString m_question;
    bool m_running = false;
    std::optional<QString> m_answer;
    QString m_error;
    QString m_backendLabel;
    QVariantList m_answerBlocks;
    quint64 m_renderGeneration = 0;
    std::function<void(const QUrl &)> m_openUrl;
};

} // namespace kestrune
