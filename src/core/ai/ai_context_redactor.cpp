/*
 * Turns counts and name lists into a short plain-text summary, one fact per line, closed by a
 * fixed instruction to the model.
 */
#include "core/ai/ai_context_redactor.h"

namespace kestrune {

namespace {

// Cuts without a sign: twelve names at a limit of 8 give the first eight. An empty list still
// yields a word for its sentence.
QString listOrNone(const QStringList &items, int limit)
{
    if (items.isEmpty())
        return QStringLiteral("none");
    return items.mid(0, limit).join(QStringLiteral(", "));
}

} // namespace

QString AiContextRedactor::summarizeOpsContext(const Input &input)
{
    return QStringList{
        QStringLiteral("Resources: %1 (%2 unhealthy).")
            .arg(input.resourceCount)
            .arg(input.unhealthyCount),
        QStringLiteral("Open alerts: %1.").arg(input.openAlertCount),
        QStringLiteral("Areas: ") + listOrNone(input.areaNames, 8) + QLatin1Char('.'),
        QStringLiteral("Recent event types: ") + listOrNone(input.recentEventTypes, 10) +
            QLatin1Char('.'),
        QStringLiteral("Do not invent credentials or request camera frames."),
    }
        .join(QLatin1Char('\n'));
}

} // namespace kestrune
