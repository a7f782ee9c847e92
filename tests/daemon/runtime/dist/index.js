'use strict';

// Entry of the test daemon: a stand-in for kestruned that the console's launcher starts like
// the real one (node runtime/dist/index.js, working directory the repository root).

const path = require('node:path');
const config = require('./config');
const plugins = require('./plugins');
const { Model } = require('./model');
const { seed, scaleOf, markupOf, markNames, HOUSEHOLD } = require('./seed');
const { MediaService } = require('./media');
const { Cameras } = require('./cameras');
const { LocalNetwork } = require('./local_network');
const { AuthStore } = require('./auth');
const { AccountFile } = require('./accounts');
const { KeptState } = require('./kept_state');
const { PasskeyService } = require('./passkeys');
const { Features } = require('./features');
const { FaultState } = require('./control');
const { EventHub } = require('./websocket');
const { buildRoutes } = require('./routes');
const { createDaemonServer } = require('./server');
const { startRecord, writeRecord } = require('./record');

const ROOT = path.resolve(__dirname, '..', '..');
const VERSION = require(path.join(ROOT, 'package.json')).version;

function log(message, isError = false) {
    (isError ? process.stderr : process.stdout).write(`${message}\n`);
}

function main() {
    let settings;
    try {
        settings = config.load(process.env, ROOT);
    } catch (error) {
        log(`kestruned: ${error.message}`, true);
        process.exit(1);
    }
    const test = settings.test;

    if (test.exitCode !== null && test.exitAfterMs === null) {
        if (test.record) {
            writeRecord(test.record, startRecord(settings, null));
        }
        log(`kestruned: exiting with code ${test.exitCode} at start (test fault)`, true);
        process.exit(test.exitCode);
    }

    const startedAt = Date.now();
    const model = new Model();
    let scale;
    try {
        scale = scaleOf(process.env);
    } catch (error) {
        log(`kestruned: ${error.message}`, true);
        process.exit(1);
    }
    seed(model, startedAt, scale);
    const household = HOUSEHOLD.map((member) => ({ ...member }));
    const registry = plugins.loadRegistry(settings, (m) => log(`kestruned: ${m}`, true));
    const markup = markupOf(process.env);
    if (markup) {
        markNames(model, household, registry, markup);
        log('kestruned: every name carries markup (KESTRUNE_TEST_MARKUP_NAMES)');
    }
    if (scale > 1) {
        log(`kestruned: seeded ${scale} homes (${model.resources.size} resources, ${model.events.length} events)`);
    }
    // Form-based plugins read their settings from kestruned.yaml at start: a plugin with
    // settings has a connected provider.
    for (const provider of model.providers.values()) {
        const pluginSettings = settings.pluginConfig[provider.plugin_id];
        if (pluginSettings && typeof pluginSettings === 'object' && Object.keys(pluginSettings).length > 0) {
            provider.state = 'connected';
        }
    }
    const auth = new AuthStore(settings.authToken);
    const passkeys = new PasskeyService(auth, settings.appleTeamId);
    // Accounts outlive a restart, as the real daemon's do: the console restarts its daemon to
    // load a plugin and keeps using the account's token.
    const accounts = new AccountFile(settings.dataDir, auth, passkeys, (m) => log(m, true));
    accounts.load();
    auth.changed = () => accounts.save();
    // So are shares and alert changes.
    const kept = new KeptState(settings.dataDir, model, (m) => log(m, true));
    kept.load();
    // A disabled plugin is not loaded, so its providers and what they brought are not there.
    const dropped = model.dropPlugins(settings.disabledPlugins);
    if (dropped > 0) {
        log(`kestruned: ${dropped} seeded providers left out: their plugins are disabled`);
    }
    model.kept = (alertId) => kept.changed(alertId);
    for (const user of household) {
        auth.addMember(user, new Date(startedAt - 30 * 24 * 3600 * 1000).toISOString());
    }
    const media = new MediaService({ log });
    if (!media.ffmpeg) {
        log('kestruned: ffmpeg not found: camera streams, snapshots and clips are unavailable', true);
    }
    const faults = new FaultState(test);
    const hub = new EventHub();
    model.onMessage((message) => hub.broadcast(message));
    if (!settings.authToken) {
        log('kestruned: no bootstrap token (KESTRUNE_AUTH_TOKEN); only account tokens are accepted', true);
    }

    const features = new Features(model);
    const localNetwork = new LocalNetwork(model);
    // Settings the console changed outlive a restart too: a provider it disconnected stays so.
    kept.keepSettings({ features, local_network: localNetwork });
    model.cameras = new Cameras(model, media, () => features.tuyaStreamsAuthorised());
    const parts = {
        model,
        auth,
        faults,
        hub,
        passkeys,
        features,
        media,
        localNetwork,
        settings,
        registry,
        version: VERSION,
        startedAt,
        controlEnabled: test.control,
        exit: (code) => process.exit(code),
        log,
    };
    parts.routes = buildRoutes(parts);
    const server = createDaemonServer(parts);

    let stopping = false;
    function shutdown(code) {
        if (stopping) {
            return;
        }
        stopping = true;
        hub.closeAll();
        server.close(() => process.exit(code));
        server.closeAllConnections();
        setTimeout(() => process.exit(code), 1000).unref();
    }
    process.on('SIGTERM', () => {
        if (faults.ignoreSigterm) {
            log('kestruned: ignoring SIGTERM (test fault)');
            return;
        }
        shutdown(0);
    });
    process.on('SIGINT', () => shutdown(0));

    server.on('error', (error) => {
        log(`kestruned: cannot listen on ${settings.host}:${settings.port}: ${error.message}`, true);
        process.exit(1);
    });
    server.listen(settings.port, settings.host, () => {
        const address = server.address();
        const listening = { host: address.address, port: address.port };
        media.setBase(address.address, address.port);
        model.resolveMediaUrls((p) => media.url(p));
        if (test.record) {
            writeRecord(test.record, startRecord(settings, listening));
        }
        const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
        log(`kestruned ${VERSION} (test daemon) listening on http://${host}:${address.port}`);
        if (test.control) {
            log('kestruned: test control enabled under /__test/');
        }
        if (test.exitCode !== null) {
            // Counted from the first healthy answer, not from listening: a loaded machine may
            // take longer than the delay to ask, and the exit is meant for a running daemon.
            faults.onHealthAnswered = () => setTimeout(() => {
                log(`kestruned: exiting with code ${test.exitCode} (test fault)`, true);
                process.exit(test.exitCode);
            }, test.exitAfterMs);
        }
    });
}

main();
