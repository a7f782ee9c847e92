'use strict';

// Entry of the test daemon: a stand-in for kestruned that the console's launcher starts like
// the real one (node runtime/dist/index.js, working directory the repository root).

const path = require('node:path');
const config = require('./config');
const plugins = require('./plugins');
const { Model } = require('./model');
const { seed } = require('./seed');
const { AuthStore } = require('./auth');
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
    seed(model, startedAt);
    const auth = new AuthStore(settings.authToken);
    const faults = new FaultState(test);
    const hub = new EventHub();
    model.onMessage((message) => hub.broadcast(message));
    if (!settings.authToken) {
        log('kestruned: no bootstrap token (KESTRUNE_AUTH_TOKEN); only account tokens are accepted', true);
    }

    const parts = {
        model,
        auth,
        faults,
        hub,
        passkeys: new PasskeyService(auth, settings.appleTeamId),
        features: new Features(model),
        registry: plugins.loadRegistry(settings, (m) => log(`kestruned: ${m}`, true)),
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
        if (test.record) {
            writeRecord(test.record, startRecord(settings, listening));
        }
        const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
        log(`kestruned ${VERSION} (test daemon) listening on http://${host}:${address.port}`);
        if (test.control) {
            log('kestruned: test control enabled under /__test/');
        }
        if (test.exitCode !== null) {
            setTimeout(() => {
                log(`kestruned: exiting with code ${test.exitCode} (test fault)`, true);
                process.exit(test.exitCode);
            }, test.exitAfterMs);
        }
    });
}

main();
