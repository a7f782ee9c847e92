'use strict';

// Account registration and token checks, users and shares, rules, workflows and the audit log.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startDaemon, request, registerUser, tempDir } = require('../support/harness');

const register = (daemon, body, token) => request(daemon, 'POST', '/api/v1/auth/register', { body, token });

/// The user names of the accounts a test made (the seeded household members left out), sorted.
async function ownUsers(daemon) {
    const { users } = (await request(daemon, 'GET', '/api/v1/users')).body;
    return users.filter((u) => !['user-sam', 'user-robin'].includes(u.id)).map((u) => u.username).sort();
}

test('registration answers the stored user, and /auth/me accepts exactly the known tokens', async (t) => {
    const daemon = await startDaemon(t);
    const token = crypto.randomUUID();
    const id = crypto.randomUUID();
    const res = await register(daemon, { id, username: 'alice', display_name: 'Alice', auth_token: token });
    assert.equal(res.status, 200);
    assert.deepEqual(Object.keys(res.body), ['user']);
    assert.equal(res.body.user.id, id);
    assert.equal(res.body.user.username, 'alice');
    assert.equal(res.body.user.display_name, 'Alice');
    assert.equal(res.body.user.auth_token, undefined);

    const me = await request(daemon, 'GET', '/api/v1/auth/me', { token });
    assert.equal(me.status, 200);
    assert.equal(me.body.id, id);
    assert.equal(me.body.username, 'alice');
    assert.equal(me.body.display_name, 'Alice');
    assert.equal((await request(daemon, 'GET', '/api/v1/resources', { token })).status, 200, 'an account token works everywhere');

    // Re-linking with the bootstrap token replaces the account's token; the old one is refused.
    const fresh = crypto.randomUUID();
    const relinked = await register(daemon, { id, username: 'alice', display_name: 'Alice', auth_token: fresh });
    assert.equal(relinked.body.user.id, id);
    assert.equal((await request(daemon, 'GET', '/api/v1/auth/me', { token })).status, 401);
    assert.equal((await request(daemon, 'GET', '/api/v1/auth/me', { token: fresh })).status, 200);

    // A re-link that proposes another id for the same user name keeps the stored id.
    const other = await register(daemon, { id: crypto.randomUUID(), username: 'Alice', display_name: 'Alice', auth_token: crypto.randomUUID() });
    assert.equal(other.body.user.id, id);
    assert.deepEqual(await ownUsers(daemon), ['Alice']);
});

test('registration refuses wrong tokens, duplicates made by accounts and weak tokens', async (t) => {
    const daemon = await startDaemon(t);
    const alice = await registerUser(daemon, 'alice');

    const refused = await register(daemon, { id: 'x', username: 'mallory', display_name: 'M', auth_token: crypto.randomUUID() }, 'not-a-token');
    assert.equal(refused.status, 401);
    assert.deepEqual(refused.body, { error: 'Unauthorized' });

    // An account may add accounts, but not take over an existing one.
    const bob = await register(daemon, { id: crypto.randomUUID(), username: 'bob', display_name: 'Bob', auth_token: crypto.randomUUID() }, alice.token);
    assert.equal(bob.status, 200);
    for (const body of [
        { id: crypto.randomUUID(), username: 'BOB', display_name: 'Bob', auth_token: crypto.randomUUID() },
        { id: alice.user.id, username: 'carol', display_name: 'Carol', auth_token: crypto.randomUUID() },
    ]) {
        const dup = await register(daemon, body, alice.token);
        assert.equal(dup.status, 409);
        assert.equal(dup.body.error.message, 'That username is already taken.');
    }

    for (const body of [
        { id: 'y', username: 'dave', display_name: 'D', auth_token: 'short' },
        { id: 'y', username: '  ', display_name: 'D', auth_token: crypto.randomUUID() },
        { id: 'y', username: 'dave', display_name: 'D', auth_token: alice.token },
    ]) {
        const res = await register(daemon, body);
        assert.equal(res.status, 400, JSON.stringify(body));
        assert.equal(typeof res.body.error.message, 'string');
    }

    const users = (await request(daemon, 'GET', '/api/v1/users')).body.users;
    assert.deepEqual(await ownUsers(daemon), ['alice', 'bob']);
    for (const u of users) {
        assert.equal(typeof u.id, 'string');
        assert.equal(typeof u.display_name, 'string');
    }
});

test('shares between accounts', async (t) => {
    const daemon = await startDaemon(t);
    const alice = await registerUser(daemon, 'alice');
    const bob = await registerUser(daemon, 'bob');
    const body = { grantee_user_id: bob.user.id, scope: 'provider', target_id: 'prov-tuya', permission: 'write' };

    const created = await request(daemon, 'POST', '/api/v1/shares', { token: alice.token, body });
    assert.equal(created.status, 200);
    assert.equal(typeof created.body.id, 'string');

    const received = (await request(daemon, 'GET', '/api/v1/shares', { token: bob.token })).body;
    assert.deepEqual(received.granted, []);
    // Besides Alice's grant, the seeded household welcomes every new account with two shares.
    assert.deepEqual(received.received.map((s) => s.owner_user_id).sort(), [alice.user.id, 'user-sam', 'user-sam'].sort());
    const grant = received.received.find((s) => s.owner_user_id === alice.user.id);
    for (const key of ['id', 'owner_user_id', 'grantee_user_id', 'scope', 'target_id', 'permission', 'created_at']) {
        assert.equal(typeof grant[key], 'string', key);
    }
    assert.equal(grant.owner_user_id, alice.user.id);
    assert.equal(grant.permission, 'write');
    assert.equal((await request(daemon, 'GET', '/api/v1/shares', { token: alice.token })).body.granted.length, 1);

    for (const [token, bad, status] of [
        [alice.token, { ...body, scope: 'group' }, 400],
        [alice.token, { ...body, grantee_user_id: alice.user.id }, 400],
        [alice.token, { ...body, target_id: 'prov-nope' }, 404],
        [alice.token, { ...body, grantee_user_id: 'nobody' }, 404],
        [undefined, body, 403],
    ]) {
        const res = await request(daemon, 'POST', '/api/v1/shares', { token, body: bad });
        assert.equal(res.status, status, JSON.stringify(bad));
        assert.equal(typeof res.body.error.message, 'string');
    }

    assert.equal((await request(daemon, 'DELETE', `/api/v1/shares/${grant.id}`, { token: bob.token })).status, 404, 'only the owner revokes');
    assert.equal((await request(daemon, 'DELETE', `/api/v1/shares/${grant.id}`, { token: alice.token })).status, 200);
    const left = (await request(daemon, 'GET', '/api/v1/shares', { token: bob.token })).body.received;
    assert.deepEqual(left.map((s) => s.owner_user_id), ['user-sam', 'user-sam']);
});

test('rules, workflows and the audit log', async (t) => {
    const daemon = await startDaemon(t);
    const definition = { when: { resource_id: 'sensor-front-door', state: { open: true } }, then: [] };

    assert.equal((await request(daemon, 'POST', '/api/v1/rules', { body: { id: 'rule-door', name: 'Door', definition, context_id: 'ctx-a', enabled: true } })).status, 200);
    await request(daemon, 'POST', '/api/v1/rules', { body: { id: 'rule-door', name: 'Door (renamed)', definition, context_id: 'ctx-a', enabled: false } });
    await request(daemon, 'POST', '/api/v1/rules', { body: { name: 'Other rule', definition, context_id: 'ctx-b' } });
    const mine = (await request(daemon, 'GET', '/api/v1/rules?context_id=ctx-a')).body.rules;
    assert.deepEqual(mine.map((r) => [r.id, r.name, r.enabled]), [['rule-door', 'Door (renamed)', false]]);
    const seeded = (await request(daemon, 'GET', '/api/v1/rules')).body.rules.filter((r) => !r.context_id.startsWith('ctx-'));
    assert.equal((await request(daemon, 'GET', '/api/v1/rules')).body.rules.length, seeded.length + 2);
    assert.equal((await request(daemon, 'POST', '/api/v1/rules', { body: { name: 'x', definition: [] } })).status, 400);
    assert.equal((await request(daemon, 'DELETE', '/api/v1/rules/rule-door')).status, 200);
    assert.equal((await request(daemon, 'DELETE', '/api/v1/rules/rule-door')).status, 404);

    const wf = await request(daemon, 'POST', '/api/v1/workflows', { body: { name: 'Evening', context_id: 'ctx-a', definition: { steps: [] }, enabled: true } });
    assert.equal(typeof wf.body.id, 'string');
    assert.equal((await request(daemon, 'GET', '/api/v1/workflows?context_id=ctx-b')).body.workflows.length, 0);
    const run = await request(daemon, 'POST', `/api/v1/workflows/${wf.body.id}/run`, { body: {} });
    assert.equal(run.status, 200);
    assert.equal((await request(daemon, 'POST', '/api/v1/workflows/nope/run', { body: {} })).status, 404);

    const audit = (await request(daemon, 'GET', '/api/v1/audit?limit=100')).body.entries;
    assert.ok(audit.length >= 5);
    assert.equal(audit[0].action, 'workflow.run', 'newest first');
    assert.equal(audit[0].entity_type, 'workflow');
    assert.equal(audit[0].entity_id, wf.body.id);
    assert.ok(!Number.isNaN(Date.parse(audit[0].created_at)), audit[0].created_at);
    const exported = (await request(daemon, 'GET', '/api/v1/audit/export?format=json&limit=10000')).body;
    assert.equal(exported.entries.length, audit.length);
    assert.equal((await request(daemon, 'GET', '/api/v1/audit/export?format=csv')).status, 400);

    const before = new Date(Date.now() + 60000).toISOString();
    assert.equal((await request(daemon, 'POST', '/api/v1/audit/purge', { body: { before } })).status, 400, 'needs confirm');
    assert.equal((await request(daemon, 'POST', '/api/v1/audit/purge', { body: { before: 'soon', confirm: true } })).status, 400);
    const purged = await request(daemon, 'POST', '/api/v1/audit/purge', { body: { before, confirm: true } });
    assert.equal(purged.body.deleted, audit.length);
    assert.deepEqual((await request(daemon, 'GET', '/api/v1/audit')).body.entries, []);
});

test('feature services: container engine, metrics cache and the Tuya link', async (t) => {
    const daemon = await startDaemon(t);
    const call = (method, path, body) => request(daemon, method, `/api/v1${path}`, { body });
    const provider = async (id) => (await call('GET', '/providers')).body.providers.find((p) => p.id === id);

    const docker = (await call('GET', '/docker/config/status')).body;
    assert.equal(docker.connected, true);
    assert.equal(typeof docker.provider_state, 'string');
    assert.ok(Number.isInteger(docker.poll_interval_seconds));
    const noPath = await call('POST', '/docker/config/connect', { socket_path: ' ', include_stopped: true, poll_interval_seconds: 15 });
    assert.equal(noPath.body.success, false);
    assert.equal(typeof noPath.body.error, 'string');
    assert.equal((await call('POST', '/docker/config/disconnect', {})).status, 200);
    assert.equal((await provider('prov-docker')).state, 'disconnected');
    const connected = await call('POST', '/docker/config/connect', { socket_path: '/run/docker.sock', include_stopped: false, poll_interval_seconds: 15 });
    assert.equal(connected.body.success, true);
    assert.deepEqual([(await call('GET', '/docker/config/status')).body.include_stopped, (await provider('prov-docker')).state], [false, 'connected']);

    assert.deepEqual((await call('GET', '/metrics/config')).body, { metrics_cache_ttl_seconds: 300 });
    assert.deepEqual((await call('PUT', '/metrics/config', { metrics_cache_ttl_seconds: 600 })).body, { metrics_cache_ttl_seconds: 600 });
    const badTtl = await call('PUT', '/metrics/config', { metrics_cache_ttl_seconds: '600' });
    assert.equal(badTtl.status, 400);
    assert.equal(typeof badTtl.body.error.message, 'string');

    assert.equal((await call('POST', '/tuya/auth/disconnect', {})).status, 200);
    const off = (await call('GET', '/tuya/auth/status')).body;
    assert.deepEqual([off.connected, off.configured, off.provider_state], [false, false, 'disconnected']);
    assert.equal((await call('GET', '/tuya/auth/stream-health')).body.skipped, true);

    const noCode = await call('POST', '/tuya/auth/qr-code', { user_code: '' });
    assert.equal(typeof noCode.body.error, 'string');
    const qr = (await call('POST', '/tuya/auth/qr-code', { user_code: 'abc123' })).body;
    assert.equal(qr.success, true);
    assert.ok(qr.session_id && qr.qr_payload);
    const polls = [];
    for (let i = 0; i < 3; i += 1) {
        polls.push((await call('GET', `/tuya/auth/login/${qr.session_id}`)).body);
    }
    assert.deepEqual(polls.map((p) => [p.success, p.pending === true]), [[false, true], [false, true], [true, false]]);
    assert.match(polls[1].message, /discover/i);
    assert.equal((await call('GET', `/tuya/auth/login/${qr.session_id}`)).status, 404, 'a session ends with its success');
    const linked = (await call('GET', '/tuya/auth/status')).body;
    assert.deepEqual([linked.connected, linked.auth_mode, linked.user_code], [true, 'qr', 'abc123']);

    const missing = await call('POST', '/tuya/auth/openapi', { access_key: 'AK', secret_key: '', uid: 'u' });
    assert.equal(typeof missing.body.error, 'string');
    const openapi = await call('POST', '/tuya/auth/openapi', { access_key: 'AKIDabcdef', secret_key: 'the-secret', uid: 'u1', base_url: 'https://openapi.tuyaus.com' });
    assert.equal(openapi.body.success, true);
    const status = await call('GET', '/tuya/auth/status');
    assert.equal(status.body.auth_mode, 'openapi');
    assert.equal(status.body.secret_key_configured, true);
    assert.doesNotMatch(status.text, /the-secret|AKIDabcdef/);
    const health = (await call('GET', '/tuya/auth/stream-health')).body;
    assert.deepEqual([health.success, health.ok], [true, true]);
});

test('accounts and their tokens outlive a restart in the data folder; an unreadable file is set aside', async (t) => {
    const data = tempDir(t);
    const first = await startDaemon(t, { env: { KESTRUNE_DATA_DIR: data } });
    const token = crypto.randomUUID();
    assert.equal((await register(first, { username: 'ann', display_name: 'Ann', auth_token: token })).status, 200);
    await first.stop();
    const file = path.join(data, 'accounts.json');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.ok(!fs.readFileSync(file, 'utf8').includes(token), 'the token is kept as a digest only');

    const second = await startDaemon(t, { env: { KESTRUNE_DATA_DIR: data } });
    const me = await request(second, 'GET', '/api/v1/auth/me', { token });
    assert.equal(me.status, 200);
    assert.equal(me.body.username, 'ann');
    assert.deepEqual(await ownUsers(second), ['ann']);
    await second.stop();

    fs.writeFileSync(file, '{not json');
    const third = await startDaemon(t, { env: { KESTRUNE_DATA_DIR: data } });
    assert.equal((await request(third, 'GET', '/api/v1/auth/me', { token })).status, 401);
    assert.equal(fs.readFileSync(`${file}.unreadable`, 'utf8'), '{not json');
    assert.deepEqual(await ownUsers(third), []);
});

test('shares and alert changes outlive a restart in the data folder, as accounts do', async (t) => {
    const data = tempDir(t);
    const env = { KESTRUNE_DATA_DIR: data };
    const first = await startDaemon(t, { env });
    const alice = await registerUser(first, 'alice');
    const bob = await registerUser(first, 'bob');
    const body = { grantee_user_id: bob.user.id, scope: 'provider', target_id: 'prov-tuya', permission: 'read' };
    assert.equal((await request(first, 'POST', '/api/v1/shares', { token: alice.token, body })).status, 200);
    const seeded = (await request(first, 'GET', '/api/v1/alerts')).body.alerts.filter((a) => a.status === 'open');
    const [acked, reprioritised, suppressed] = seeded;
    assert.equal((await request(first, 'POST', `/api/v1/alerts/${acked.id}/acknowledge`, { body: {} })).status, 200);
    const priority = reprioritised.severity === 'low' ? 'critical' : 'low';
    assert.equal((await request(first, 'POST', `/api/v1/alerts/${reprioritised.id}/priority`, { body: { priority } })).status, 200);
    assert.equal((await request(first, 'POST', `/api/v1/alerts/${suppressed.id}/suppress`, { body: { indefinite: true } })).status, 200);
    const sharesBefore = (await request(first, 'GET', '/api/v1/shares', { token: bob.token })).body;
    const alertsBefore = (await request(first, 'GET', '/api/v1/alerts')).body.alerts;
    await first.stop();
    assert.equal(fs.statSync(path.join(data, 'state.json')).mode & 0o777, 0o600);

    const second = await startDaemon(t, { env });
    assert.deepEqual((await request(second, 'GET', '/api/v1/shares', { token: bob.token })).body, sharesBefore);
    const alertsAfter = new Map((await request(second, 'GET', '/api/v1/alerts')).body.alerts.map((a) => [a.id, a]));
    for (const changed of [acked, reprioritised, suppressed]) {
        assert.deepEqual(alertsAfter.get(changed.id), alertsBefore.find((a) => a.id === changed.id));
    }
    assert.equal(alertsAfter.get(acked.id).status, 'acknowledged');
    assert.equal(alertsAfter.get(reprioritised.id).severity, priority);
    assert.equal(alertsAfter.get(suppressed.id).status, 'suppressed');
    assert.equal(alertsAfter.size, alertsBefore.length);
    await second.stop();

    fs.writeFileSync(path.join(data, 'state.json'), '{not json');
    const third = await startDaemon(t, { env });
    assert.equal(fs.readFileSync(path.join(data, 'state.json.unreadable'), 'utf8'), '{not json');
    const fresh = (await request(third, 'GET', '/api/v1/alerts')).body.alerts;
    assert.equal(fresh.find((a) => a.id === acked.id).status, 'open', 'an unreadable file starts from the seed');
});
