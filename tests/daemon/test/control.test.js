'use strict';

// The test control interface (KESTRUNE_TEST_CONTROL=1): scripted faults, the request log,
// health, SIGTERM handling, exit, pushed messages and raised alerts.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startDaemon, request, connectSocket, registerUser } = require('../support/harness');

const CONTROL = { KESTRUNE_TEST_CONTROL: '1' };
const control = (daemon, method, path, body) => request(daemon, method, `/__test/${path}`, { token: null, body });

test('scripted faults answer, delay or drop matching requests', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });

    await control(daemon, 'POST', 'faults', { path: '/api/v1/providers', status: 500, body: { error: { message: 'Provider store is locked' } }, times: 1 });
    const scripted = await request(daemon, 'GET', '/api/v1/providers');
    assert.deepEqual([scripted.status, scripted.body], [500, { error: { message: 'Provider store is locked' } }]);
    assert.equal((await request(daemon, 'GET', '/api/v1/providers')).status, 200, 'used up after one request');

    await control(daemon, 'POST', 'faults', { method: 'POST', path: '/api/v1/alerts/*', status: 503 });
    assert.equal((await request(daemon, 'GET', '/api/v1/alerts')).status, 200, 'other methods and paths pass');
    const injected = await request(daemon, 'POST', '/api/v1/alerts/alert-pve-disk/acknowledge', { body: {} });
    assert.equal(injected.status, 503);
    assert.equal(typeof injected.body.error.message, 'string');

    await control(daemon, 'POST', 'faults', { path: '/api/v1/resources', status: 500, body: null });
    const empty = await request(daemon, 'GET', '/api/v1/resources');
    assert.deepEqual([empty.status, empty.text], [500, '']);
    await control(daemon, 'POST', 'faults', { path: '/api/v1/events', status: 500, body: 'Internal Server Error', content_type: 'text/plain' });
    const text = await request(daemon, 'GET', '/api/v1/events');
    assert.deepEqual([text.status, text.text, text.headers.get('content-type')], [500, 'Internal Server Error', 'text/plain']);

    await control(daemon, 'POST', 'faults', { path: '/api/v1/health', delay_ms: 50, times: 1 });
    assert.equal((await request(daemon, 'GET', '/api/v1/health', { token: null })).status, 200, 'a delay alone still answers');

    await control(daemon, 'POST', 'faults', { path: '/api/v1/topology/relationships', drop: true });
    await assert.rejects(request(daemon, 'GET', '/api/v1/topology/relationships'));

    await control(daemon, 'POST', 'faults', { path: '/api/v1/ws/events', status: 503, times: 1 });
    assert.equal((await connectSocket(daemon)).status, 503);
    const socket = await connectSocket(daemon);
    assert.equal(socket.status, undefined, 'the next upgrade succeeds');
    await socket.close();

    const listed = (await control(daemon, 'GET', 'faults')).body.faults;
    assert.deepEqual(listed.map((f) => f.path).sort(), ['/api/v1/alerts/*', '/api/v1/events', '/api/v1/resources', '/api/v1/topology/relationships']);
    assert.equal((await control(daemon, 'DELETE', 'faults')).status, 200);
    assert.equal((await request(daemon, 'GET', '/api/v1/resources')).status, 200);

    for (const bad of [{ status: 500 }, { path: 'no-slash', status: 500 }, { path: '/x', status: 42 }]) {
        assert.equal((await control(daemon, 'POST', 'faults', bad)).status, 400, JSON.stringify(bad));
    }
});

test('the request log tells who called what, without secrets', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });
    const alice = await registerUser(daemon, 'alice');
    await request(daemon, 'GET', '/api/v1/events?since=1970-01-01T00:00:00.000Z&limit=100', { token: alice.token });
    await request(daemon, 'GET', '/api/v1/alerts', { token: 'wrong-token' });
    await request(daemon, 'GET', '/api/v1/health', { token: null });

    const log = (await control(daemon, 'GET', 'requests')).body.requests;
    assert.deepEqual(log.map((r) => [r.method, r.path, r.auth, r.status]), [
        ['POST', '/api/v1/auth/register', 'bootstrap', 200],
        ['GET', '/api/v1/events', `user:${alice.user.id}`, 200],
        ['GET', '/api/v1/alerts', 'refused', 401],
        ['GET', '/api/v1/health', 'none', 200],
    ]);
    assert.deepEqual(log[1].query, { since: '1970-01-01T00:00:00.000Z', limit: '100' });
    assert.equal(log[0].body.username, 'alice');
    assert.equal(log[0].body.auth_token, '<redacted>');
    assert.equal(log[0].headers.authorization, '<redacted>');
    assert.equal(log[0].headers['content-type'], 'application/json');
    assert.doesNotMatch(JSON.stringify(log), new RegExp(alice.token));

    await control(daemon, 'DELETE', 'requests');
    assert.deepEqual((await control(daemon, 'GET', 'requests')).body.requests, []);
});

test('health, SIGTERM handling and exit are switched at run time', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });
    await control(daemon, 'POST', 'health', { healthy: false });
    assert.equal((await request(daemon, 'GET', '/api/v1/health', { token: null })).status, 503);
    await control(daemon, 'POST', 'health', { healthy: true });
    assert.equal((await request(daemon, 'GET', '/api/v1/health', { token: null })).body.status, 'ok');

    await control(daemon, 'POST', 'sigterm', { ignore: true });
    assert.equal((await control(daemon, 'GET', 'state')).body.ignore_sigterm, true);
    daemon.child.kill('SIGTERM');
    await new Promise((resolve) => { setTimeout(resolve, 300); });
    assert.equal((await control(daemon, 'GET', 'state')).body.pid, daemon.child.pid, 'still running');

    assert.equal((await control(daemon, 'POST', 'exit', { code: 300 })).status, 400);
    assert.equal((await control(daemon, 'POST', 'exit', { code: 7 })).status, 200);
    assert.deepEqual(await daemon.exited, { code: 7, signal: null });
});

test('pushed messages and raised alerts reach the event socket', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });
    const socket = await connectSocket(daemon);
    t.after(() => socket.close());
    assert.equal((await control(daemon, 'GET', 'state')).body.websocket_clients, 1);

    await control(daemon, 'POST', 'broadcast', { type: 'resource.updated', data: { resource_id: 'light-living-lamp' } });
    assert.deepEqual(JSON.parse(await socket.next()), { type: 'resource.updated', data: { resource_id: 'light-living-lamp' } });
    await control(daemon, 'POST', 'broadcast', { text: '[1, 2]' });
    assert.equal(await socket.next(), '[1, 2]');

    const raised = await control(daemon, 'POST', 'alerts', { title: 'Water leak in the kitchen', severity: 'critical', resource_id: 'switch-kettle-plug' });
    const message = JSON.parse(await socket.next());
    assert.equal(message.type, 'alert.raised');
    assert.equal(message.data.id, raised.body.alert.id);
    assert.equal(message.data.title, 'Water leak in the kitchen');
    assert.equal(message.data.provider_id, 'prov-tuya');
    const { alerts } = (await request(daemon, 'GET', '/api/v1/alerts')).body;
    assert.equal(alerts.find((a) => a.id === raised.body.alert.id).status, 'open');
});

test('alert copies make a large listing without socket messages', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });
    const before = (await request(daemon, 'GET', '/api/v1/alerts')).body.alerts;
    const socket = await connectSocket(daemon);
    const copied = await control(daemon, 'POST', 'alert-copies', { count: 25 });
    assert.equal(copied.status, 200);
    const reply = await request(daemon, 'GET', '/api/v1/alerts');
    const listed = reply.body.alerts;
    assert.equal(listed.length, before.length + 25);
    assert.equal(copied.body.alerts, listed.length);
    assert.equal(copied.body.listing_bytes, Buffer.byteLength(reply.text));
    assert.equal(new Set(listed.map((a) => a.id)).size, listed.length, 'every id its own');
    assert.equal(new Set(listed.flatMap((a) => a.history.map((h) => h.id))).size,
        listed.reduce((n, a) => n + a.history.length, 0), 'every history entry its own');
    await control(daemon, 'POST', 'broadcast', { type: 'marker', data: {} });
    assert.equal(JSON.parse(await socket.next()).type, 'marker', 'nothing was pushed before the marker');
    await socket.close();
    for (const bad of [{}, { count: -1 }, { count: 1.5 }, { count: 1000001 }]) {
        assert.equal((await control(daemon, 'POST', 'alert-copies', bad)).status, 400, JSON.stringify(bad));
    }
});
