'use strict';

// The synchronisation endpoints, actions with their pushed events, alerts and the per-resource
// endpoints, read the way the console reads them.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startDaemon, request, connectSocket } = require('../support/harness');

const PROVIDER_STATES = ['unconfigured', 'configured', 'connecting', 'connected', 'syncing', 'degraded', 'disconnected', 'error'];
const CATEGORIES = ['device', 'devices', 'service', 'services', 'information', 'workflow', 'workflows'];
const HEALTH = ['healthy', 'degraded', 'unhealthy', 'unknown'];
const EVENT_SEVERITIES = ['debug', 'info', 'warning', 'error', 'critical'];
const ALERT_SEVERITIES = ['critical', 'high', 'medium', 'low', 'informational'];
const ALERT_STATUSES = ['open', 'acknowledged', 'suppressed', 'resolved'];

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isIso = (v) => typeof v === 'string' && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(v);

async function get(daemon, path) {
    const res = await request(daemon, 'GET', path);
    assert.equal(res.status, 200, `${path}: ${res.text}`);
    return res.body;
}

test('the sync endpoints describe a small, plausible home in the shapes the console reads', async (t) => {
    const daemon = await startDaemon(t);
    const { providers } = await get(daemon, '/api/v1/providers');
    const { resources } = await get(daemon, '/api/v1/resources');
    const { relationships } = await get(daemon, '/api/v1/topology/relationships');
    const { events } = await get(daemon, '/api/v1/events?limit=100&since=1970-01-01T00:00:00.000Z');
    const { alerts } = await get(daemon, '/api/v1/alerts');

    assert.ok(providers.length >= 3);
    const providerIds = new Set(providers.map((p) => p.id));
    for (const p of providers) {
        assert.equal(typeof p.id, 'string');
        assert.equal(typeof p.name, 'string');
        assert.equal(typeof p.type, 'string');
        assert.ok(PROVIDER_STATES.includes(p.state), p.state);
        assert.equal(typeof p.plugin_id, 'string');
        assert.ok(isIso(p.last_sync));
    }

    const resourceIds = new Set(resources.map((r) => r.id));
    for (const r of resources) {
        for (const key of ['id', 'provider_id', 'external_id', 'context_id', 'name', 'type']) {
            assert.equal(typeof r[key], 'string', `${r.id}.${key}`);
        }
        assert.ok(providerIds.has(r.provider_id));
        assert.ok(CATEGORIES.includes(r.category), r.category);
        assert.ok(Array.isArray(r.capabilities) && r.capabilities.every((c) => typeof c === 'string'));
        assert.ok(isObject(r.metadata) && isObject(r.state) && isObject(r.health_summary));
        assert.ok(HEALTH.includes(r.health_status));
        assert.ok(isIso(r.updated_at));
        assert.equal(r.controls, undefined, 'controls come from their own endpoint');
    }
    const types = new Set(resources.map((r) => r.type));
    for (const type of ['light', 'switch', 'sensor', 'camera', 'container', 'host']) {
        assert.ok(types.has(type), `a ${type}`);
    }
    assert.ok(resources.filter((r) => r.metadata.area === 'Living room').length >= 4);
    assert.ok(resources.some((r) => r.state.online === false), 'an offline device');

    assert.ok(relationships.length > 0);
    for (const rel of relationships) {
        assert.ok(resourceIds.has(rel.source_id) && resourceIds.has(rel.target_id));
        assert.equal(typeof rel.relationship_type, 'string');
    }

    assert.ok(events.length >= 3);
    for (const e of events) {
        assert.equal(typeof e.id, 'string');
        assert.ok(resourceIds.has(e.resource_id));
        assert.ok(EVENT_SEVERITIES.includes(e.severity));
        assert.ok(isObject(e.data));
        assert.ok(isIso(e.timestamp));
    }
    const times = events.map((e) => Date.parse(e.timestamp));
    assert.deepEqual(times, [...times].sort((a, b) => a - b), 'oldest first');
    assert.ok(times.every((time) => time > Date.now() - 8 * 24 * 3600 * 1000), 'recent enough to survive retention');

    assert.ok(alerts.length >= 3);
    for (const a of alerts) {
        assert.equal(typeof a.id, 'string');
        assert.ok(providerIds.has(a.provider_id));
        assert.ok(ALERT_SEVERITIES.includes(a.severity));
        assert.ok(ALERT_STATUSES.includes(a.status));
        assert.ok(isIso(a.created_at) && isIso(a.updated_at));
        assert.ok(a.history.length >= 1);
        for (const h of a.history) {
            assert.equal(typeof h.id, 'string');
            assert.equal(typeof h.action, 'string');
            assert.ok(isObject(h.payload) && isIso(h.created_at));
        }
    }
    assert.ok(alerts.some((a) => a.status === 'open'));
});

test('events honour "since" (exclusive) and "limit", and refuse bad values', async (t) => {
    const daemon = await startDaemon(t);
    const { events: all } = await get(daemon, '/api/v1/events');
    const since = encodeURIComponent(all[2].timestamp);
    const { events: later } = await get(daemon, `/api/v1/events?since=${since}`);
    assert.deepEqual(later.map((e) => e.id), all.slice(3).map((e) => e.id));
    const { events: limited } = await get(daemon, `/api/v1/events?since=1970-01-01T00:00:00.000Z&limit=2`);
    assert.deepEqual(limited.map((e) => e.id), all.slice(0, 2).map((e) => e.id));

    for (const query of ['since=yesterday', 'limit=0', 'limit=abc', 'limit=1.5']) {
        const res = await request(daemon, 'GET', `/api/v1/events?${query}`);
        assert.equal(res.status, 400, query);
        assert.equal(typeof res.body.error.message, 'string');
    }
});

test('an action changes the model, answers success and pushes an event on the socket', async (t) => {
    const daemon = await startDaemon(t);
    const socket = await connectSocket(daemon);
    t.after(() => socket.close());
    const { events: before } = await get(daemon, '/api/v1/events');

    const res = await request(daemon, 'POST', '/api/v1/actions', {
        body: { resource_id: 'switch-tv-plug', action: 'switch.toggle', params: {} },
    });
    assert.equal(res.status, 200);
    assert.equal(res.body.success, true);
    assert.equal(res.body.result.state.on, false);

    const message = JSON.parse(await socket.next());
    assert.equal(message.type, 'resource.state_changed');
    assert.equal(message.data.resource_id, 'switch-tv-plug');
    assert.equal(message.data.state.on, false);

    const { resources } = await get(daemon, '/api/v1/resources');
    assert.equal(resources.find((r) => r.id === 'switch-tv-plug').state.on, false);
    const { events } = await get(daemon, `/api/v1/events?since=${encodeURIComponent(before.at(-1).timestamp)}`);
    assert.deepEqual(events.map((e) => e.type), ['resource.state_changed']);
    const controls = (await get(daemon, '/api/v1/resources/switch-tv-plug/controls')).controls;
    assert.equal(controls.find((c) => c.key === 'switch_1').value, false);

    // device.set writes a control, checked against its type and range.
    const set = await request(daemon, 'POST', '/api/v1/actions', {
        body: { resource_id: 'switch-tv-plug', action: 'device.set', params: { code: 'countdown_1', value: 600 } },
    });
    assert.equal(set.body.success, true);
    assert.equal(JSON.parse(await socket.next()).type, 'resource.state_changed');
    const after = (await get(daemon, '/api/v1/resources/switch-tv-plug/controls')).controls;
    assert.equal(after.find((c) => c.key === 'countdown_1').value, 600);

    const refusals = [
        [{ resource_id: 'switch-tv-plug', action: 'device.set', params: { code: 'countdown_1', value: -1 } }, 400],
        [{ resource_id: 'switch-tv-plug', action: 'device.set', params: { code: 'cur_power', value: 1 } }, 400],
        [{ resource_id: 'switch-tv-plug', action: 'container.stop', params: {} }, 400],
        [{ resource_id: 'light-living-lamp', action: 'light.set_brightness', params: { brightness: 'max' } }, 400],
        [{ resource_id: 'no-such-resource', action: 'switch.on', params: {} }, 404],
        [{ resource_id: 'switch-tv-plug', action: 'switch.on', params: [] }, 400],
    ];
    for (const [body, status] of refusals) {
        const refused = await request(daemon, 'POST', '/api/v1/actions', { body });
        assert.equal(refused.status, status, JSON.stringify(body));
        assert.equal(typeof refused.body.error.message, 'string');
    }

    // The daemon answers, but the device does not: success false with the daemon's message.
    const offline = await request(daemon, 'POST', '/api/v1/actions', {
        body: { resource_id: 'switch-kettle-plug', action: 'switch.on', params: {} },
    });
    assert.equal(offline.status, 200);
    assert.equal(offline.body.success, false);
    assert.equal(offline.body.error.message, 'Kettle plug is offline');

    // Camera movement records no event (cameras.test.js covers the camera actions).
    const ptz = await request(daemon, 'POST', '/api/v1/actions', {
        body: { resource_id: 'camera-front-door', action: 'camera.ptz', params: { direction: 'LEFT' } },
    });
    assert.equal(ptz.body.success, true);
    const { events: end } = await get(daemon, '/api/v1/events');
    assert.equal(end.length, before.length + 2);
});

test('the event socket checks the bearer token and speaks the protocol', async (t) => {
    const daemon = await startDaemon(t);
    const none = await connectSocket(daemon, { token: null });
    assert.equal(none.status, 401);
    assert.deepEqual(JSON.parse(none.body), { error: 'Unauthorized' });
    assert.equal((await connectSocket(daemon, { token: 'wrong-token' })).status, 401);
    assert.equal((await connectSocket(daemon, { path: '/api/v1/ws/other' })).status, 404);

    const socket = await connectSocket(daemon);
    socket.sendFrame(0x9, Buffer.from('hello'));
    assert.deepEqual(await socket.next(), { pong: 'hello' });
    socket.sendFrame(0x1, Buffer.from('ignored'));
    await socket.close();
    assert.equal(socket.closeCode, 1000);
});

test('alerts are acknowledged, re-prioritised and suppressed with history', async (t) => {
    const daemon = await startDaemon(t);
    const socket = await connectSocket(daemon);
    t.after(() => socket.close());
    const post = (path, body) => request(daemon, 'POST', `/api/v1/alerts/${path}`, { body });
    const current = async (id) => (await get(daemon, '/api/v1/alerts')).alerts.find((a) => a.id === id);

    assert.equal((await post('alert-kettle-offline/acknowledge', {})).status, 200);
    let alert = await current('alert-kettle-offline');
    assert.equal(alert.status, 'acknowledged');
    assert.ok(isIso(alert.acknowledged_at));
    assert.equal(alert.history.at(-1).action, 'acknowledged');
    const pushed = JSON.parse(await socket.next());
    assert.equal(pushed.type, 'alert.updated');
    assert.equal(pushed.data.id, 'alert-kettle-offline');

    assert.equal((await post('alert-kettle-offline/priority', { priority: 'critical' })).status, 200);
    alert = await current('alert-kettle-offline');
    assert.equal(alert.severity, 'critical');
    assert.deepEqual(alert.history.at(-1).payload, { from: 'high', to: 'critical' });

    const until = new Date(Date.now() + 3600 * 1000).toISOString();
    assert.equal((await post('alert-kettle-offline/suppress', { until })).status, 200);
    alert = await current('alert-kettle-offline');
    assert.equal(alert.status, 'suppressed');
    assert.equal(alert.suppressed_until, until);
    assert.equal((await post('alert-pve-disk/suppress', { indefinite: true })).status, 200);
    assert.equal((await current('alert-pve-disk')).suppressed_until, null);

    for (const [path, body, status] of [
        ['alert-kettle-offline/priority', { priority: 'Critical' }, 400],
        ['alert-kettle-offline/suppress', {}, 400],
        ['no-such-alert/acknowledge', {}, 404],
    ]) {
        const res = await post(path, body);
        assert.equal(res.status, status, path);
        assert.equal(typeof res.body.error.message, 'string');
    }
});

test('controls, rescanned metrics, impact and monitoring rules of one resource', async (t) => {
    const daemon = await startDaemon(t);
    const { controls } = await get(daemon, '/api/v1/resources/switch-tv-plug/controls');
    for (const c of controls) {
        assert.equal(typeof c.key, 'string');
        assert.equal(typeof c.writable, 'boolean');
        assert.equal(typeof c.value_type, 'string');
        assert.equal(c.state_key, undefined);
    }
    assert.ok(controls.find((c) => c.key === 'relay_status').options.length > 1);

    const rescan = await request(daemon, 'POST', '/api/v1/resources/host-pve-01/rescan', { body: {} });
    assert.equal(rescan.status, 200);
    assert.ok(rescan.body.metrics.some((m) => m.key === 'disk_percent' && typeof m.value === 'number'));

    const { resource_ids: impact } = await get(daemon, '/api/v1/resources/host-pve-01/impact');
    for (const id of ['container-home-assistant', 'container-jellyfin', 'light-living-ceiling', 'net-jellyfin-web']) {
        assert.ok(impact.includes(id), id);
    }
    assert.ok(!impact.includes('host-pve-01'));

    const created = await request(daemon, 'POST', '/api/v1/resources/host-pve-01/monitoring-rules', {
        body: { rules: [{ metric: 'disk_percent', above: 95 }, { metric: 'cpu_percent', above: 90 }], context_id: 'ctx-monitors' },
    });
    assert.equal(created.body.rule_ids.length, 2);
    const { rules } = await get(daemon, '/api/v1/rules?context_id=ctx-monitors');
    assert.deepEqual(rules.map((r) => r.id).sort(), created.body.rule_ids.slice().sort());
    assert.equal(rules[0].definition.resource_id, 'host-pve-01');

    for (const path of ['/api/v1/resources/nope/controls', '/api/v1/resources/nope/impact']) {
        const res = await request(daemon, 'GET', path);
        assert.equal(res.status, 404);
        assert.equal(typeof res.body.error.message, 'string');
    }
});

test('the seeded home has something for every presentation rule the pages apply', async (t) => {
    const daemon = await startDaemon(t, { env: { KESTRUNE_TEST_CONTROL: '1' } });
    const { providers } = await get(daemon, '/api/v1/providers');
    const { resources } = await get(daemon, '/api/v1/resources');
    const { relationships } = await get(daemon, '/api/v1/topology/relationships');
    const { events } = await get(daemon, '/api/v1/events?limit=1000');
    const { alerts } = await get(daemon, '/api/v1/alerts');
    const { rules } = await get(daemon, '/api/v1/rules');
    const { workflows } = await get(daemon, '/api/v1/workflows');
    const byId = new Map(resources.map((r) => [r.id, r]));
    const cameras = resources.filter((r) => r.type === 'camera');
    const has = (list, predicate, what) => assert.ok(list.some(predicate), what);

    has(cameras, (c) => c.capabilities.includes('camera.ptz') && c.metadata.zoom_supported === true, 'PTZ with zoom');
    has(cameras, (c) => c.capabilities.includes('PTZ') && !c.capabilities.includes('camera.ptz'), 'the PTZ word');
    has(cameras, (c) => !c.capabilities.some((x) => /ptz/i.test(x)) && c.metadata.ptz_supported !== true, 'no PTZ');
    has(cameras, (c) => c.state.online !== true, 'an offline camera');
    has(resources, (r) => r.capabilities.includes('light.set_brightness'), 'a dimmable light');
    has(resources, (r) => r.type === 'container' && ['exited', 'dead'].includes(String(r.state.status).toLowerCase()), 'an exited container');
    has(resources, (r) => r.type === 'container' && r.state.health === 'unhealthy' && r.health_status === 'healthy', 'error by state only');
    has(resources, (r) => r.type === 'sensor' && r.state.temperature !== undefined && r.state.humidity === undefined, 'temperature only');
    has(resources, (r) => r.capabilities.includes('monitoring'), 'a monitorable resource');
    for (const health of ['healthy', 'degraded', 'unhealthy', 'unknown']) {
        has(resources, (r) => r.health_status === health, health);
    }
    for (const type of ['network.service', 'network.application', 'network.host', 'network.gateway', 'network.switch', 'network.subnet']) {
        has(resources, (r) => r.type === type, type);
    }
    has(relationships, (x) => x.relationship_type === 'runs_on' && byId.get(x.source_id).type.startsWith('network.s')
        && byId.get(x.target_id).type === 'network.host', 'a service nested in its host');
    const controls = (await Promise.all(resources.map((r) => get(daemon, `/api/v1/resources/${r.id}/controls`))))
        .flatMap((c) => c.controls);
    for (const kind of ['boolean', 'number', 'enum']) {
        has(controls, (c) => c.value_type === kind && c.writable, `a writable ${kind} control`);
    }
    has(controls, (c) => !c.writable, 'a read-only control');

    for (const severity of EVENT_SEVERITIES) {
        has(events, (e) => e.severity === severity, `a ${severity} event`);
    }
    has(events, (e) => Date.parse(e.timestamp) < Date.now() - 5 * 24 * 3600 * 1000, 'events from days ago');
    for (const severity of ALERT_SEVERITIES) {
        has(alerts, (a) => a.severity === severity && a.status === 'open', `an open ${severity} alert`);
    }
    for (const status of ALERT_STATUSES) {
        has(alerts, (a) => a.status === status, `a ${status} alert`);
    }
    has(alerts, (a) => a.status === 'suppressed' && a.suppressed_until === null, 'suppressed indefinitely');
    has(alerts, (a) => a.summary.startsWith('{') && JSON.parse(a.summary).metric_key === 'online', 'an offline summary');
    for (const state of ['connected', 'degraded', 'syncing', 'error']) {
        has(providers, (p) => p.state === state, `a ${state} provider`);
    }
    has(rules, (r) => r.definition.type === 'metric_threshold' && r.enabled === false, 'a disabled monitor');
    has(rules, (r) => r.definition.trigger && r.definition.trigger.cron, 'a cron rule');
    has(workflows, (w) => w.definition.steps.some((s) => s.type === 'branch'), 'a branch step');
    for (const context of ['personal', 'work']) {
        has(resources, (r) => r.context_id === context, `a ${context} resource`);
    }

    // The local half of the home names only seeded resources and actions they offer.
    const home = (await request(daemon, 'GET', '/__test/home', { token: null })).body;
    for (const id of [...home.areas.flatMap((a) => a.resource_ids), ...home.favorites.map((f) => f.resource_id)]) {
        assert.ok(byId.has(id), id);
    }
    has(home.areas, (a) => a.resource_ids.length === 0, 'an empty area');
    for (const step of home.scenes.flatMap((s) => s.steps)) {
        assert.ok(byId.get(step.resource_id).capabilities.includes(step.action), `${step.resource_id} ${step.action}`);
    }
});
