'use strict';

// The start record for launcher tests: one JSON line per start, appended to the file named by
// KESTRUNE_TEST_RECORD, telling how this process was started. Values of secret-looking keys
// are written as SHA-256 digests, so a test can compare them without the file holding them.

const crypto = require('node:crypto');
const fs = require('node:fs');

const RECORDED_ENV = /^(KESTRUNE_|TUYA_)/;
const SECRET_NAME = /(TOKEN|SECRET|PASSWORD|_KEY|^KEY)$/;

function sha256(text) {
    return `sha256:${crypto.createHash('sha256').update(text, 'utf8').digest('hex')}`;
}

function recordedEnv(env) {
    const out = {};
    for (const key of Object.keys(env).sort()) {
        if (RECORDED_ENV.test(key)) {
            out[key] = SECRET_NAME.test(key) ? sha256(env[key]) : env[key];
        }
    }
    return out;
}

// Plugin settings may hold credentials too.
function redactSecrets(value, key = '') {
    if (Array.isArray(value)) {
        return value.map((item) => redactSecrets(item));
    }
    if (value && typeof value === 'object') {
        const out = {};
        for (const [k, v] of Object.entries(value)) {
            out[k] = redactSecrets(v, k);
        }
        return out;
    }
    return typeof value === 'string' && SECRET_NAME.test(key.toUpperCase()) ? sha256(value) : value;
}

function startRecord(settings, listening) {
    return {
        pid: process.pid,
        ppid: process.ppid,
        started_at: new Date().toISOString(),
        cwd: process.cwd(),
        argv: process.argv.slice(1),
        exec_path: process.execPath,
        node_version: process.version,
        env: recordedEnv(process.env),
        config: {
            config_path: settings.configPath,
            requested_host: settings.requestedHost,
            host: settings.host,
            port: settings.port,
            auth_token: settings.authToken ? sha256(settings.authToken) : null,
            allow_cidrs: settings.allowCidrs,
            data_dir: settings.dataDir,
            env_file: settings.envFile,
            plugin_dirs: settings.pluginDirs,
            disabled_plugins: settings.disabledPlugins,
            plugin_config: redactSecrets(settings.pluginConfig),
        },
        listening,
    };
}

function writeRecord(file, record) {
    fs.appendFileSync(file, `${JSON.stringify(record)}\n`, { encoding: 'utf8', mode: 0o600 });
}

module.exports = {
    startRecord, writeRecord, sha256, redactSecrets,
};
