/*
 * Sends one assistant request at a time and publishes the outcome as page state and as a list of
 * rendered answer blocks. A request starts in start(), passes through run() into a static
 * coroutine that gathers the context, builds the texts, asks the router and then waits for the
 * rendering. The coroutines can outlive the page, so they hold it through a QPointer and test it
 * after a wait before touching members again. Rendering is also started by theme changes, so
 * several renders can overlap, and a shared counter lets only the newest one publish.
 */
#include "modules/assistant/ai_assistant_page_controller.h"

#include "core/ai/ai_provider_router.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "shared/themes/kestrune_theme.h"

#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrune {

const QString AiAssistantPageController::querySystem = QStringLiteral(
    "You answer Kestrune operations questions using redacted context only. Use Markdown "
    "(headings, lists, bold, fenced code) when it helps.");
const QString AiAssistantPageController::suggestWorkflowSystem = QStringLiteral(
    R"(You suggest Kestrune automation rules as JSON only. Shape: {"name":"...","trigger":{"type":"event","event_type":"..."},"conditions":[],"actions":[{"resource_id":"...","action":"..."}],"cooldown_seconds":60}. No markdown.)");

AiAssistantPageController::AiAssistantPageController(QObject *parent)
    : AiAssistantPageController(assistantBackend(), parent)
{}

AiAssistantPageController::AiAssistantPageController(AssistantBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    // The rendered blocks carry the theme's fonts and colours, so a new theme needs a new render.
    // Without an answer that render only clears the list.
    connect(KestruneTheme::instance(), &KestruneTheme::currentChanged, this,
            [this] { detach(renderAnswer()); });
}

AiAssistantPageController::~AiAssistantPageController() = default;

void AiAssistantPageController::setQuestion(const QString &question)
{
    // Stopping on equal text keeps a two-way binding from signalling back and forth.
    if (m_question == question)
        return;
    m_question = question;
    emit questionChanged();
}

// Any mode other than "suggest_workflow" is handled as a question, and a blank question is
// replaced by a stock one. With mode "query", context "C" and question "  ", the prompt is
// "Context:\nC\n\nQuestion: What needs attention?".
std::pair<QString, QString> AiAssistantPageController::requestTexts(const QString &mode,
                                                                    const QString &context,
                                                                    const QString &question)
{
    const QString asked = question.trimmed();
    if (mode == QLatin1String("suggest_workflow")) {
        return {suggestWorkflowSystem,
                QStringLiteral("Given this ops context:\n") + context +
                    QStringLiteral("\n\nSuggest one automation for: ") +
                    (asked.isEmpty()
                         ? QStringLiteral("reduce noisy alerts or respond to camera.motion")
                         : asked)};
    }
    return {querySystem, QStringLiteral("Context:\n") + context + QStringLiteral("\n\nQuestion: ") +
                             (asked.isEmpty() ? QStringLiteral("What needs attention?") : asked)};
}

QCoro::Task<> AiAssistantPageController::runFlow(QPointer<AiAssistantPageController> self,
                                                 AssistantBackend backend, QString mode,
                                                 QString question)
{
    // A QCoro task runs at once up to its first suspension, so this flag is already set when
    // start() returns, and a second press is ignored.
    self->m_running = true;
    self->m_error.clear();
    self->m_answer.reset();
    self->m_backendLabel.clear();
    // With the answer reset this takes the empty path and clears the blocks. It also raises the
    // render counter, so an older render still on its worker cannot bring the previous answer
    // back.
    detach(self->renderAnswer());
    emit self->stateChanged();

    std::optional<AiCompletionResult> result;
    QString failure;
    try {
        QPointer<QObject> guard(self.data());
        const QString context = co_await gatherOpsContext(backend, guard);
        // Leaving here means that no request is sent for a page closed while the context was being
        // gathered.
        if (!self)
            co_return;
        const std::pair<QString, QString> texts = requestTexts(mode, context, question);
        AiCompletionRequest request;
        request.system = texts.first;
        request.prompt = texts.second;
        request.maxTokens = 1024;
        auto router = backend.router();
        result = co_await router->complete(request);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A page left meanwhile changes nothing.
    if (!self)
        co_return;
    if (result) {
        self->m_answer = result->text;
        self->m_backendLabel =
            aiBackendKindName(result->backend) + QStringLiteral(" · ") + result->model;
    } else {
        self->m_error = failure;
    }
    // The request counts as running until its render ends, so the blocks are normally in place
    // before the state signal announces the answer. If a theme change overtakes this render, the
    // wait ends without blocks and the newer render publishes them.
    auto rendering = self->renderAnswer();
    co_await std::move(rendering);
    if (!self)
        co_return;
    self->m_running = false;
    emit self->stateChanged();
}

QCoro::Task<> AiAssistantPageController::run(QString mode)
{
    // Everything the flow needs is copied before the wait, and no member is used after it, because
    // the page may be destroyed meanwhile.
    QPointer<AiAssistantPageController> self(this);
    AssistantBackend backend = m_backend;
    const QString question = m_question;
    co_await runFlow(self, backend, mode, question);
}

void AiAssistantPageController::start(const QString &mode)
{
    // The one-at-a-time rule is kept here; run() itself does not check it.
    if (m_running)
        return;
    detach(run(mode));
}

bool AiAssistantPageController::openLink(const QString &link)
{
    if (!isOpenableAnswerLink(link))
        return false;
    m_openUrl(QUrl(link, QUrl::StrictMode));
    return true;
}

QCoro::Task<> AiAssistantPageController::renderAnswer()
{
    QPointer<AiAssistantPageController> self(this);
    // Counting before the empty test lets a clearing overtake a render too. If render 4 is on its
    // worker when a theme change starts render 5, render 4 resumes, finds 5 and drops its blocks.
    const quint64 generation = ++m_renderGeneration;
    if (!m_answer || m_answer->isEmpty()) {
        setAnswerBlocks({});
        co_return;
    }
    // Theme values are read here and copied into the style, so the worker never touches the theme
    // object or the page.
    KestruneTheme *theme = KestruneTheme::instance();
    const KestruneColorScheme scheme = theme->colorScheme();
    AnswerMarkdownStyle style;
    style.body = theme->textTheme().bodyMedium;
    style.code = theme->textTheme().bodySmall;
    style.code.setFamilies({QStringLiteral("monospace")});
    style.text = scheme.onSurface;
    style.link = scheme.primary;
    style.codeBackground =
        scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
    const QString answer = *m_answer;
    QFuture<QVariantList> rendering = QtConcurrent::run([answer, style] {
        QVariantList blocks;
        for (const AnswerBlock &block : renderAnswerMarkdown(answer, style)) {
            blocks << QVariantMap{{QStringLiteral("code"), block.code},
                                  {QStringLiteral("content"), block.content},
                                  {QStringLiteral("source"), block.source},
                                  {QStringLiteral("whole"), block.whole},
                                  {QStringLiteral("joinedAbove"), block.joinedAbove},
                                  {QStringLiteral("joinedBelow"), block.joinedBelow},
                                  {QStringLiteral("language"), block.language}};
        }
        return blocks;
    });
    QVariantList blocks = co_await rendering;
    if (!self || generation != self->m_renderGeneration)
        co_return;
    self->setAnswerBlocks(std::move(blocks));
}

void AiAssistantPageController::setAnswerBlocks(QVariantList blocks)
{
    // Clearing a list that is already empty, for example, raises no signal.
    if (blocks == m_answerBlocks)
        return;
    m_answerBlocks = std::move(blocks);
    emit answerBlocksChanged();
}

} // namespace kestrune
