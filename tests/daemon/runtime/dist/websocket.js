'use strict';

// The event socket: a minimal RFC 6455 server on top of node:http's upgrade event. The daemon
// only pushes JSON text messages; what clients send is read for control frames (close, ping)
// and otherwise ignored.

const crypto = require('node:crypto');

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const MAX_FRAME = 64 * 1024;
const OP_TEXT = 0x1;
const OP_CLOSE = 0x8;
const OP_PING = 0x9;
const OP_PONG = 0xa;

function frame(opcode, payload) {
    const length = payload.length;
    let header;
    if (length < 126) {
        header = Buffer.from([0x80 | opcode, length]);
    } else if (length < 65536) {
        header = Buffer.alloc(4);
        header[0] = 0x80 | opcode;
        header[1] = 126;
        header.writeUInt16BE(length, 2);
    } else {
        header = Buffer.alloc(10);
        header[0] = 0x80 | opcode;
        header[1] = 127;
        header.writeBigUInt64BE(BigInt(length), 2);
    }
    return Buffer.concat([header, payload]);
}

function closePayload(code, reason = '') {
    const payload = Buffer.alloc(2 + Buffer.byteLength(reason));
    payload.writeUInt16BE(code, 0);
    payload.write(reason, 2);
    return payload;
}

function rejectUpgrade(socket, status, reason, body) {
    const text = body === undefined ? '' : JSON.stringify(body);
    socket.end(
        `HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Type: application/json\r\n`
        + `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`,
    );
}

class Client {
    constructor(socket, onClose) {
        this.socket = socket;
        this.buffer = Buffer.alloc(0);
        this.closed = false;
        this.onClose = onClose;
        socket.setNoDelay(true);
        socket.on('data', (chunk) => this.receive(chunk));
        socket.on('close', () => this.finish());
        socket.on('error', () => this.finish());
    }

    send(text) {
        if (!this.closed) {
            this.socket.write(frame(OP_TEXT, Buffer.from(text, 'utf8')));
        }
    }

    close(code, reason) {
        if (!this.closed) {
            this.socket.write(frame(OP_CLOSE, closePayload(code, reason)));
            this.socket.end();
            this.finish();
        }
    }

    finish() {
        if (!this.closed) {
            this.closed = true;
            this.onClose(this);
        }
    }

    receive(chunk) {
        this.buffer = Buffer.concat([this.buffer, chunk]);
        while (!this.closed) {
            const parsed = this.nextFrame();
            if (!parsed) {
                return;
            }
            this.handle(parsed.opcode, parsed.payload);
        }
    }

    nextFrame() {
        const b = this.buffer;
        if (b.length < 2) {
            return null;
        }
        const opcode = b[0] & 0x0f;
        const masked = (b[1] & 0x80) !== 0;
        let length = b[1] & 0x7f;
        let offset = 2;
        if (length === 126) {
            if (b.length < 4) return null;
            length = b.readUInt16BE(2);
            offset = 4;
        } else if (length === 127) {
            if (b.length < 10) return null;
            const big = b.readBigUInt64BE(2);
            length = big > BigInt(MAX_FRAME) ? MAX_FRAME + 1 : Number(big);
            offset = 10;
        }
        if (!masked) {
            this.close(1002, 'client frames must be masked');
            return null;
        }
        if (length > MAX_FRAME) {
            this.close(1009, 'frame too large');
            return null;
        }
        if (b.length < offset + 4 + length) {
            return null;
        }
        const mask = b.subarray(offset, offset + 4);
        const payload = Buffer.from(b.subarray(offset + 4, offset + 4 + length));
        for (let i = 0; i < payload.length; i += 1) {
            payload[i] ^= mask[i % 4];
        }
        this.buffer = b.subarray(offset + 4 + length);
        return { opcode, payload };
    }

    handle(opcode, payload) {
        if (opcode === OP_CLOSE) {
            const code = payload.length >= 2 ? payload.readUInt16BE(0) : 1000;
            this.close(code === 1005 || code === 1006 ? 1000 : code, '');
        } else if (opcode === OP_PING) {
            this.socket.write(frame(OP_PONG, payload));
        }
        // Text, binary, continuation and pong frames carry nothing the daemon acts on.
    }
}

class EventHub {
    constructor() {
        this.clients = new Set();
    }

    get size() {
        return this.clients.size;
    }

    /// Completes the opening handshake; the caller has checked path and token already.
    accept(req, socket, head) {
        const key = req.headers['sec-websocket-key'];
        const upgrade = String(req.headers.upgrade || '').toLowerCase();
        if (req.method !== 'GET' || upgrade !== 'websocket'
            || req.headers['sec-websocket-version'] !== '13'
            || typeof key !== 'string' || Buffer.from(key, 'base64').length !== 16) {
            rejectUpgrade(socket, 400, 'Bad Request', { error: { code: 'bad_handshake', message: 'Not a WebSocket handshake' } });
            return;
        }
        const accept = crypto.createHash('sha1').update(key + GUID).digest('base64');
        socket.write(
            'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
            + `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
        );
        const client = new Client(socket, (c) => this.clients.delete(c));
        this.clients.add(client);
        if (head && head.length > 0) {
            client.receive(head);
        }
    }

    broadcast(message) {
        this.broadcastText(JSON.stringify(message));
    }

    broadcastText(text) {
        for (const client of this.clients) {
            client.send(text);
        }
    }

    closeAll(code = 1001, reason = 'daemon shutting down') {
        for (const client of [...this.clients]) {
            client.close(code, reason);
        }
    }
}

module.exports = { EventHub, rejectUpgrade };
