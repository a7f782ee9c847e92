'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const yaml = require('../runtime/dist/yaml');
const { readManifest } = require('../runtime/dist/plugins');
const { ROOT } = require('../support/harness');

test('reads kestruned.yaml as the console writes it', () => {
    const text = [
        'server:',
        '  host: 0.0.0.0',
        '  port: 7420',
        '  auth_token: kest_AbC123',
        '  allow_cidrs:',
        '    - "192.168.1.0/24"',
        '',
        'data:',
        '  dir: "C:\\\\Users\\\\me\\\\AppData\\\\Kestrune\\\\data"',
        '',
        'plugins:',
        '  dirs:',
        '    - /opt/kestrune/plugins/tuya',
        '    - "/path with blanks/plugins/docker"',
        '  config:',
        '    com.veltora.tuya:',
        '      poll_interval_seconds: 30',
        '      region: "eu: central"',
        '      enabled: true',
        '      label: true',
        '      note: a!b',
        '      ratio: 1.5',
        '    "com.example.single":',
        '      42',
        '  disabled:',
        '    - com.kestrune.docker',
        '',
    ].join('\n');
    assert.deepEqual(yaml.parse(text), {
        server: { host: '0.0.0.0', port: 7420, auth_token: 'kest_AbC123', allow_cidrs: ['192.168.1.0/24'] },
        data: { dir: 'C:\\Users\\me\\AppData\\Kestrune\\data' },
        plugins: {
            dirs: ['/opt/kestrune/plugins/tuya', '/path with blanks/plugins/docker'],
            config: {
                'com.veltora.tuya': {
                    poll_interval_seconds: 30, region: 'eu: central', enabled: true, label: true, note: 'a!b', ratio: 1.5,
                },
                'com.example.single': 42,
            },
            disabled: ['com.kestrune.docker'],
        },
    });
});

test('an empty plugin folder list reads as null, and escapes and flow collections decode', () => {
    const doc = yaml.parse('plugins:\n  dirs:\n\n  config:\n    a: {x: [1, "two", null], y: \'it\'\'s\'}\n    b: "tab\\there \\u00e9 \\"q\\""  # comment\n');
    assert.equal(doc.plugins.dirs, null);
    assert.deepEqual(doc.plugins.config.a, { x: [1, 'two', null], y: "it's" });
    assert.equal(doc.plugins.config.b, 'tab\there é "q"');
});

test('rejects what it does not understand instead of guessing', () => {
    for (const bad of ['a: "open', 'a:\n  b: 1\n c: 2', 'a: |\n  text', 'a: 1\na: 2', 'a: "\\q"']) {
        assert.throws(() => yaml.parse(bad), yaml.YamlError, bad);
    }
});

test('the shipped plugin manifests are valid provider manifests', () => {
    const expected = {
        tuya: ['com.veltora.tuya', 'tuya.smart'],
        'home-assistant': ['com.kestrune.homeassistant', 'homeassistant.core'],
        docker: ['com.kestrune.docker', 'docker.engine'],
        'local-network': ['com.kestrune.local-network', 'local.network'],
        'uptime-kuma': ['com.kestrune.uptime-kuma', 'uptimekuma.monitor'],
        proxmox: ['com.kestrune.proxmox', 'proxmox.ve'],
        kubernetes: ['com.kestrune.kubernetes', 'kubernetes.cluster'],
    };
    assert.deepEqual(fs.readdirSync(path.join(ROOT, 'plugins')).sort(), Object.keys(expected).sort());
    for (const [folder, [id, providerType]] of Object.entries(expected)) {
        const manifest = readManifest(path.join(ROOT, 'plugins', folder));
        assert.equal(manifest.id, id);
        assert.equal(manifest.type, 'provider');
        assert.deepEqual(manifest.providerTypes, [providerType]);
        const raw = yaml.parse(fs.readFileSync(path.join(ROOT, 'plugins', folder, 'kestrune-plugin.yaml'), 'utf8'));
        for (const key of ['name', 'version', 'entry', 'description', 'author', 'min_runtime_version']) {
            assert.equal(typeof raw[key], 'string', `${folder}: ${key}`);
        }
        for (const action of raw.actions || []) {
            assert.equal(typeof action.id, 'string');
        }
    }
});
