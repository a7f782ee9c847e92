'use strict';

// The REST interface under /api/v1 (and the passkey association document at the root).
// Each route names who may call it: 'public' needs no token, 'any' takes the bootstrap token
// or an account's token.

const { HttpError, Reply, RawReply } = require('./errors');
const { describe, actorId } = require('./auth');
const { welcomeShares } = require('./seed');

const API = '/api/v1';

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function requireObject(body) {
    if (!isObject(body)) {
        throw new HttpError(400, 'invalid_body', 'The request body must be a JSON object');
    }
    return body;
}

function intParam(query, key, fallback, min, max) {
    const text = query.get(key);
    if (text === null || text === '') {
        return fallback;
    }
    const n = Number(text);
    if (!Number.isInteger(n) || n < min || n > max) {
        throw new HttpError(400, 'invalid_query', `"${key}" must be an integer from ${min} to ${max}`);
    }
    return n;
}

function timeParam(value, key) {
    const ms = typeof value === 'string' ? Date.parse(value) : NaN;
    if (Number.isNaN(ms)) {
        throw new HttpError(400, 'invalid_query', `"${key}" must be an ISO-8601 time`);
    }
    return ms;
}

function optionalText(query, key) {
    const value = query.get(key);
    return value === null ? null : value;
}

function requireUser(principal) {
    if (principal.kind !== 'user') {
        throw new HttpError(403, 'user_required', 'Sign in with an account to manage shares');
    }
    return principal.user;
}

/// The route table. `d` holds the daemon's parts: {model, auth, passkeys, features, registry,
/// faults, version, startedAt}.
function buildRoutes(d) {
    const { model, auth, passkeys, features } = d;
    const r = [];
    const add = (method, path, access, handler) => r.push({ method, path, access, handler });

    add('GET', `${API}/health`, 'public', () => {
        if (!d.faults.healthy) {
            return new Reply(503, { status: 'starting', service: 'kestruned' });
        }
        const answered = d.faults.onHealthAnswered;
        if (answered) {
            d.faults.onHealthAnswered = null;
            answered();
        }
        return {
            status: 'ok',
            service: 'kestruned',
            version: d.version,
            uptime_seconds: Math.floor((Date.now() - d.startedAt) / 1000),
        };
    });

    // ---- accounts and passkeys ----
    add('POST', `${API}/auth/register`, 'any', (c) => {
        const body = requireObject(c.body);
        const known = new Set(auth.listUsers().map((u) => u.id));
        const user = auth.register(c.principal, body);
        model.addAudit(actorId(c.principal), 'user.registered', 'user', user.id, { username: user.username });
        if (!known.has(user.id)) {
            // The household shares a little with every new account (the Sharing tab's "received"),
            // of what is there: a disabled plugin's resources and providers are not.
            for (const share of welcomeShares(user.id)) {
                const targets = share.scope === 'provider' ? model.providers : model.resources;
                if (targets.has(share.target_id)) {
                    model.createShare(share.owner_user_id, share, (id) => auth.userExists(id));
                }
            }
        }
        return { user };
    });
    add('GET', `${API}/auth/me`, 'any', (c) => describe(c.principal));
    add('GET', '/.well-known/apple-app-site-association', 'public', () => passkeys.associationDocument());
    add('POST', `${API}/auth/passkey/register/options`, 'any',
        (c) => passkeys.registerOptions(c.principal, requireObject(c.body)));
    add('POST', `${API}/auth/passkey/register/verify`, 'any',
        (c) => passkeys.registerVerify(c.principal, requireObject(c.body)));
    add('POST', `${API}/auth/passkey/login/options`, 'public', (c) => passkeys.loginOptions(requireObject(c.body)));
    add('POST', `${API}/auth/passkey/login/verify`, 'public', (c) => passkeys.loginVerify(requireObject(c.body)));

    // ---- inventory ----
    add('GET', `${API}/registry`, 'any', () => ({ providers: d.registry }));
    add('GET', `${API}/providers`, 'any', () => ({ providers: model.listProviders() }));
    add('GET', `${API}/resources`, 'any', () => ({ resources: model.listResources() }));
    add('GET', `${API}/topology/relationships`, 'any', () => ({ relationships: model.relationships.map((x) => ({ ...x })) }));
    add('GET', `${API}/events`, 'any', (c) => {
        const since = c.query.get('since');
        const sinceMs = since === null || since === '' ? null : timeParam(since, 'since');
        return { events: model.listEvents(sinceMs, intParam(c.query, 'limit', 100, 1, 1000)) };
    });
    add('GET', `${API}/alerts`, 'any', () => ({ alerts: model.listAlerts() }));
    add('GET', `${API}/resources/:id/controls`, 'any', (c) => ({ controls: model.resourceControls(c.params.id) }));
    add('POST', `${API}/resources/:id/rescan`, 'any', (c) => ({ metrics: model.rescan(c.params.id) }));
    add('GET', `${API}/resources/:id/impact`, 'any', (c) => ({ resource_ids: model.impact(c.params.id) }));
    add('POST', `${API}/resources/:id/monitoring-rules`, 'any', (c) => ({
        rule_ids: model.createMonitoringRules(actorId(c.principal), c.params.id, requireObject(c.body)),
    }));

    // ---- actions and alerts ----
    add('POST', `${API}/actions`, 'any', (c) => {
        const body = requireObject(c.body);
        if (typeof body.resource_id !== 'string' || typeof body.action !== 'string') {
            throw new HttpError(400, 'invalid_action', '"resource_id" and "action" are required', { success: false });
        }
        const params = body.params === undefined ? {} : body.params;
        if (!isObject(params)) {
            throw new HttpError(400, 'invalid_action', '"params" must be an object', { success: false });
        }
        return model.executeAction(actorId(c.principal), body.resource_id, body.action, params);
    });
    add('POST', `${API}/alerts/:id/acknowledge`, 'any', (c) => ({
        alert: model.acknowledgeAlert(actorId(c.principal), c.params.id),
    }));
    add('POST', `${API}/alerts/:id/priority`, 'any', (c) => ({
        alert: model.setAlertPriority(actorId(c.principal), c.params.id, requireObject(c.body).priority),
    }));
    add('POST', `${API}/alerts/:id/suppress`, 'any', (c) => ({
        alert: model.suppressAlert(actorId(c.principal), c.params.id, requireObject(c.body)),
    }));

    // ---- rules, workflows, audit ----
    add('GET', `${API}/rules`, 'any', (c) => ({ rules: model.listRules(optionalText(c.query, 'context_id')) }));
    add('POST', `${API}/rules`, 'any', (c) => ({ rule: model.upsertRule(actorId(c.principal), requireObject(c.body)) }));
    add('DELETE', `${API}/rules/:id`, 'any', (c) => {
        model.deleteRule(actorId(c.principal), c.params.id);
        return { success: true };
    });
    add('GET', `${API}/workflows`, 'any', (c) => ({ workflows: model.listWorkflows(optionalText(c.query, 'context_id')) }));
    add('POST', `${API}/workflows`, 'any', (c) => {
        const workflow = model.createWorkflow(actorId(c.principal), requireObject(c.body));
        return { id: workflow.id, workflow };
    });
    add('POST', `${API}/workflows/:id/run`, 'any', (c) => model.runWorkflow(actorId(c.principal), c.params.id));
    add('GET', `${API}/audit`, 'any', (c) => ({ entries: model.auditEntries(intParam(c.query, 'limit', 100, 1, 10000)) }));
    add('GET', `${API}/audit/export`, 'any', (c) => {
        const format = c.query.get('format') || 'json';
        if (format !== 'json') {
            throw new HttpError(400, 'invalid_query', 'Only "json" export is supported');
        }
        return {
            format,
            exported_at: new Date().toISOString(),
            entries: model.auditEntries(intParam(c.query, 'limit', 10000, 1, 10000)),
        };
    });
    add('POST', `${API}/audit/purge`, 'any', (c) => {
        const body = requireObject(c.body);
        if (body.confirm !== true) {
            throw new HttpError(400, 'confirmation_required', 'Purging the audit log needs "confirm": true');
        }
        return { deleted: model.purgeAudit(timeParam(body.before, 'before')) };
    });

    // ---- users and shares ----
    add('GET', `${API}/users`, 'any', () => ({ users: auth.listUsers() }));
    add('GET', `${API}/shares`, 'any', (c) => (c.principal.kind === 'user'
        ? model.sharesOf(c.principal.user.id)
        : { granted: [], received: [] }));
    add('POST', `${API}/shares`, 'any', (c) => {
        const user = requireUser(c.principal);
        const share = model.createShare(user.id, requireObject(c.body), (id) => auth.userExists(id));
        return { id: share.id, share };
    });
    add('DELETE', `${API}/shares/:id`, 'any', (c) => {
        model.revokeShare(requireUser(c.principal).id, c.params.id);
        return { success: true };
    });

    // ---- feature services ----
    add('GET', `${API}/docker/config/status`, 'any', () => features.dockerStatus());
    add('POST', `${API}/docker/config/connect`, 'any', (c) => features.dockerConnect(requireObject(c.body)));
    add('POST', `${API}/docker/config/disconnect`, 'any', () => features.dockerDisconnect());
    add('GET', `${API}/metrics/config`, 'any', () => features.metricsConfig());
    add('PUT', `${API}/metrics/config`, 'any', (c) => features.saveMetricsConfig(requireObject(c.body)));
    add('GET', `${API}/tuya/auth/status`, 'any', () => features.tuyaStatus());
    add('POST', `${API}/tuya/auth/qr-code`, 'any', (c) => features.tuyaQrCode(requireObject(c.body)));
    add('GET', `${API}/tuya/auth/login/:id`, 'any', (c) => features.tuyaPollLogin(c.params.id));
    add('POST', `${API}/tuya/auth/openapi`, 'any', (c) => features.tuyaOpenApi(requireObject(c.body)));
    add('GET', `${API}/tuya/auth/stream-health`, 'any', () => features.tuyaStreamHealth());
    add('POST', `${API}/tuya/auth/disconnect`, 'any', () => features.tuyaDisconnect());
    const net = d.localNetwork;
    add('GET', `${API}/local-network/config/status`, 'any', () => net.status());
    add('POST', `${API}/local-network/config/connect`, 'any', (c) => net.connect(requireObject(c.body)));
    add('GET', `${API}/local-network/config/scan-progress`, 'any', () => net.progress());
    add('POST', `${API}/local-network/config/cancel-scan`, 'any', () => net.cancel());
    add('POST', `${API}/local-network/config/disconnect`, 'any', () => net.disconnect());

    // ---- camera media (no token: players open these URLs with no headers of ours) ----
    const mediaReply = async (promise) => {
        const found = await promise;
        if (!found) {
            throw new HttpError(404, 'not_found', 'No such media');
        }
        return new RawReply(200, found.contentType, found.body);
    };
    add('GET', '/media/hls/:camera/:file', 'public', (c) => mediaReply(d.media.hlsFile(c.params.file)));
    add('GET', '/media/snapshots/:file', 'public', (c) => mediaReply(mediaStill(d.media, 'snapshot', c.params.file, '.jpg')));
    add('GET', '/media/clips/:file', 'public', (c) => mediaReply(mediaStill(d.media, 'clip', c.params.file, '.mp4')));

    return r.map(compile);
}

async function mediaStill(media, kind, file, ext) {
    if (!file.endsWith(ext)) {
        return null;
    }
    return media.still(kind, file.slice(0, -ext.length));
}

function compile(route) {
    const names = [];
    const source = route.path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/:([a-z]+)/g, (_, name) => {
        names.push(name);
        return '([^/]+)';
    });
    return { ...route, regex: new RegExp(`^${source}$`), names };
}

/// Finds the route of a request: {route, params}, {methodMismatch: true} or null.
function matchRoute(routes, method, path) {
    let pathMatched = false;
    for (const route of routes) {
        const m = route.regex.exec(path);
        if (!m) {
            continue;
        }
        pathMatched = true;
        if (route.method !== method) {
            continue;
        }
        const params = {};
        route.names.forEach((name, i) => {
            try {
                params[name] = decodeURIComponent(m[i + 1]);
            } catch (error) {
                throw new HttpError(400, 'invalid_path', 'Malformed percent-encoding in the path');
            }
        });
        return { route, params };
    }
    return pathMatched ? { methodMismatch: true } : null;
}

module.exports = { buildRoutes, matchRoute, API };
