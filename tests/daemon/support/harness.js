'use strict';

// Starts the test daemon as a child process on 127.0.0.1 with an ephemeral port, talks HTTP
// and WebSocket to it, and stops it again.

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
const ENTRY = path.join(ROOT, 'runtime', 'dist', 'index.js');
const BOOTSTRAP = 'bootstrap-token-for-tests-0001';

function tempDir(t) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-daemon-test-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    return dir;
}

/// Starts a daemon. `env` is added to a minimal environment (none of the caller's KESTRUNE_*).
/// Resolves once it listens, or once it exits when `expectExit` is set.
function startDaemon(t, { env = {}, cwd = ROOT, expectExit = false } = {}) {
    const child = spawn(process.execPath, [ENTRY], {
        cwd,
        env: {
            PATH: process.env.PATH,
            KESTRUNE_TEST_PORT: '0',
            KESTRUNE_AUTH_TOKEN: BOOTSTRAP,
            ...env,
        },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    const daemon = { child, stdout: '', stderr: '', exitCode: undefined, signal: undefined };
    daemon.exited = new Promise((resolve) => {
        child.on('exit', (code, signal) => {
            daemon.exitCode = code;
            daemon.signal = signal;
            resolve({ code, signal });
        });
    });
    child.stderr.on('data', (chunk) => { daemon.stderr += chunk; });
    daemon.stop = async () => {
        if (daemon.exitCode === undefined) {
            child.kill('SIGKILL');
            await daemon.exited;
        }
    };
    t.after(() => daemon.stop());

    return new Promise((resolve, reject) => {
        child.stdout.on('data', (chunk) => {
            daemon.stdout += chunk;
            const m = /listening on http:\/\/([^\s]+):(\d+)/.exec(daemon.stdout);
            if (m && !daemon.port) {
                daemon.port = Number(m[2]);
                daemon.base = `http://127.0.0.1:${daemon.port}`;
                if (!expectExit) {
                    resolve(daemon);
                }
            }
        });
        daemon.exited.then(({ code }) => {
            if (expectExit) {
                resolve(daemon);
            } else if (!daemon.port) {
                reject(new Error(`daemon exited with ${code} before listening: ${daemon.stderr}`));
            }
        });
    });
}

/// One HTTP request. Returns {status, body (JSON when it parses, else text), text, headers}.
async function request(daemon, method, urlPath, { token = BOOTSTRAP, body, headers = {} } = {}) {
    const h = { Accept: 'application/json', ...headers };
    if (token) {
        h.Authorization = `Bearer ${token}`;
    }
    let payload;
    if (body !== undefined) {
        h['Content-Type'] = 'application/json';
        payload = typeof body === 'string' ? body : JSON.stringify(body);
    }
    const res = await fetch(`${daemon.base}${urlPath}`, { method, headers: h, body: payload });
    const text = await res.text();
    let parsed = text;
    try {
        parsed = text === '' ? null : JSON.parse(text);
    } catch (error) {
        // keep the text
    }
    return { status: res.status, body: parsed, text, headers: res.headers };
}

/// A minimal WebSocket client: the handshake, masked frames out, text frames in.
function connectSocket(daemon, { token = BOOTSTRAP, path: wsPath = '/api/v1/ws/events' } = {}) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(daemon.port, '127.0.0.1');
        const key = crypto.randomBytes(16).toString('base64');
        let buffer = Buffer.alloc(0);
        let opened = false;
        const client = { socket, messages: [], waiters: [], closed: false, closeCode: null };
        const deliver = () => {
            while (client.waiters.length > 0 && (client.messages.length > 0 || client.closed)) {
                const waiter = client.waiters.shift();
                if (client.messages.length > 0) {
                    waiter.resolve(client.messages.shift());
                } else {
                    waiter.reject(new Error('socket closed'));
                }
            }
        };
        client.next = (timeoutMs = 5000) => new Promise((res, rej) => {
            const timer = setTimeout(() => rej(new Error('no message within time')), timeoutMs);
            client.waiters.push({
                resolve: (m) => { clearTimeout(timer); res(m); },
                reject: (e) => { clearTimeout(timer); rej(e); },
            });
            deliver();
        });
        client.sendFrame = (opcode, payload) => {
            const mask = crypto.randomBytes(4);
            const masked = Buffer.from(payload);
            for (let i = 0; i < masked.length; i += 1) {
                masked[i] ^= mask[i % 4];
            }
            socket.write(Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | masked.length]), mask, masked]));
        };
        client.close = () => new Promise((res) => {
            if (client.closed) {
                res();
                return;
            }
            socket.once('close', res);
            client.sendFrame(0x8, Buffer.from([0x03, 0xe8]));
        });
        socket.on('error', (error) => { if (!opened) reject(error); });
        socket.on('close', () => { client.closed = true; deliver(); });
        socket.on('data', (chunk) => {
            buffer = Buffer.concat([buffer, chunk]);
            if (!opened) {
                const end = buffer.indexOf('\r\n\r\n');
                if (end < 0) {
                    return;
                }
                const head = buffer.subarray(0, end).toString('latin1');
                const status = Number(/^HTTP\/1\.1 (\d+)/.exec(head)[1]);
                if (status !== 101) {
                    socket.destroy();
                    resolve({ rejected: true, status, head, body: buffer.subarray(end + 4).toString('utf8') });
                    return;
                }
                const accept = crypto.createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
                if (!head.includes(`Sec-WebSocket-Accept: ${accept}`)) {
                    reject(new Error('bad Sec-WebSocket-Accept'));
                    return;
                }
                opened = true;
                buffer = buffer.subarray(end + 4);
                resolve(client);
            }
            while (buffer.length >= 2) {
                let length = buffer[1] & 0x7f;
                let offset = 2;
                if (length === 126) {
                    if (buffer.length < 4) return;
                    length = buffer.readUInt16BE(2);
                    offset = 4;
                } else if (length === 127) {
                    if (buffer.length < 10) return;
                    length = Number(buffer.readBigUInt64BE(2));
                    offset = 10;
                }
                if (buffer.length < offset + length) {
                    return;
                }
                const opcode = buffer[0] & 0x0f;
                const payload = buffer.subarray(offset, offset + length);
                buffer = buffer.subarray(offset + length);
                if (opcode === 0x1) {
                    client.messages.push(payload.toString('utf8'));
                } else if (opcode === 0x8) {
                    client.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : null;
                } else if (opcode === 0xa) {
                    client.messages.push({ pong: payload.toString('utf8') });
                }
                deliver();
            }
        });
        const headers = [
            `GET ${wsPath} HTTP/1.1`, `Host: 127.0.0.1:${daemon.port}`, 'Upgrade: websocket',
            'Connection: Upgrade', `Sec-WebSocket-Key: ${key}`, 'Sec-WebSocket-Version: 13',
        ];
        if (token) {
            headers.push(`Authorization: Bearer ${token}`);
        }
        socket.write(`${headers.join('\r\n')}\r\n\r\n`);
    });
}

/// Registers an account with the bootstrap token; returns {user, token}.
async function registerUser(daemon, username, extra = {}) {
    const token = crypto.randomUUID();
    const res = await request(daemon, 'POST', '/api/v1/auth/register', {
        body: { id: crypto.randomUUID(), username, display_name: username, auth_token: token, ...extra },
    });
    if (res.status !== 200) {
        throw new Error(`registration failed: ${res.status} ${res.text}`);
    }
    return { user: res.body.user, token };
}

module.exports = { ROOT, ENTRY, BOOTSTRAP, tempDir, startDaemon, request, connectSocket, registerUser };
