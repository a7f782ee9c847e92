'use strict';

// Settings of one daemon run, from the configuration file named by KESTRUNE_CONFIG and the
// environment the launcher sets. Test-only overrides (KESTRUNE_TEST_*) come last.

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const yaml = require('./yaml');

const DEFAULT_PORT = 7420;
const LOOPBACK = '127.0.0.1';

class ConfigError extends Error {}

function isLoopbackHost(host) {
    if (host === '::1' || host === 'localhost') {
        return true;
    }
    return net.isIPv4(host) && host.startsWith('127.');
}

function asObject(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function textList(value) {
    return Array.isArray(value) ? value.filter((item) => typeof item === 'string') : [];
}

function readConfigFile(file) {
    let text;
    try {
        text = fs.readFileSync(file, 'utf8');
    } catch (error) {
        throw new ConfigError(`Cannot read configuration file ${file}: ${error.message}`);
    }
    let doc;
    try {
        doc = yaml.parse(text);
    } catch (error) {
        throw new ConfigError(`Invalid configuration file ${file}: ${error.message}`);
    }
    if (doc !== null && (typeof doc !== 'object' || Array.isArray(doc))) {
        throw new ConfigError(`Invalid configuration file ${file}: the root must be a mapping`);
    }
    return doc || {};
}

function parsePort(value, source) {
    const port = typeof value === 'number' ? value : Number(String(value).trim());
    if (!Number.isInteger(port) || port < 0 || port > 65535) {
        throw new ConfigError(`Invalid port in ${source}: ${value}`);
    }
    return port;
}

function nonBlank(value) {
    return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

/// Builds the settings. `rootDir` is the daemon's own repository root (default plugin folder).
function load(env, rootDir) {
    const configPath = nonBlank(env.KESTRUNE_CONFIG);
    const file = configPath ? readConfigFile(configPath) : {};
    const server = asObject(file.server);
    const data = asObject(file.data);
    const plugins = asObject(file.plugins);

    // The configured address is what the launcher asked for; this stand-in only ever binds a
    // loopback address, so a test run can never expose it on the network.
    const requestedHost = typeof server.host === 'string' ? server.host : LOOPBACK;
    let host = isLoopbackHost(requestedHost) ? requestedHost : LOOPBACK;
    const testHost = nonBlank(env.KESTRUNE_TEST_HOST);
    if (testHost) {
        if (!isLoopbackHost(testHost)) {
            throw new ConfigError(`KESTRUNE_TEST_HOST must be a loopback address: ${testHost}`);
        }
        host = testHost;
    }

    let port = server.port === undefined || server.port === null
        ? DEFAULT_PORT
        : parsePort(server.port, 'server.port');
    if (nonBlank(env.KESTRUNE_TEST_PORT)) {
        port = parsePort(env.KESTRUNE_TEST_PORT, 'KESTRUNE_TEST_PORT');
    }

    // The environment is the launcher's explicit start value; the file is the fallback.
    const fileToken = typeof server.auth_token === 'string' ? server.auth_token : null;
    const authToken = nonBlank(env.KESTRUNE_AUTH_TOKEN) || nonBlank(fileToken);

    const dirsValue = plugins.dirs;
    const pluginDirs = dirsValue === undefined && !configPath
        ? [path.join(rootDir, 'plugins')]
        : textList(dirsValue);

    return {
        configPath,
        requestedHost,
        host,
        port,
        authToken,
        allowCidrs: textList(server.allow_cidrs),
        dataDir: nonBlank(env.KESTRUNE_DATA_DIR) || nonBlank(data.dir),
        envFile: nonBlank(env.KESTRUNE_ENV_FILE),
        appleTeamId: nonBlank(env.KESTRUNE_APPLE_TEAM_ID),
        pluginDirs,
        disabledPlugins: textList(plugins.disabled),
        pluginConfig: asObject(plugins.config),
        test: testSettings(env),
    };
}

function flag(value) {
    return typeof value === 'string' && /^(1|true|yes|on)$/i.test(value.trim());
}

function optionalInt(env, key) {
    const text = nonBlank(env[key]);
    if (text === null) {
        return null;
    }
    const n = Number(text);
    if (!Number.isInteger(n)) {
        throw new ConfigError(`${key} must be an integer: ${text}`);
    }
    return n;
}

// Fault modes a test can set for a fresh start (the launcher tests start the daemon anew).
function testSettings(env) {
    return {
        control: flag(env.KESTRUNE_TEST_CONTROL),
        record: nonBlank(env.KESTRUNE_TEST_RECORD),
        exitCode: optionalInt(env, 'KESTRUNE_TEST_EXIT_CODE'),
        exitAfterMs: optionalInt(env, 'KESTRUNE_TEST_EXIT_AFTER_MS'),
        ignoreSigterm: flag(env.KESTRUNE_TEST_IGNORE_SIGTERM),
        neverHealthy: flag(env.KESTRUNE_TEST_NEVER_HEALTHY),
    };
}

module.exports = { load, ConfigError, isLoopbackHost, DEFAULT_PORT };
