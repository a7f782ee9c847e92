/*
 * Turns an answer's Markdown into blocks ready for display. The text is first split at its fences
 * into runs of prose and code, each run is then cut into pieces, and the prose pieces are rendered
 * to HTML in place, on the thread pool when there are many blocks. The order matters: cutting
 * before rendering lets each piece be a document of its own, and splitting before cutting keeps a
 * code run's lines out of the Markdown rules. Functions share no mutable state; the static regular
 * expressions are constant.
 */
#include "modules/assistant/answer_markdown.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

// A run of lines on one side of a fence: prose, or the inside of one code block without its fence
// lines.
struct Segment
{
    bool code = false;
    QString text;
    QString language;
};

/// Splits the text at fenced code blocks that start a line (at most three blanks of indent);
/// an unclosed fence runs to the end, as in CommonMark.
QList<Segment> splitFences(const QString &markdown)
{
    // The rest of an opening line may hold no backtick, so a line such as "```x``` is code" stays
    // prose. The second group takes the first word as the language: "```json title" gives "json".
    static const QRegularExpression open(
        QStringLiteral("^ {0,3}(`{3,}|~{3,})\\s*([^`\\s]*)[^`]*$"));
    QList<Segment> out;
    Segment current;
    QString fence;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    // Blank prose between two fences is dropped, but a code block is kept even when empty.
    // Resetting the segment also clears its code flag, so the lines after a closing fence are
    // prose again.
    const auto flush = [&] {
        if (current.code || !current.text.trimmed().isEmpty())
            out << current;
        current = Segment();
    };
    for (const QString &line : lines) {
        if (fence.isEmpty()) {
            const QRegularExpressionMatch m = open.match(line);
            if (m.hasMatch()) {
                flush();
                // The opening marks are kept as written, since the closing line must use the same
                // character at least as often. A block opened with four backticks therefore keeps
                // a line of three as its content.
                fence = m.captured(1);
                current.code = true;
                current.language = m.captured(2);
                continue;
            }
            current.text += line + QLatin1Char('\n');
            continue;
        }
        const QString bare = line.trimmed();
        if (line.indexOf(fence.at(0)) <= 3 && bare.size() >= fence.size() &&
            bare == QString(bare.size(), fence.at(0))) {
            // Each line was added with a break after it; the last one belongs to the closing
            // fence's line, not to the code.
            if (current.text.endsWith(QLatin1Char('\n')))
                current.text.chop(1);
            flush();
            fence.clear();
            continue;
        }
        current.text += line + QLatin1Char('\n');
    }
    // A fence left open never reaches the closing branch, so its added break is taken off here.
    if (current.code && current.text.endsWith(QLatin1Char('\n')))
        current.text.chop(1);
    flush();
    return out;
}

// Renders one piece through a document of its own, so several calls can run at once. The fragments
// are recorded first, then restyled or replaced, and the result is exported as HTML.
QString renderText(const QString &markdown, const AnswerMarkdownStyle &style)
{
    QTextDocument doc;
    // Every format change below would otherwise be kept for an undo nobody makes.
    doc.setUndoRedoEnabled(false);
    doc.setDefaultFont(style.body);
    doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                              QTextDocument::MarkdownNoHTML));

    // Collect first: changing formats splits fragments under the iteration.
    struct Range
    {
        int start;
        int length;
        QTextCharFormat format;
    };
    std::vector<Range> ranges;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                ranges.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    // Back to front, so that replaced images do not move the ranges still to visit.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        QTextCursor cursor(&doc);
        cursor.setPosition(r->start);
        cursor.setPosition(r->start + r->length, QTextCursor::KeepAnchor);
        QTextCharFormat format = r->format;
        if (format.isImageFormat()) {
            const QString source = format.toImageFormat().name();
            QTextCharFormat plain;
            plain.setForeground(style.text);
            // The inserted text takes a fresh format, because the fragment's own would carry the
            // image along.
            cursor.insertText(QStringLiteral("[image: %1]").arg(source), plain);
            continue;
        }
        if (format.isAnchor() || !format.anchorHref().isEmpty()) {
            if (isOpenableAnswerLink(format.anchorHref())) {
                format.setForeground(style.link);
                format.setFontUnderline(true);
            } else {
                // The link properties are removed, not just restyled, so that the exported HTML
                // holds no address to click.
                format.clearProperty(QTextFormat::IsAnchor);
                format.clearProperty(QTextFormat::AnchorHref);
                format.clearProperty(QTextFormat::AnchorName);
                format.clearForeground();
                format.setFontUnderline(false);
            }
        }
        // The Markdown reader marks code within prose as fixed pitch; this gives it the theme's
        // code font and background.
        if (format.fontFixedPitch()) {
            format.setFontFamilies({style.code.family()});
            // A font sized in points reports a pixel size of -1; the size is then left as the
            // document has it.
            if (style.code.pixelSize() > 0)
                format.setProperty(QTextFormat::FontPixelSize, style.code.pixelSize());
            format.setBackground(style.codeBackground);
        }
        // The whole format is set, not merged: a merge could not take away the properties cleared
        // above.
        cursor.setCharFormat(format);
    }
    return doc.toHtml();
}

/// Whether a line begins a top-level block a piece may start with: not blank, not indented (a
/// list item's or code's continuation), not a list item (an ordered list would restart at its
/// number) and not a quote.
bool startsTopLevelBlock(QStringView line)
{
    // The empty check comes first because front() needs at least one character.
    if (line.trimmed().isEmpty() || line.front().isSpace() || line.front() == QLatin1Char('>'))
        return false;
    // The marker must be followed by a blank or the line's end: "- a" and "12. b" are list items,
    // while "**bold**" and "-5 degrees" may start a piece.
    static const QRegularExpression item(QStringLiteral("^([-+*]|\\d{1,9}[.)])(\\s|$)"));
    return !item.match(line.toString()).hasMatch();
}

} // namespace

// Accepts by scheme, so a relative address, which has none, is refused along with schemes not
// named here. "https:" without a host and "mailto:" without an address are refused too.
bool isOpenableAnswerLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

// Cuts greedily from the front until the rest fits. With a limit of 4, "ab\ncdef" gives "ab" and
// "cdef". The limit must be at least 2: stepping back from a surrogate pair has to leave a
// character for the piece.
QStringList plainAnswerPieces(const QString &text, qsizetype limit)
{
    QStringList pieces;
    qsizetype start = 0;
    while (text.size() - start > limit) {
        // The search runs backwards from the last character within the limit and may find a break
        // before this piece; the check below rejects that one.
        const qsizetype lineBreak = text.lastIndexOf(QLatin1Char('\n'), start + limit - 1);
        if (lineBreak >= start) {
            pieces << text.mid(start, lineBreak - start);
            start = lineBreak + 1;
            continue;
        }
        qsizetype cut = start + limit;
        // The character before the cut would be parted from its second half, so the pair goes to
        // the next piece whole.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        pieces << text.mid(start, cut - start);
        start = cut;
    }
    pieces << text.mid(start);
    return pieces;
}

// Rounds each line up and counts an empty one as 1. At 10 columns, a line of 25 characters
// followed by two line breaks counts 3 + 1 + 1 = 5.
qsizetype estimatedWrappedLines(const QString &text, qsizetype columns)
{
    columns = std::max<qsizetype>(1, columns);
    qsizetype lines = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        lines += std::max<qsizetype>(1, (length + columns - 1) / columns);
        if (end < 0)
            return lines;
        start = end + 1;
    }
}

// Scans the lines within the limit, remembers the latest cut of each quality and takes the best
// one that is not too early. Apart from the definitions added at the end, the pieces joined give
// the text back unchanged.
QStringList markdownPieces(const QString &markdown, qsizetype limit)
{
    if (markdown.size() <= limit)
        return {markdown};
    const QStringView text(markdown);
    const auto lineAt = [&](qsizetype from) {
        const qsizetype end = markdown.indexOf(QLatin1Char('\n'), from);
        return text.mid(from, (end < 0 ? markdown.size() : end) - from);
    };
    QStringList pieces;
    qsizetype start = 0;
    while (markdown.size() - start > limit) {
        const qsizetype end = start + limit;
        // Where a cut may fall: at the start of a line. A cut in the first quarter would make
        // pieces too small to be worth their own layout.
        qsizetype heading = -1;
        qsizetype topLevel = -1;
        qsizetype afterBlank = -1;
        qsizetype afterLine = -1;
        qsizetype lineStart = start;
        while (true) {
            const qsizetype lineBreak = markdown.indexOf(QLatin1Char('\n'), lineStart);
            // The break itself counts towards the limit, since it stays at the end of its piece.
            if (lineBreak < 0 || lineBreak + 1 > end)
                break;
            const qsizetype next = lineBreak + 1;
            afterLine = next;
            if (text.mid(lineStart, lineBreak - lineStart).trimmed().isEmpty() && next > start) {
                afterBlank = next;
                const QStringView following = lineAt(next);
                if (startsTopLevelBlock(following)) {
                    topLevel = next;
                    if (following.startsWith(QLatin1Char('#')))
                        heading = next;
                }
            }
            lineStart = next;
        }
        // With the limit of 2048 a heading 300 characters in is passed over, as it lies before
        // 512, and a later top-level block or blank line is preferred. A plain line break has no
        // such minimum. An unset candidate is -1 and fails these tests.
        const qsizetype quarter = start + limit / 4;
        qsizetype cut = heading >= quarter     ? heading
                        : topLevel >= quarter   ? topLevel
                        : afterBlank >= quarter ? afterBlank
                        : afterLine > start     ? afterLine
                                                : -1;
        if (cut < 0) {
            cut = end;
            if (markdown.at(cut - 1).isHighSurrogate())
                --cut;
        }
        pieces << markdown.mid(start, cut - start);
        start = cut;
    }
    pieces << markdown.mid(start);

    // A reference link names its target anywhere in the text: every piece that names one gets
    // its definition.
    static const QRegularExpression definition(
        QStringLiteral("^ {0,3}\\[([^\\]\\n]+)\\]:[ \\t]*\\S.*$"),
        QRegularExpression::MultilineOption);
    QList<std::pair<QString, QString>> definitions;
    for (auto it = definition.globalMatch(markdown); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        definitions.append({QLatin1Char('[') + m.captured(1) + QLatin1Char(']'), m.captured(0)});
    }
    // (A text of many definitions is no answer worth that work.)
    if (definitions.isEmpty() || definitions.size() > 256)
        return pieces;
    for (QString &piece : pieces) {
        QString added;
        for (const auto &[label, line] : definitions) {
            // A piece that already holds the definition line does not get it twice. The added
            // lines may take a piece past the limit.
            if (piece.contains(label, Qt::CaseInsensitive) && !piece.contains(line))
                added += QLatin1Char('\n') + line;
        }
        // The blank line in front is needed: a definition cannot interrupt a paragraph and would
        // otherwise read as its text.
        if (!added.isEmpty())
            piece += QLatin1Char('\n') + added + QLatin1Char('\n');
    }
    return pieces;
}

QList<AnswerBlock> renderAnswerMarkdown(const QString &markdown, const AnswerMarkdownStyle &style)
{
    QList<AnswerBlock> blocks;
    for (const Segment &segment : splitFences(markdown)) {
        // An empty code run still gives one empty piece, so its box is shown.
        const QStringList pieces = segment.code ? plainAnswerPieces(segment.text)
                                                : markdownPieces(segment.text);
        // Taken from the run before cutting, so that it has the line breaks dropped between code
        // pieces and none of the repeated definitions.
        const QString whole = pieces.size() > 1 ? segment.text : QString();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            AnswerBlock block;
            block.code = segment.code;
            block.language = segment.language;
            block.source = pieces[i];
            block.content = segment.code ? pieces[i] : QString();
            block.whole = whole;
            block.joinedAbove = i > 0;
            block.joinedBelow = i + 1 < pieces.size();
            blocks << block;
        }
    }
    // The text pieces are independent documents: a long answer's are rendered on the pool.
    const auto render = [&style](AnswerBlock &block) {
        if (!block.code)
            block.content = renderText(block.source, style);
    };
    // Either way each block is changed in place, so the order stays that of the text. The pool
    // call returns when the blocks are done, which keeps the captured style reference valid.
    if (blocks.size() > 4)
        QtConcurrent::blockingMap(blocks, render);
    else
        std::for_each(blocks.begin(), blocks.end(), render);
    return blocks;
}

} // namespace kestrune
