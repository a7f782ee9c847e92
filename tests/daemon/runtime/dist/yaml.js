'use strict';

// A small YAML reader for the files this daemon reads: kestruned.yaml as the console writes
// it and the plugin manifests. It covers block mappings and sequences, plain, single- and
// double-quoted scalars, comments, and simple flow collections ([a, b], {k: v}). Anchors,
// tags, block scalars (| and >) and multi-document streams are not supported and fail loudly.

class YamlError extends Error {
    constructor(message, line) {
        super(line ? `${message} (line ${line})` : message);
        this.name = 'YamlError';
    }
}

function parse(text) {
    const lines = toLines(String(text));
    if (lines.length === 0) {
        return null;
    }
    const state = { lines, index: 0 };
    const value = parseBlock(state, lines[0].indent);
    if (state.index < lines.length) {
        throw new YamlError('Unexpected content', lines[state.index].number);
    }
    return value;
}

// Splits into meaningful lines: drops blank and comment-only lines and the document marker.
function toLines(text) {
    const out = [];
    const raw = text.replace(/^\uFEFF/, '').split(/\r\n|\n|\r/);
    raw.forEach((line, i) => {
        if (/\t/.test(line.match(/^[ \t]*/)[0])) {
            throw new YamlError('Tabs are not allowed for indentation', i + 1);
        }
        const body = line.trimStart();
        if (body === '' || body.startsWith('#') || body === '---') {
            return;
        }
        if (body === '...') {
            return;
        }
        out.push({ indent: line.length - body.length, text: body.trimEnd(), number: i + 1 });
    });
    return out;
}

function parseBlock(state, indent) {
    const line = state.lines[state.index];
    if (isSequenceItem(line.text)) {
        return parseSequence(state, indent);
    }
    if (findMappingColon(line.text) >= 0) {
        return parseMapping(state, indent);
    }
    // A scalar on its own lines (plain scalars may continue over several lines).
    const parts = [];
    const first = line;
    while (state.index < state.lines.length && state.lines[state.index].indent >= indent) {
        parts.push(state.lines[state.index].text);
        state.index += 1;
    }
    return parseInlineValue(parts.join(' '), first.number);
}

function isSequenceItem(text) {
    return text === '-' || text.startsWith('- ');
}

function parseSequence(state, indent) {
    const items = [];
    while (state.index < state.lines.length) {
        const line = state.lines[state.index];
        if (line.indent < indent) {
            break;
        }
        if (line.indent > indent) {
            throw new YamlError('Bad indentation', line.number);
        }
        if (!isSequenceItem(line.text)) {
            break;
        }
        const rest = line.text === '-' ? '' : line.text.slice(2).trimStart();
        const restIndent = line.indent + (line.text.length - rest.length);
        if (rest === '') {
            state.index += 1;
            items.push(parseNested(state, indent));
        } else if (isSequenceItem(rest) || findMappingColon(rest) >= 0) {
            // "- key: value" (or a nested "- - x"): the item is a block that starts on this line.
            state.lines[state.index] = { indent: restIndent, text: rest, number: line.number };
            items.push(parseBlock(state, restIndent));
        } else {
            state.index += 1;
            items.push(parseInlineValue(rest, line.number));
        }
    }
    return items;
}

function parseMapping(state, indent) {
    const map = {};
    while (state.index < state.lines.length) {
        const line = state.lines[state.index];
        if (line.indent < indent) {
            break;
        }
        if (line.indent > indent) {
            throw new YamlError('Bad indentation', line.number);
        }
        const colon = findMappingColon(line.text);
        if (colon < 0) {
            throw new YamlError('Expected a "key: value" entry', line.number);
        }
        const key = keyText(line.text.slice(0, colon).trim(), line.number);
        if (Object.prototype.hasOwnProperty.call(map, key)) {
            throw new YamlError(`Duplicate key "${key}"`, line.number);
        }
        const rest = stripComment(line.text.slice(colon + 1)).trim();
        state.index += 1;
        if (rest === '') {
            map[key] = parseNested(state, indent, true);
        } else {
            map[key] = parseInlineValue(rest, line.number);
        }
    }
    return map;
}

// The value below a "key:" or "-" line: a deeper block, or null when nothing is deeper.
// A sequence may sit at the same indentation as its mapping key ("key:\n- a").
function parseNested(state, indent, allowSameIndentSequence = false) {
    const next = state.lines[state.index];
    if (!next) {
        return null;
    }
    if (next.indent > indent) {
        return parseBlock(state, next.indent);
    }
    if (allowSameIndentSequence && next.indent === indent && isSequenceItem(next.text)) {
        return parseSequence(state, indent);
    }
    return null;
}

function keyText(raw, number) {
    if (raw.startsWith('"') || raw.startsWith("'")) {
        const { value, end } = readQuoted(raw, 0, number);
        if (raw.slice(end).trim() !== '') {
            throw new YamlError('Unexpected text after quoted key', number);
        }
        return value;
    }
    return raw;
}

// Index of the ":" that separates key and value, or -1. Skips quoted keys and flow values.
function findMappingColon(text) {
    if (text.startsWith('[') || text.startsWith('{')) {
        return -1;
    }
    let i = 0;
    if (text.startsWith('"') || text.startsWith("'")) {
        try {
            i = readQuoted(text, 0, 0).end;
        } catch (e) {
            return -1;
        }
    }
    for (; i < text.length; i += 1) {
        const c = text[i];
        if (c === '#' && i > 0 && text[i - 1] === ' ') {
            return -1;
        }
        if (c === ':' && (i + 1 === text.length || text[i + 1] === ' ')) {
            return i;
        }
    }
    return -1;
}

function stripComment(text) {
    let quote = null;
    for (let i = 0; i < text.length; i += 1) {
        const c = text[i];
        if (quote) {
            if (quote === '"' && c === '\\') {
                i += 1;
            } else if (c === quote) {
                quote = null;
            }
        } else if (c === '"' || c === "'") {
            if (i === 0 || /[\s[{,:]/.test(text[i - 1])) {
                quote = c;
            }
        } else if (c === '#' && (i === 0 || /\s/.test(text[i - 1]))) {
            return text.slice(0, i);
        }
    }
    return text;
}

function parseInlineValue(text, number) {
    const source = stripComment(text).trim();
    if (source.startsWith('[') || source.startsWith('{')) {
        const reader = { text: source, pos: 0, number };
        const value = readFlow(reader);
        skipSpaces(reader);
        if (reader.pos !== source.length) {
            throw new YamlError('Unexpected text after flow collection', number);
        }
        return value;
    }
    if (source.startsWith('"') || source.startsWith("'")) {
        const { value, end } = readQuoted(source, 0, number);
        if (source.slice(end).trim() !== '') {
            throw new YamlError('Unexpected text after quoted scalar', number);
        }
        return value;
    }
    if (/^[|>]/.test(source)) {
        throw new YamlError('Block scalars are not supported', number);
    }
    if (/^[&*!]/.test(source)) {
        throw new YamlError('Anchors, aliases and tags are not supported', number);
    }
    return plainScalar(source);
}

function plainScalar(text) {
    if (text === '' || text === '~' || /^(null|Null|NULL)$/.test(text)) {
        return null;
    }
    if (/^(true|True|TRUE)$/.test(text)) {
        return true;
    }
    if (/^(false|False|FALSE)$/.test(text)) {
        return false;
    }
    if (/^[-+]?[0-9]+$/.test(text)) {
        return Number.parseInt(text, 10);
    }
    if (/^0x[0-9a-fA-F]+$/.test(text)) {
        return Number.parseInt(text.slice(2), 16);
    }
    if (/^0o[0-7]+$/.test(text)) {
        return Number.parseInt(text.slice(2), 8);
    }
    if (/^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$/.test(text)) {
        return Number.parseFloat(text);
    }
    if (/^[-+]?\.(inf|Inf|INF)$/.test(text)) {
        return text.startsWith('-') ? -Infinity : Infinity;
    }
    if (/^\.(nan|NaN|NAN)$/.test(text)) {
        return NaN;
    }
    return text;
}

const ESCAPES = {
    0: '\0', a: '\x07', b: '\b', t: '\t', '\t': '\t', n: '\n', v: '\v', f: '\f', r: '\r',
    e: '\x1b', ' ': ' ', '"': '"', '/': '/', '\\': '\\', N: '\u0085', _: '\u00a0',
    L: '\u2028', P: '\u2029',
};

function readQuoted(text, start, number) {
    const quote = text[start];
    let out = '';
    let i = start + 1;
    while (i < text.length) {
        const c = text[i];
        if (quote === "'") {
            if (c === "'") {
                if (text[i + 1] === "'") {
                    out += "'";
                    i += 2;
                    continue;
                }
                return { value: out, end: i + 1 };
            }
            out += c;
            i += 1;
            continue;
        }
        if (c === '"') {
            return { value: out, end: i + 1 };
        }
        if (c === '\\') {
            const e = text[i + 1];
            const width = { x: 2, u: 4, U: 8 }[e];
            if (width) {
                const hex = text.slice(i + 2, i + 2 + width);
                if (!new RegExp(`^[0-9a-fA-F]{${width}}$`).test(hex)) {
                    throw new YamlError('Bad escape in double-quoted scalar', number);
                }
                out += String.fromCodePoint(Number.parseInt(hex, 16));
                i += 2 + width;
                continue;
            }
            if (!(e in ESCAPES)) {
                throw new YamlError('Bad escape in double-quoted scalar', number);
            }
            out += ESCAPES[e];
            i += 2;
            continue;
        }
        out += c;
        i += 1;
    }
    throw new YamlError('Unterminated quoted scalar', number);
}

function skipSpaces(reader) {
    while (reader.pos < reader.text.length && /\s/.test(reader.text[reader.pos])) {
        reader.pos += 1;
    }
}

function readFlow(reader) {
    skipSpaces(reader);
    const c = reader.text[reader.pos];
    if (c === '[') {
        reader.pos += 1;
        const list = [];
        for (;;) {
            skipSpaces(reader);
            if (reader.text[reader.pos] === ']') {
                reader.pos += 1;
                return list;
            }
            list.push(readFlow(reader));
            skipSpaces(reader);
            if (reader.text[reader.pos] === ',') {
                reader.pos += 1;
            } else if (reader.text[reader.pos] !== ']') {
                throw new YamlError('Expected "," or "]" in flow sequence', reader.number);
            }
        }
    }
    if (c === '{') {
        reader.pos += 1;
        const map = {};
        for (;;) {
            skipSpaces(reader);
            if (reader.text[reader.pos] === '}') {
                reader.pos += 1;
                return map;
            }
            const key = readFlowScalar(reader, true);
            skipSpaces(reader);
            if (reader.text[reader.pos] !== ':') {
                throw new YamlError('Expected ":" in flow mapping', reader.number);
            }
            reader.pos += 1;
            map[String(key)] = readFlow(reader);
            skipSpaces(reader);
            if (reader.text[reader.pos] === ',') {
                reader.pos += 1;
            } else if (reader.text[reader.pos] !== '}') {
                throw new YamlError('Expected "," or "}" in flow mapping', reader.number);
            }
        }
    }
    return readFlowScalar(reader, false);
}

function readFlowScalar(reader, isKey) {
    skipSpaces(reader);
    const c = reader.text[reader.pos];
    if (c === '"' || c === "'") {
        const { value, end } = readQuoted(reader.text, reader.pos, reader.number);
        reader.pos = end;
        return value;
    }
    const start = reader.pos;
    while (reader.pos < reader.text.length) {
        const ch = reader.text[reader.pos];
        if (ch === ',' || ch === ']' || ch === '}' || ch === '[' || ch === '{') {
            break;
        }
        if (ch === ':' && (isKey || /[\s,\]}]/.test(reader.text[reader.pos + 1] || ' '))) {
            break;
        }
        reader.pos += 1;
    }
    const raw = reader.text.slice(start, reader.pos).trim();
    return isKey ? raw : plainScalar(raw);
}

module.exports = { parse, YamlError };
