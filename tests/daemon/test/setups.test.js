'use strict';

// Scripted provider setups: the local network scan running through its phases, the Tuya QR
// sign-in on a schedule a test sets, the container engine config, plugin settings read back
// from kestruned.yaml after a restart, and the request log and fault table on these routes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startDaemon, request, tempDir } = require('../support/harness');

const CONTROL = { KESTRUNE_TEST_CONTROL: '1' };
const api = (daemon, method, p, body) => request(daemon, method, `/api/v1${p}`, { body });
const control = (daemon, method, p, body) => request(daemon, method, `/__test/${p}`, { token: null, body });
const connectBody = {
    subnets: ['192.168.1.0/24'], scan_interval_seconds: 300, continuous_scan: true, empty_findings_timeout_seconds: 120,
    ping_enabled: true, mdns_enabled: false, port_scan_enabled: true, application_discovery_enabled: true,
    port_scan_timeout_ms: 750, ping_concurrency: 32,
};

async function pollUntilEnded(daemon) {
    const seen = [];
    for (let i = 0; i < 50; i += 1) {
        const progress = (await api(daemon, 'GET', '/local-network/config/scan-progress')).body;
        seen.push(progress);
        if (!progress.scanning) {
            return seen;
        }
    }
    throw new Error('the scan did not end');
}

test('local network scans run through scripted phases to complete, error or cancelled', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });

    const idle = (await api(daemon, 'GET', '/local-network/config/scan-progress')).body;
    assert.deepEqual(idle, { scanning: false, phase: 'idle', devices_found: 0, applications_found: 0, other_findings: 0, message: '' });
    const status = (await api(daemon, 'GET', '/local-network/config/status')).body;
    assert.deepEqual([status.connected, status.provider_state, status.subnets], [true, 'degraded', ['192.168.1.0/24']]);

    // Paced by polls: two of scanning, then complete; the completed scan brings a printer.
    const script = {
        steps: [
            { phase: 'ping_sweep', devices_found: 2, message: 'Pinging' },
            { phase: 'port_scan', after_polls: 1, devices_found: 5, applications_found: 1 },
            { phase: 'complete', after_polls: 2, devices_found: 6, applications_found: 2, other_findings: 1 },
        ],
    };
    assert.equal((await control(daemon, 'POST', 'scripts/local-network', script)).status, 200);
    const started = await api(daemon, 'POST', '/local-network/config/connect', connectBody);
    assert.equal(started.body.success, true);
    assert.equal((await api(daemon, 'GET', '/local-network/config/status')).body.mdns_enabled, false);
    const seen = await pollUntilEnded(daemon);
    assert.deepEqual(seen.map((p) => [p.phase, p.scanning, p.devices_found]),
        [['ping_sweep', true, 2], ['port_scan', true, 5], ['complete', false, 6]]);
    assert.deepEqual([seen[2].applications_found, seen[2].other_findings], [2, 1]);
    assert.equal((await api(daemon, 'GET', '/local-network/config/scan-progress')).body.phase, 'complete', 'an end stays');
    const { resources } = (await api(daemon, 'GET', '/resources')).body;
    assert.ok(resources.some((r) => r.id === 'net-host-printer'));
    assert.equal((await api(daemon, 'GET', '/providers')).body.providers.find((p) => p.id === 'prov-local-network').state, 'connected');

    // An error with its message; then a scan that never ends, cancelled by the console.
    await control(daemon, 'POST', 'scripts/local-network', { steps: [{ phase: 'ping_sweep' }, { phase: 'error', after_polls: 1, message: 'Subnet unreachable' }] });
    await api(daemon, 'POST', '/local-network/config/connect', connectBody);
    assert.deepEqual((await pollUntilEnded(daemon)).map((p) => p.phase), ['ping_sweep', 'error']);
    await control(daemon, 'POST', 'scripts/local-network', { steps: [{ phase: 'mdns' }] });
    await api(daemon, 'POST', '/local-network/config/connect', connectBody);
    assert.equal((await api(daemon, 'GET', '/local-network/config/scan-progress')).body.scanning, true);
    assert.equal((await api(daemon, 'POST', '/local-network/config/cancel-scan', {})).status, 200);
    assert.deepEqual((await pollUntilEnded(daemon)).map((p) => [p.phase, p.message]), [['cancelled', 'Scan cancelled']]);
    await api(daemon, 'POST', '/local-network/config/disconnect', {});
    const off = (await api(daemon, 'GET', '/local-network/config/status')).body;
    assert.deepEqual([off.connected, off.provider_state], [false, 'disconnected']);

    // Paced by the clock: the scan ends by itself once its time has come.
    await control(daemon, 'POST', 'scripts/local-network', { steps: [{ phase: 'starting' }, { phase: 'complete', after_ms: 400 }] });
    const startedAt = Date.now();
    await api(daemon, 'POST', '/local-network/config/connect', connectBody);
    let phase = (await api(daemon, 'GET', '/local-network/config/scan-progress')).body.phase;
    if (Date.now() - startedAt < 400) {
        assert.equal(phase, 'starting');
    }
    while (phase !== 'complete' && Date.now() - startedAt < 20000) {
        await new Promise((resolve) => { setTimeout(resolve, 50); });
        phase = (await api(daemon, 'GET', '/local-network/config/scan-progress')).body.phase;
    }
    assert.equal(phase, 'complete');
    assert.ok(Date.now() - startedAt >= 400);

    for (const subnets of [[], ['10.0.0.0/33'], ['not a subnet'], '192.168.1.0/24']) {
        const bad = await api(daemon, 'POST', '/local-network/config/connect', { ...connectBody, subnets });
        assert.deepEqual([bad.status, bad.body.success, typeof bad.body.error], [400, false, 'string'], JSON.stringify(subnets));
    }
    for (const bad of [{ steps: [] }, { steps: [{ phase: 'a', after_polls: 2 }, { phase: 'b', after_polls: 1 }] }, { steps: [{ phase: 3 }] }]) {
        assert.equal((await control(daemon, 'POST', 'scripts/local-network', bad)).status, 400, JSON.stringify(bad));
    }
});

test('the Tuya QR sign-in follows the scripted phases, and the container engine connects by socket path', async (t) => {
    const daemon = await startDaemon(t, { env: CONTROL });
    const poll = async (id) => (await api(daemon, 'GET', `/tuya/auth/login/${id}`)).body;

    await control(daemon, 'POST', 'scripts/tuya-login', {
        steps: [
            { pending: true, message: 'Waiting for confirmation in the Smart Life app' },
            { pending: true, after_polls: 2, message: 'Connecting to Tuya cloud' },
            { success: true, after_polls: 3 },
        ],
    });
    const qr = (await api(daemon, 'POST', '/tuya/auth/qr-code', { user_code: 'u-42' })).body;
    const polls = [];
    for (let i = 0; i < 4; i += 1) {
        polls.push(await poll(qr.session_id));
    }
    assert.deepEqual(polls.map((p) => (p.success ? 'linked' : p.message)), [
        'Waiting for confirmation in the Smart Life app', 'Waiting for confirmation in the Smart Life app',
        'Connecting to Tuya cloud', 'linked',
    ]);
    assert.equal((await api(daemon, 'GET', '/tuya/auth/status')).body.user_code, 'u-42');

    await control(daemon, 'POST', 'scripts/tuya-login', { steps: [{ pending: true }, { error: 'QR code expired', after_polls: 1 }] });
    const failing = (await api(daemon, 'POST', '/tuya/auth/qr-code', { user_code: 'u-43' })).body;
    assert.deepEqual(await poll(failing.session_id), { success: false, pending: true });
    assert.deepEqual(await poll(failing.session_id), { success: false, error: 'QR code expired' });
    assert.equal((await api(daemon, 'GET', `/tuya/auth/login/${failing.session_id}`)).status, 404);
    assert.equal((await control(daemon, 'POST', 'scripts/tuya-login', { steps: [{ pending: true, success: true }] })).status, 400);

    // The stream check after a scripted sign-in answers as the script says.
    for (const [stream, ok, skipped] of [['skipped', false, true], ['expired', false, false], [undefined, true, false]]) {
        await control(daemon, 'POST', 'scripts/tuya-login', { steps: [{ success: true, ...(stream ? { stream } : {}) }] });
        const login = (await api(daemon, 'POST', '/tuya/auth/qr-code', { user_code: 'u-44' })).body;
        assert.equal((await poll(login.session_id)).success, true);
        const health = (await api(daemon, 'GET', '/tuya/auth/stream-health')).body;
        assert.deepEqual([health.ok, health.skipped], [ok, skipped], String(stream));
    }
    for (const bad of [{ pending: true, stream: 'ok' }, { success: true, stream: 'maybe' }]) {
        assert.equal((await control(daemon, 'POST', 'scripts/tuya-login', { steps: [bad] })).status, 400, JSON.stringify(bad));
    }
    assert.equal((await control(daemon, 'POST', 'scripts/tuya-login', { steps: null })).status, 200, 'back to the default');

    const connected = await api(daemon, 'POST', '/docker/config/connect', { socket_path: '/run/user/1000/docker.sock', include_stopped: true, poll_interval_seconds: 15 });
    assert.equal(connected.body.success, true);
    const docker = (await api(daemon, 'GET', '/docker/config/status')).body;
    assert.deepEqual([docker.connected, docker.socket_path, docker.include_stopped], [true, '/run/user/1000/docker.sock', true]);
    await api(daemon, 'POST', '/docker/config/disconnect', {});
    assert.equal((await api(daemon, 'GET', '/docker/config/status')).body.connected, false);

    // Every new route is in the request log and the fault table.
    await control(daemon, 'POST', 'faults', { path: '/api/v1/local-network/config/*', status: 502, body: { error: 'Scanner crashed' }, times: 1 });
    const scripted = await api(daemon, 'GET', '/local-network/config/scan-progress');
    assert.deepEqual([scripted.status, scripted.body], [502, { error: 'Scanner crashed' }]);
    await control(daemon, 'POST', 'faults', { path: '/media/*', status: 503, times: 1 });
    assert.equal((await fetch(`${daemon.base}/media/snapshots/evt-0006.jpg`)).status, 503);
    await control(daemon, 'POST', 'faults', { path: '/api/v1/tuya/auth/login/*', drop: true, times: 1 });
    await assert.rejects(api(daemon, 'GET', '/tuya/auth/login/x'));
    const logged = (await control(daemon, 'GET', 'requests')).body.requests;
    const seen = new Set(logged.map((r) => `${r.method} ${r.path}`));
    for (const route of ['GET /api/v1/local-network/config/scan-progress', 'GET /media/snapshots/evt-0006.jpg',
        'POST /api/v1/tuya/auth/qr-code', 'POST /api/v1/docker/config/connect', 'GET /api/v1/tuya/auth/login/x']) {
        assert.ok(seen.has(route), route);
    }
    assert.equal(logged.find((r) => r.path === '/media/snapshots/evt-0006.jpg').status, 503);
});

test('form-based plugin settings are read back from kestruned.yaml after a restart', async (t) => {
    const dir = tempDir(t);
    const config = path.join(dir, 'kestruned.yaml');
    const plugins = path.join(__dirname, '..', 'plugins');
    fs.writeFileSync(config, 'plugins:\n  dirs: []\n');
    const first = await startDaemon(t, { env: { ...CONTROL, KESTRUNE_CONFIG: config } });
    const before = (await api(first, 'GET', '/providers')).body.providers.find((p) => p.id === 'prov-kubernetes');
    assert.equal(before.state, 'error');
    await first.stop();

    // What the console's plugin form writes: text values, secrets among them.
    fs.writeFileSync(config, [
        'plugins:',
        '  dirs:',
        `    - "${plugins}"`,
        '  config:',
        '    com.kestrune.kubernetes:',
        '      base_url: "https://127.0.0.1:6443"',
        '      bearer_token: "k8s-secret-token"',
        '      allow_insecure_tls: "true"',
        '',
    ].join('\n'));
    const second = await startDaemon(t, { env: { ...CONTROL, KESTRUNE_CONFIG: config } });
    const state = (await control(second, 'GET', 'state')).body;
    const settings = state.plugin_config['com.kestrune.kubernetes'];
    assert.deepEqual([settings.base_url, settings.allow_insecure_tls], ['https://127.0.0.1:6443', 'true']);
    assert.match(settings.bearer_token, /^sha256:/, 'secrets are not shown');
    const registry = (await api(second, 'GET', '/registry')).body.providers;
    assert.deepEqual(registry.find((p) => p.plugin_id === 'com.kestrune.kubernetes').settings_keys,
        ['base_url', 'bearer_token', 'allow_insecure_tls']);
    assert.deepEqual(registry.find((p) => p.plugin_id === 'com.kestrune.proxmox').settings_keys, []);
    assert.equal((await api(second, 'GET', '/providers')).body.providers.find((p) => p.id === 'prov-kubernetes').state, 'connected');
});

test('settings the console changed outlive a restart in the data folder: a disconnected provider stays so', async (t) => {
    const data = tempDir(t);
    const env = { KESTRUNE_DATA_DIR: data };
    const provider = async (daemon, id) => (await api(daemon, 'GET', '/providers')).body.providers.find((p) => p.id === id);
    const first = await startDaemon(t, { env });
    assert.equal((await api(first, 'POST', '/docker/config/disconnect', {})).status, 200);
    assert.equal((await api(first, 'PUT', '/metrics/config', { metrics_cache_ttl_seconds: 900 })).status, 200);
    assert.equal((await api(first, 'POST', '/local-network/config/disconnect', {})).status, 200);
    await first.stop();

    const second = await startDaemon(t, { env });
    const docker = (await api(second, 'GET', '/docker/config/status')).body;
    assert.deepEqual([docker.connected, docker.provider_state], [false, 'disconnected']);
    assert.equal((await provider(second, 'prov-docker')).state, 'disconnected');
    assert.equal((await api(second, 'GET', '/metrics/config')).body.metrics_cache_ttl_seconds, 900);
    assert.equal((await api(second, 'GET', '/local-network/config/status')).body.connected, false);
    // And it connects again, which the next start keeps as well.
    const body = { socket_path: '/run/user/1000/podman/podman.sock', include_stopped: false, poll_interval_seconds: 30 };
    assert.equal((await api(second, 'POST', '/docker/config/connect', body)).body.success, true);
    await second.stop();

    const third = await startDaemon(t, { env });
    const again = (await api(third, 'GET', '/docker/config/status')).body;
    assert.deepEqual([again.connected, again.socket_path, again.include_stopped, again.poll_interval_seconds],
        [true, '/run/user/1000/podman/podman.sock', false, 30]);
    assert.equal((await provider(third, 'prov-docker')).state, 'connected');
});
