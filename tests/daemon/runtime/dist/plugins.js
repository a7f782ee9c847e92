'use strict';

// The plugin registry: manifests found below the configured plugin folders, minus the
// disabled ones. The stand-in loads no plugin code; a valid manifest counts as loaded.

const fs = require('node:fs');
const path = require('node:path');
const yaml = require('./yaml');

const MANIFEST = 'kestrune-plugin.yaml';
const TYPES = new Set(['provider', 'capability', 'notification']);

function findManifestDirs(dir, seen = new Set()) {
    let real;
    try {
        if (!fs.statSync(dir).isDirectory()) {
            return [];
        }
        real = fs.realpathSync(dir);
    } catch (error) {
        return [];
    }
    if (seen.has(real)) {
        return []; // a cycle of directory links
    }
    seen.add(real);
    if (fs.existsSync(path.join(dir, MANIFEST))) {
        return [path.normalize(dir)];
    }
    const found = [];
    for (const entry of fs.readdirSync(dir).sort()) {
        found.push(...findManifestDirs(path.join(dir, entry), seen));
    }
    return found;
}

function nonBlankText(value) {
    return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

function readManifest(dir) {
    const doc = yaml.parse(fs.readFileSync(path.join(dir, MANIFEST), 'utf8'));
    if (!doc || typeof doc !== 'object' || Array.isArray(doc)) {
        throw new Error('Plugin manifest must be a YAML mapping');
    }
    if (!TYPES.has(doc.type)) {
        throw new Error('Invalid or missing plugin type');
    }
    const manifest = { type: doc.type };
    for (const key of ['id', 'name', 'version', 'entry']) {
        const value = nonBlankText(doc[key]);
        if (value === null) {
            throw new Error(`Missing or invalid "${key}" in plugin manifest`);
        }
        manifest[key] = value;
    }
    manifest.providerTypes = Array.isArray(doc.provider_types)
        ? doc.provider_types.map(nonBlankText).filter((t) => t !== null)
        : [];
    if (manifest.type === 'provider' && manifest.providerTypes.length === 0) {
        throw new Error(`Provider plugin "${manifest.id}" must declare provider_types`);
    }
    manifest.description = typeof doc.description === 'string' ? doc.description : null;
    manifest.capabilities = Array.isArray(doc.capabilities)
        ? doc.capabilities.filter((c) => typeof c === 'string')
        : [];
    const entryPath = path.normalize(path.join(dir, manifest.entry));
    const relative = path.relative(path.normalize(dir), entryPath);
    if (relative.startsWith('..') || path.isAbsolute(relative)) {
        throw new Error(`Plugin entry escapes plugin directory: ${manifest.entry}`);
    }
    if (!fs.existsSync(entryPath) || !fs.statSync(entryPath).isFile()) {
        throw new Error(`Plugin entry not found: ${manifest.entry}`);
    }
    return manifest;
}

function settingsOf(config, id) {
    const value = config ? config[id] : null;
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

/// Loads the registry once at start, as a daemon would. Problems are reported, not fatal.
function loadRegistry(settings, log) {
    const seenIds = new Set();
    const disabled = new Set(settings.disabledPlugins);
    const plugins = [];
    const seen = new Set();
    for (const root of settings.pluginDirs) {
        for (const dir of findManifestDirs(root, seen)) {
            let manifest;
            try {
                manifest = readManifest(dir);
            } catch (error) {
                log(`skipping plugin at ${dir}: ${error.message}`);
                continue;
            }
            if (seenIds.has(manifest.id) || disabled.has(manifest.id)) {
                continue;
            }
            seenIds.add(manifest.id);
            plugins.push({
                plugin_id: manifest.id,
                name: manifest.name,
                version: manifest.version,
                type: manifest.type,
                provider_types: manifest.providerTypes,
                description: manifest.description,
                capabilities: manifest.capabilities,
                directory: dir,
                loaded: true,
                // Which settings the daemon read for it (names only; values may be secrets).
                settings_keys: Object.keys(settingsOf(settings.pluginConfig, manifest.id)),
            });
        }
    }
    return plugins;
}

module.exports = { loadRegistry, readManifest, findManifestDirs };
