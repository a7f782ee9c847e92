'use strict';

// The HTTP server: reads JSON bodies, applies scripted faults, checks bearer tokens,
// dispatches to the route table and writes JSON replies; hands event-socket upgrades to
// the hub.

const http = require('node:http');
const {
    HttpError, Reply, RawReply, UNAUTHORIZED_BODY,
} = require('./errors');
const { matchRoute, API } = require('./routes');
const { handleControl, allowedClient } = require('./control');
const { rejectUpgrade } = require('./websocket');

const MAX_BODY = 1024 * 1024;
const EVENTS_PATH = `${API}/ws/events`;

function sendJson(res, status, body) {
    const text = body === undefined || body === null ? '' : JSON.stringify(body);
    res.writeHead(status, {
        'Content-Type': 'application/json; charset=utf-8',
        'Content-Length': Buffer.byteLength(text),
        'Cache-Control': 'no-store',
    });
    res.end(text);
}

function sendScripted(res, rule) {
    const status = rule.status;
    if (!rule.hasBody) {
        sendJson(res, status, { error: { code: 'injected', message: `Injected fault (${status})` } });
    } else if (typeof rule.body === 'string') {
        res.writeHead(status, { 'Content-Type': rule.contentType || 'text/plain; charset=utf-8' });
        res.end(rule.body);
    } else {
        sendJson(res, status, rule.body);
    }
}

function readBody(req) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        req.on('data', (chunk) => {
            size += chunk.length;
            if (size > MAX_BODY) {
                reject(new HttpError(413, 'body_too_large', 'The request body is too large'));
                req.destroy();
                return;
            }
            chunks.push(chunk);
        });
        req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
        req.on('error', reject);
    });
}

function parseJson(text) {
    if (text.trim() === '') {
        return { body: undefined, invalid: false };
    }
    try {
        return { body: JSON.parse(text), invalid: false };
    } catch (error) {
        return { body: undefined, invalid: true };
    }
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/// `d`: {routes, auth, faults, hub, model, controlEnabled, exit, log}.
function createDaemonServer(d) {
    function principalOf(req) {
        const principal = d.auth.authenticate(req.headers.authorization);
        let label = 'none';
        if (principal) {
            label = principal.kind === 'user' ? `user:${principal.user.id}` : 'bootstrap';
        } else if (req.headers.authorization !== undefined) {
            label = 'refused';
        }
        return { principal, label };
    }

    // Delays, drops or answers a request as a test scripted it. True when it was answered.
    async function applyFault(rule, answer, drop) {
        if (!rule) {
            return false;
        }
        if (rule.delayMs > 0) {
            await sleep(rule.delayMs);
        }
        if (rule.drop) {
            drop();
            return true;
        }
        if (rule.status !== null) {
            answer(rule);
            return true;
        }
        return false;
    }

    async function handleControlRequest(req, res, url) {
        if (!allowedClient(req)) {
            sendJson(res, 403, { error: { code: 'forbidden', message: 'Test control answers loopback clients only' } });
            return;
        }
        const { body, invalid } = parseJson(await readBody(req));
        if (invalid) {
            throw new HttpError(400, 'invalid_json', 'The request body is not valid JSON');
        }
        const result = handleControl(req.method, url.pathname, body || {}, d);
        sendJson(res, result.status, result.body);
    }

    async function handle(req, res) {
        const url = new URL(req.url, 'http://localhost');
        if (url.pathname.startsWith('/__test/') && d.controlEnabled) {
            await handleControlRequest(req, res, url);
            return;
        }
        const raw = await readBody(req);
        const { body, invalid } = parseJson(raw);
        const { principal, label } = principalOf(req);
        const entry = d.faults.log(req, url, label, invalid ? { invalid_json: raw.length } : body);
        if (entry) {
            res.on('finish', () => { entry.status = res.statusCode; });
        }
        const rule = d.faults.match(req.method, url.pathname);
        if (await applyFault(rule, (r) => sendScripted(res, r), () => req.socket.destroy())) {
            return;
        }

        const found = matchRoute(d.routes, req.method === 'HEAD' ? 'GET' : req.method, url.pathname);
        if (!found) {
            // No "error" member: the console reads this as an endpoint it does not know.
            sendJson(res, 404, { message: `No route for ${req.method} ${url.pathname}` });
            return;
        }
        if (found.methodMismatch) {
            throw new HttpError(405, 'method_not_allowed', `${req.method} is not allowed on ${url.pathname}`);
        }
        if (found.route.access !== 'public' && !principal) {
            sendJson(res, 401, UNAUTHORIZED_BODY);
            return;
        }
        if (invalid) {
            throw new HttpError(400, 'invalid_json', 'The request body is not valid JSON');
        }
        const result = await found.route.handler({
            principal, body, query: url.searchParams, params: found.params, req,
        });
        if (result instanceof RawReply) {
            res.writeHead(result.status, {
                'Content-Type': result.contentType,
                'Content-Length': result.body.length,
                'Cache-Control': 'no-cache',
            });
            res.end(req.method === 'HEAD' ? undefined : result.body);
        } else if (result instanceof Reply) {
            sendJson(res, result.status, result.body);
        } else {
            sendJson(res, 200, result);
        }
    }

    async function handleUpgrade(req, socket, head) {
        socket.on('error', () => socket.destroy());
        const url = new URL(req.url, 'http://localhost');
        if (url.pathname !== EVENTS_PATH) {
            rejectUpgrade(socket, 404, 'Not Found', { message: `No socket at ${url.pathname}` });
            return;
        }
        const { principal, label } = principalOf(req);
        d.faults.log(req, url, label, undefined);
        const rule = d.faults.match('GET', url.pathname);
        const injected = (r) => rejectUpgrade(socket, r.status, 'Injected',
            r.hasBody ? r.body : { error: { code: 'injected', message: `Injected fault (${r.status})` } });
        const answered = await applyFault(rule, injected, () => socket.destroy());
        if (answered) {
            return;
        }
        if (!principal) {
            rejectUpgrade(socket, 401, 'Unauthorized', UNAUTHORIZED_BODY);
            return;
        }
        d.hub.accept(req, socket, head);
    }

    const server = http.createServer((req, res) => {
        handle(req, res).catch((error) => {
            if (res.headersSent) {
                res.destroy();
                return;
            }
            if (error instanceof HttpError) {
                sendJson(res, error.status, error.body());
                return;
            }
            d.log(`internal error on ${req.method} ${req.url}: ${error.stack || error}`, true);
            // No "message": the console then shows its own internal-error text.
            sendJson(res, 500, { error: { code: 'internal_error' } });
        });
    });
    // Idle connections stay open longer than clients keep theirs, so a client never reuses
    // one the server is just closing (Node's default of 5 s loses that race under load).
    server.keepAliveTimeout = 65000;
    server.headersTimeout = 66000;
    server.on('upgrade', (req, socket, head) => {
        handleUpgrade(req, socket, head).catch((error) => {
            d.log(`socket upgrade failed: ${error.stack || error}`, true);
            socket.destroy();
        });
    });
    server.on('clientError', (error, socket) => {
        if (socket.writable) {
            socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
        }
    });
    return server;
}

module.exports = { createDaemonServer };
