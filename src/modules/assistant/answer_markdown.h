#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrune {

/// How an answer is drawn: the theme's fonts and colours.
struct AnswerMarkdownStyle
{
    QFont body;
    QFont code;
    QColor text;
    QColor link;
    QColor codeBackground;
};

/// One block of a rendered answer: rich text, a fenced code block shown as plain text, or
/// the part of a very long answer past what is rendered, shown as plain text.
struct AnswerBlock
{
    bool code = false;
    /// Rich text (HTML) for text blocks; the text itself, verbatim, for code and plain blocks.
    QString content;
    /// The fence's info string ("json", "yaml"...), or empty.
    QString language;
    bool plain = false;

    bool operator==(const AnswerBlock &) const = default;
};

/// Renders a model's Markdown answer for display. A model's text is untrusted: raw HTML shows
/// as text, images are replaced by their address as plain text (nothing remote is loaded),
/// and only http, https and mailto links stay links; any other link becomes its plain text.
/// Top-level fenced code blocks become blocks of their own. Only the first
/// `answerMarkdownLimit` characters are read as Markdown (up to the last line break within
/// them); the rest follows as one plain block, so a huge answer costs time in proportion to
/// its length. Pure: may run on a worker thread.
QList<AnswerBlock> renderAnswerMarkdown(const QString &markdown, const AnswerMarkdownStyle &style);

/// About twice what an answer within the page's 1024-token budget runs to: the rendered part
/// is one text item, every glyph of it drawn and laid out again at each width, so a longer one
/// held the window's frames.
inline constexpr qsizetype answerMarkdownLimit = 8 * 1024;
/// About a ms of layout on a desktop CPU for ordinary text, and a few hundred pixels tall in a
/// wide window: the pieces in view, the only ones drawn, hold little more than a view's glyphs
/// (each frame of a scroll moves every glyph drawn).
inline constexpr qsizetype answerPlainPieceLimit = 2 * 1024;

/// The plain part of an answer in pieces of at most `limit` characters, each laid out on its
/// own so that no single layout holds the window up. A piece ends at the last line break within
/// the limit (the break itself is dropped: the next piece starts a new line), else at the limit,
/// never inside a surrogate pair. Text within the limit is one piece.
QStringList plainAnswerPieces(const QString &text, qsizetype limit = answerPlainPieceLimit);

/// About how many lines `text` takes wrapped at `columns` characters a line: each line break
/// starts a line, and a longer line takes one per `columns` characters. Where a long answer's
/// pieces that are not laid out hold their place.
qsizetype estimatedWrappedLines(const QString &text, qsizetype columns);

/// Whether a link of an answer may be opened outside: a valid http or https address with a
/// host, or a mailto address.
bool isOpenableAnswerLink(const QString &link);

} // namespace kestrune
