'use strict';

// Test-only control: scripted faults (status, body, delay, dropped connection), health,
// SIGTERM handling, exit, pushed messages, raised alerts, and the request log. The fault
// state always exists (the KESTRUNE_TEST_* start settings use it); the HTTP interface under
// /__test/ exists only with KESTRUNE_TEST_CONTROL=1, and answers loopback clients only.

const { HttpError } = require('./errors');
const { isLoopbackHost } = require('./config');
const { redactSecrets } = require('./record');
const { localHome } = require('./seed');

const MAX_LOG = 2000;
const SECRET_KEYS = /^(auth_token|access_key|secret_key|password|pin|token|signature)$/i;

function redact(value) {
    if (Array.isArray(value)) {
        return value.map(redact);
    }
    if (value && typeof value === 'object') {
        const out = {};
        for (const [k, v] of Object.entries(value)) {
            out[k] = SECRET_KEYS.test(k) && typeof v === 'string' ? '<redacted>' : redact(v);
        }
        return out;
    }
    return value;
}

class FaultState {
    constructor(test) {
        this.healthy = !test.neverHealthy;
        this.ignoreSigterm = test.ignoreSigterm;
        this.rules = [];
        this.requests = [];
        this.nextRuleId = 1;
        this.nextSeq = 1;
        this.logEnabled = test.control;
    }

    addRule(body) {
        if (typeof body.path !== 'string' || !body.path.startsWith('/')) {
            throw new HttpError(400, 'invalid_fault', '"path" must start with "/" (a trailing "*" matches a prefix)');
        }
        const rule = {
            id: this.nextRuleId++,
            method: typeof body.method === 'string' ? body.method.toUpperCase() : null,
            path: body.path,
            status: Number.isInteger(body.status) ? body.status : null,
            hasBody: Object.prototype.hasOwnProperty.call(body, 'body'),
            body: body.body,
            contentType: typeof body.content_type === 'string' ? body.content_type : null,
            delayMs: Number.isInteger(body.delay_ms) ? Math.max(0, body.delay_ms) : 0,
            drop: body.drop === true,
            times: Number.isInteger(body.times) && body.times > 0 ? body.times : null,
        };
        if (rule.status !== null && (rule.status < 100 || rule.status > 599)) {
            throw new HttpError(400, 'invalid_fault', '"status" must be an HTTP status');
        }
        this.rules.push(rule);
        return rule;
    }

    /// The first rule for this request, used up when it had a count.
    match(method, path) {
        const index = this.rules.findIndex((r) => (r.method === null || r.method === method)
            && (r.path.endsWith('*') ? path.startsWith(r.path.slice(0, -1)) : r.path === path));
        if (index < 0) {
            return null;
        }
        const rule = this.rules[index];
        if (rule.times !== null) {
            rule.times -= 1;
            if (rule.times === 0) {
                this.rules.splice(index, 1);
            }
        }
        return rule;
    }

    log(req, url, principal, body) {
        if (!this.logEnabled) {
            return null;
        }
        const headers = { ...req.headers };
        if (headers.authorization !== undefined) {
            headers.authorization = '<redacted>';
        }
        const entry = {
            seq: this.nextSeq++,
            time: new Date().toISOString(),
            method: req.method,
            path: url.pathname,
            query: Object.fromEntries(url.searchParams),
            headers,
            auth: principal,
            body: redact(body),
            status: null,
        };
        this.requests.push(entry);
        if (this.requests.length > MAX_LOG) {
            this.requests.shift();
        }
        return entry;
    }
}

function ruleView(rule) {
    return {
        id: rule.id, method: rule.method, path: rule.path, status: rule.status, delay_ms: rule.delayMs,
        drop: rule.drop, times: rule.times,
    };
}

/// {"per_second": N, "backlog"?: M}: M events at once, then N events a second (recorded every
/// 10 ms, pushed on the socket as actions' events are) on a resource of the home, until a
/// stream of 0 stops it.
let streaming = null;
function eventStream(model, body) {
    const perSecond = body.per_second;
    if (!Number.isInteger(perSecond) || perSecond < 0 || perSecond > 100000) {
        throw new HttpError(400, 'invalid_stream', '"per_second" must be an integer from 0 to 100000');
    }
    if (streaming) {
        clearInterval(streaming.timer);
        streaming = null;
    }
    const recorded = { count: 0 };
    const resource = model.resources.values().next().value;
    const backlog = Number.isInteger(body.backlog) ? Math.min(Math.max(body.backlog, 0), 1000000) : 0;
    for (let i = 0; i < backlog; i += 1) {
        model.recordEvent('resource.state_changed', resource, { backlog: i });
    }
    if (perSecond > 0) {
        const start = Date.now();
        const timer = setInterval(() => {
            const due = Math.floor(((Date.now() - start) * perSecond) / 1000);
            for (; recorded.count < due; recorded.count += 1) {
                model.recordEvent('resource.state_changed', resource, { n: recorded.count });
            }
        }, 10);
        timer.unref();
        streaming = { timer, recorded };
    }
    return { per_second: perSecond, events: model.events.length };
}

/// Copies of the listed alerts, `count` more in all, added quietly (no socket message): a large
/// listing for the console's next pull. Answers the listing's size in bytes.
function copyAlerts(model, body) {
    const count = body.count;
    if (!Number.isInteger(count) || count < 0 || count > 1000000) {
        throw new HttpError(400, 'invalid_count', '"count" must be an integer from 0 to 1000000');
    }
    const originals = [...model.alerts.values()];
    if (originals.length === 0 && count > 0) {
        throw new HttpError(409, 'no_alerts', 'There is no alert to copy');
    }
    for (let i = 0; i < count; i += 1) {
        const original = originals[i % originals.length];
        const id = `${original.id}-c${model.alerts.size}`;
        const copy = JSON.parse(JSON.stringify(original));
        copy.history = copy.history.map((entry) => ({ ...entry, id: `${id}-${entry.id}` }));
        model.alerts.set(id, { ...copy, id, title: `${original.title} #${i + 1}` });
    }
    const listing = Buffer.byteLength(JSON.stringify({ alerts: model.listAlerts() }));
    return { alerts: model.alerts.size, listing_bytes: listing };
}

/// Handles /__test/... Returns {status, body}. `deps`: {faults, model, hub, exit}.
function handleControl(method, path, body, deps) {
    const state = deps.faults;
    const route = `${method} ${path}`;
    switch (route) {
    case 'GET /__test/state':
        return {
            status: 200,
            body: {
                pid: process.pid, healthy: state.healthy, ignore_sigterm: state.ignoreSigterm,
                websocket_clients: deps.hub.size, faults: state.rules.map(ruleView),
                config_path: deps.settings.configPath,
                plugin_config: redactSecrets(deps.settings.pluginConfig),
                disabled_plugins: deps.settings.disabledPlugins,
                plugins: (deps.registry || []).map((plugin) => plugin.plugin_id),
                resources: deps.model.resources.size,
                events: deps.model.events.length,
            },
        };
    case 'GET /__test/requests':
        return { status: 200, body: { requests: state.requests } };
    case 'DELETE /__test/requests':
        state.requests = [];
        return { status: 200, body: { success: true } };
    case 'GET /__test/faults':
        return { status: 200, body: { faults: state.rules.map(ruleView) } };
    case 'POST /__test/faults':
        return { status: 200, body: ruleView(state.addRule(body)) };
    case 'DELETE /__test/faults':
        state.rules = [];
        return { status: 200, body: { success: true } };
    case 'POST /__test/health':
        state.healthy = body.healthy !== false;
        return { status: 200, body: { healthy: state.healthy } };
    case 'POST /__test/sigterm':
        state.ignoreSigterm = body.ignore === true;
        return { status: 200, body: { ignore_sigterm: state.ignoreSigterm } };
    case 'POST /__test/exit': {
        if (!Number.isInteger(body.code) || body.code < 0 || body.code > 255) {
            throw new HttpError(400, 'invalid_exit', '"code" must be an integer from 0 to 255');
        }
        const delay = Number.isInteger(body.delay_ms) ? Math.max(0, body.delay_ms) : 50;
        setTimeout(() => deps.exit(body.code), delay);
        return { status: 200, body: { exiting: true, code: body.code, delay_ms: delay } };
    }
    case 'POST /__test/broadcast':
        // {"type", "data"} goes out as a daemon message; {"text"} goes out verbatim, so a
        // test can send what no daemon would (not JSON, a JSON array, ...).
        if (typeof body.text === 'string') {
            deps.hub.broadcastText(body.text);
        } else if (typeof body.type === 'string') {
            deps.model.publish(body.type, body.data === undefined ? {} : body.data);
        } else {
            throw new HttpError(400, 'invalid_message', '"type" or "text" is required');
        }
        return { status: 200, body: { delivered_to: deps.hub.size } };
    case 'POST /__test/alerts':
        return { status: 200, body: { alert: deps.model.raiseAlert(body) } };
    case 'POST /__test/alert-copies':
        return { status: 200, body: copyAlerts(deps.model, body) };
    case 'POST /__test/event-stream':
        return { status: 200, body: eventStream(deps.model, body) };
    case 'POST /__test/scripts/local-network':
        return { status: 200, body: deps.localNetwork.setScript(body) };
    case 'POST /__test/scripts/tuya-login':
        return { status: 200, body: deps.features.setTuyaLoginScript(body) };
    case 'GET /__test/home':
        return { status: 200, body: localHome() };
    case 'GET /__test/media':
        return { status: 200, body: deps.media.status() };
    default:
        throw new HttpError(404, 'not_found', `No test control at ${route}`);
    }
}

function allowedClient(req) {
    const address = String(req.socket.remoteAddress || '').replace(/^::ffff:/, '');
    return isLoopbackHost(address);
}

module.exports = { FaultState, handleControl, allowedClient, redact };
