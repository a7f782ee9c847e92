#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

/// The redacted summary of the installation that goes with every assistant request: counts
/// and names of areas and event types only, never resource names, states or payloads.
class AiContextRedactor
{
public:
    struct Input
    {
        int resourceCount = 0;
        int unhealthyCount = 0;
        int openAlertCount = 0;
        /// By name ascending; the first eight are used.
        QStringList areaNames;
        /// Newest first, repeats kept; the first ten are used.
        QStringList recentEventTypes;
    };

    /// Five lines joined by line feeds, without a final one.
    static QString summarizeOpsContext(const Input &input);
};

} // namespace kestrune
