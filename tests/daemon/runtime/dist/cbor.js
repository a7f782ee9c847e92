'use strict';

// A CBOR decoder for what WebAuthn sends: attestation objects and COSE keys (maps, arrays,
// byte and text strings, integers, simple values). Indefinite lengths, tags and floats fail.

class CborError extends Error {}

function decodeFirst(buffer, offset = 0) {
    const reader = { buffer, pos: offset };
    const value = readItem(reader, 0);
    return { value, end: reader.pos };
}

function decode(buffer) {
    const { value, end } = decodeFirst(buffer);
    if (end !== buffer.length) {
        throw new CborError('Trailing bytes after CBOR item');
    }
    return value;
}

function need(reader, n) {
    if (reader.pos + n > reader.buffer.length) {
        throw new CborError('Truncated CBOR data');
    }
}

function readLength(reader, info) {
    if (info < 24) {
        return info;
    }
    const widths = { 24: 1, 25: 2, 26: 4, 27: 8 };
    const width = widths[info];
    if (!width) {
        throw new CborError('Unsupported CBOR length encoding');
    }
    need(reader, width);
    let n = 0;
    for (let i = 0; i < width; i += 1) {
        n = n * 256 + reader.buffer[reader.pos + i];
    }
    reader.pos += width;
    if (!Number.isSafeInteger(n)) {
        throw new CborError('CBOR length too large');
    }
    return n;
}

function readItem(reader, depth) {
    if (depth > 16) {
        throw new CborError('CBOR nesting too deep');
    }
    need(reader, 1);
    const initial = reader.buffer[reader.pos];
    reader.pos += 1;
    const major = initial >> 5;
    const info = initial & 0x1f;
    switch (major) {
    case 0:
        return readLength(reader, info);
    case 1:
        return -1 - readLength(reader, info);
    case 2: {
        const n = readLength(reader, info);
        need(reader, n);
        const bytes = reader.buffer.subarray(reader.pos, reader.pos + n);
        reader.pos += n;
        return Buffer.from(bytes);
    }
    case 3: {
        const n = readLength(reader, info);
        need(reader, n);
        const text = reader.buffer.toString('utf8', reader.pos, reader.pos + n);
        reader.pos += n;
        return text;
    }
    case 4: {
        const n = readLength(reader, info);
        const list = [];
        for (let i = 0; i < n; i += 1) {
            list.push(readItem(reader, depth + 1));
        }
        return list;
    }
    case 5: {
        const n = readLength(reader, info);
        const map = new Map();
        for (let i = 0; i < n; i += 1) {
            const key = readItem(reader, depth + 1);
            map.set(key, readItem(reader, depth + 1));
        }
        return map;
    }
    case 7:
        if (info === 20) return false;
        if (info === 21) return true;
        if (info === 22) return null;
        if (info === 23) return undefined;
        throw new CborError('Unsupported CBOR simple value');
    default:
        throw new CborError('Unsupported CBOR item');
    }
}

module.exports = { decode, decodeFirst, CborError };
