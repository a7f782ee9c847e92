'use strict';

// Start-up: configuration file and environment, the start record, health, the control
// interface being absent by default, and the fault modes settable at start.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, BOOTSTRAP, tempDir, startDaemon, request } = require('../support/harness');

const sha = (text) => `sha256:${crypto.createHash('sha256').update(text).digest('hex')}`;

test('reads the configuration file and environment, binds loopback only, and records its start', async (t) => {
    const dir = tempDir(t);
    const configPath = path.join(dir, 'kestruned.yaml');
    const record = path.join(dir, 'record.jsonl');
    fs.writeFileSync(configPath, [
        'server:',
        '  host: 0.0.0.0',
        '  port: 7420',
        '  auth_token: file-token-0123456789',
        '  allow_cidrs:',
        '    - "0.0.0.0/0"',
        '',
        'data:',
        `  dir: "${path.join(dir, 'data')}"`,
        '',
        'plugins:',
        '  dirs:',
        `    - ${path.join(ROOT, 'plugins', 'tuya')}`,
        `    - ${path.join(ROOT, 'plugins', 'docker')}`,
        `    - ${path.join(ROOT, 'plugins', 'proxmox')}`,
        '  config:',
        '    com.veltora.tuya:',
        '      poll_interval_seconds: 30',
        '      api_key: very-secret',
        '  disabled:',
        '    - com.kestrune.docker',
        '',
    ].join('\n'));
    const daemon = await startDaemon(t, {
        cwd: dir,
        env: {
            KESTRUNE_CONFIG: configPath,
            KESTRUNE_AUTH_TOKEN: '',
            KESTRUNE_DATA_DIR: path.join(dir, 'data'),
            KESTRUNE_ENV_FILE: path.join(dir, '.env'),
            KESTRUNE_APPLE_TEAM_ID: 'ABCDE12345',
            TUYA_ACCESS_ID: 'tuya-id',
            TUYA_ACCESS_KEY: 'tuya-secret',
            KESTRUNE_TEST_RECORD: record,
            UNRELATED_VARIABLE: 'x',
        },
    });

    const lines = fs.readFileSync(record, 'utf8').trim().split('\n');
    assert.equal(lines.length, 1);
    const start = JSON.parse(lines[0]);
    assert.equal(start.pid, daemon.child.pid);
    assert.equal(fs.realpathSync(start.cwd), fs.realpathSync(dir));
    assert.deepEqual(start.argv, [path.join(ROOT, 'runtime', 'dist', 'index.js')]);
    assert.equal(start.env.KESTRUNE_CONFIG, configPath);
    assert.equal(start.env.KESTRUNE_APPLE_TEAM_ID, 'ABCDE12345');
    assert.equal(start.env.TUYA_ACCESS_ID, 'tuya-id');
    assert.equal(start.env.TUYA_ACCESS_KEY, sha('tuya-secret'), 'secret values are recorded as digests');
    assert.equal(start.env.UNRELATED_VARIABLE, undefined);
    assert.equal(start.config.requested_host, '0.0.0.0');
    assert.equal(start.config.host, '127.0.0.1');
    assert.deepEqual(start.listening, { host: '127.0.0.1', port: daemon.port });
    assert.equal(start.config.auth_token, sha('file-token-0123456789'));
    assert.deepEqual(start.config.allow_cidrs, ['0.0.0.0/0']);
    assert.equal(start.config.plugin_config['com.veltora.tuya'].poll_interval_seconds, 30);
    assert.equal(start.config.plugin_config['com.veltora.tuya'].api_key, sha('very-secret'));
    assert.doesNotMatch(fs.readFileSync(record, 'utf8'), /very-secret|tuya-secret|file-token/);

    // The file's token is the bootstrap token when the environment gives none.
    assert.equal((await request(daemon, 'GET', '/api/v1/providers', { token: 'file-token-0123456789' })).status, 200);
    // The registry lists the configured plugins that are not disabled.
    const registry = await request(daemon, 'GET', '/api/v1/registry', { token: 'file-token-0123456789' });
    assert.deepEqual(registry.body.providers.map((p) => p.plugin_id).sort(), ['com.kestrune.proxmox', 'com.veltora.tuya']);
    // A disabled plugin is not loaded: its provider and what came from it are not served;
    // the others' are.
    const get = async (p) => (await request(daemon, 'GET', `/api/v1${p}`, { token: 'file-token-0123456789' })).body;
    const providers = await get('/providers');
    const list = (body, key) => (Array.isArray(body) ? body : body[key]);
    const providerIds = list(providers, 'providers').map((p) => p.id);
    assert.ok(!providerIds.includes('prov-docker'));
    assert.ok(providerIds.includes('prov-tuya'));
    const resources = list(await get('/resources'), 'resources');
    assert.ok(resources.length > 0);
    assert.ok(resources.every((r) => r.provider_id !== 'prov-docker'));
    assert.ok(resources.some((r) => r.provider_id === 'prov-tuya'));
    const events = list(await get('/events?limit=1000'), 'events');
    assert.ok(events.length > 0 && events.every((e) => e.provider_id !== 'prov-docker'));
    const alerts = list(await get('/alerts'), 'alerts');
    assert.ok(alerts.length > 0 && alerts.every((a) => a.provider_id !== 'prov-docker'));
    const resourceIds = new Set(resources.map((r) => r.id));
    const relationships = list(await get('/topology/relationships'), 'relationships');
    assert.ok(relationships.length > 0);
    assert.ok(relationships.every((r) => resourceIds.has(r.source_id) && resourceIds.has(r.target_id)));
    // A new account still registers, and is welcomed only with what is there.
    const registered = await request(daemon, 'POST', '/api/v1/auth/register', {
        token: 'file-token-0123456789',
        body: { id: 'u-new', username: 'newcomer', display_name: 'Newcomer', auth_token: 'newcomer-token-0123456789' },
    });
    assert.equal(registered.status, 200);
    const received = await request(daemon, 'GET', '/api/v1/shares', { token: 'newcomer-token-0123456789' });
    const targets = JSON.stringify(received.body);
    assert.match(targets, /camera-front-door/);
    assert.doesNotMatch(targets, /prov-docker/);
});

test('health answers without a token; the control interface is absent by default', async (t) => {
    const daemon = await startDaemon(t);
    const health = await request(daemon, 'GET', '/api/v1/health', { token: null });
    assert.equal(health.status, 200);
    assert.equal(health.body.status, 'ok');
    assert.equal(typeof health.body.version, 'string');
    assert.match(health.headers.get('content-type'), /^application\/json/);

    for (const [method, p] of [['GET', '/__test/state'], ['GET', '/__test/requests'], ['POST', '/__test/exit']]) {
        const res = await request(daemon, method, p, { body: method === 'POST' ? { code: 3 } : undefined });
        assert.equal(res.status, 404, p);
    }
    assert.equal((await request(daemon, 'GET', '/api/v1/health')).status, 200, 'still running');

    // Without a configuration file the daemon's own plugin folders make the registry.
    const registry = await request(daemon, 'GET', '/api/v1/registry');
    assert.equal(registry.body.providers.length, 7);
});

test('a bad configuration file or an unusable port ends the start with code 1', async (t) => {
    const dir = tempDir(t);
    const bad = path.join(dir, 'kestruned.yaml');
    fs.writeFileSync(bad, 'server:\n  port: "not a port"\n');
    const d1 = await startDaemon(t, { env: { KESTRUNE_CONFIG: bad }, expectExit: true });
    assert.equal(d1.exitCode, 1);
    assert.match(d1.stderr, /Invalid port/);

    const d2 = await startDaemon(t, { env: { KESTRUNE_CONFIG: path.join(dir, 'missing.yaml') }, expectExit: true });
    assert.equal(d2.exitCode, 1);

    const running = await startDaemon(t);
    const d3 = await startDaemon(t, { env: { KESTRUNE_TEST_PORT: String(running.port) }, expectExit: true });
    assert.equal(d3.exitCode, 1);
    assert.match(d3.stderr, /cannot listen/);

    const d4 = await startDaemon(t, { env: { KESTRUNE_TEST_HOST: '10.0.0.1' }, expectExit: true });
    assert.equal(d4.exitCode, 1, 'a non-loopback test host is refused');
});

test('fault modes set at start: exit code, never healthy, ignored SIGTERM', async (t) => {
    const dir = tempDir(t);
    const record = path.join(dir, 'record.jsonl');

    const atStart = await startDaemon(t, { env: { KESTRUNE_TEST_EXIT_CODE: '3', KESTRUNE_TEST_RECORD: record }, expectExit: true });
    assert.equal(atStart.exitCode, 3);
    assert.equal(JSON.parse(fs.readFileSync(record, 'utf8')).listening, null);

    const later = await startDaemon(t, { env: { KESTRUNE_TEST_EXIT_CODE: '1', KESTRUNE_TEST_EXIT_AFTER_MS: '300' } });
    assert.equal((await request(later, 'GET', '/api/v1/health', { token: null })).status, 200);
    assert.deepEqual(await later.exited, { code: 1, signal: null });

    const sick = await startDaemon(t, { env: { KESTRUNE_TEST_NEVER_HEALTHY: '1' } });
    const health = await request(sick, 'GET', '/api/v1/health', { token: null });
    assert.equal(health.status, 503);
    assert.notEqual(health.body.status, 'ok');

    const stubborn = await startDaemon(t, { env: { KESTRUNE_TEST_IGNORE_SIGTERM: '1' } });
    stubborn.child.kill('SIGTERM');
    await new Promise((resolve) => { setTimeout(resolve, 300); });
    assert.equal((await request(stubborn, 'GET', '/api/v1/health', { token: null })).status, 200);
    assert.match(stubborn.stdout, /ignoring SIGTERM/);
    stubborn.child.kill('SIGKILL');
    assert.equal((await stubborn.exited).signal, 'SIGKILL');

    const polite = await startDaemon(t);
    polite.child.kill('SIGTERM');
    assert.deepEqual(await polite.exited, { code: 0, signal: null });
});

test('refused tokens get 401 with "error": "Unauthorized"; unknown routes get a bare 404', async (t) => {
    const daemon = await startDaemon(t);
    for (const token of [null, 'wrong-token', ` ${BOOTSTRAP}x`]) {
        for (const p of ['/api/v1/providers', '/api/v1/auth/me']) {
            const res = await request(daemon, 'GET', p, { token });
            assert.equal(res.status, 401, `${p} with ${token}`);
            assert.deepEqual(res.body, { error: 'Unauthorized' });
        }
    }
    // The token is trimmed like the console trims it.
    assert.equal((await request(daemon, 'GET', '/api/v1/providers', { headers: { Authorization: `Bearer  ${BOOTSTRAP} ` }, token: null })).status, 200);

    const missing = await request(daemon, 'GET', '/api/v1/no-such-endpoint');
    assert.equal(missing.status, 404);
    assert.equal(missing.body.error, undefined, 'no "error" member, so the console shows its endpoint text');

    const wrongMethod = await request(daemon, 'DELETE', '/api/v1/providers');
    assert.equal(wrongMethod.status, 405);
    assert.equal(typeof wrongMethod.body.error.message, 'string');

    const badJson = await request(daemon, 'POST', '/api/v1/actions', { body: '{not json' });
    assert.equal(badJson.status, 400);
    assert.equal(typeof badJson.body.error.message, 'string');
});
