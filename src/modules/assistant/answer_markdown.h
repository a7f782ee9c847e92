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

/// One block of a rendered answer: rich text, or a fenced code block shown as plain text. A long
/// paragraph run or code block comes as several blocks (pieces), each laid out on its own.
struct AnswerBlock
{
    bool code = false;
    /// Rich text (HTML) for text blocks; the text itself, verbatim, for code blocks.
    QString content;
    /// The fence's info string ("json", "yaml"...), or empty.
    QString language;
    /// The piece's own source (Markdown or code): what its height is guessed from before it is
    /// laid out.
    QString source;
    /// The whole source of the run this piece belongs to, when it was cut into pieces; empty
    /// otherwise. What "Copy all" copies.
    QString whole;
    /// Whether the piece before / after belongs to the same run (no gap, one code box).
    bool joinedAbove = false;
    bool joinedBelow = false;

    bool operator==(const AnswerBlock &) const = default;
};

/// Renders a model's Markdown answer for display. A model's text is untrusted: raw HTML shows
/// as text, images are replaced by their address as plain text (nothing remote is loaded),
/// and only http, https and mailto links stay links; any other link becomes its plain text.
/// Top-level fenced code blocks become blocks of their own. A run longer than
/// `answerPieceLimit` is cut into pieces (see `markdownPieces`), each rendered on its own, so a
/// huge answer costs time in proportion to its length and no piece is long to lay out. Pure:
/// may run on a worker thread (the pieces of a long answer are rendered on the pool).
QList<AnswerBlock> renderAnswerMarkdown(const QString &markdown, const AnswerMarkdownStyle &style);

/// About a ms of layout on a desktop CPU for ordinary text, and a few hundred pixels tall in a
/// wide window: the pieces in view, the only ones drawn, hold little more than a view's glyphs
/// (each frame of a scroll moves every glyph drawn).
inline constexpr qsizetype answerPieceLimit = 2 * 1024;

/// Markdown text cut into pieces of at most `limit` characters that read the same on their own:
/// before the last heading within the limit that follows a blank line, else at the last blank
/// line that a new top-level block (not a list item, quote or indented line) follows, else at the last blank line, else at the last line break (a
/// paragraph goes on as a new one), else at the limit, never inside a surrogate pair. Link
/// reference definitions are repeated in every piece that names them. Text within the limit is
/// one piece.
QStringList markdownPieces(const QString &markdown, qsizetype limit = answerPieceLimit);

/// Plain text (a long code block) in pieces of at most `limit` characters, each laid out on its
/// own so that no single layout holds the window up. A piece ends at the last line break within
/// the limit (the break itself is dropped: the next piece starts a new line), else at the limit,
/// never inside a surrogate pair. Text within the limit is one piece.
QStringList plainAnswerPieces(const QString &text, qsizetype limit = answerPieceLimit);

/// About how many lines `text` takes wrapped at `columns` characters a line: each line break
/// starts a line, and a longer line takes one per `columns` characters. Where the pieces of a
/// long answer that are not laid out hold their place.
qsizetype estimatedWrappedLines(const QString &text, qsizetype columns);

/// Whether a link of an answer may be opened outside: a valid http or https address with a
/// host, or a mailto address.
bool isOpenableAnswerLink(const QString &link);

} // namespace kestrune
