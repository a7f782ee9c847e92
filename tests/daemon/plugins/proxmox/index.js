'use strict';

// Proxmox VE provider plugin of the test daemon: the daemon serves a seeded home and loads no
// plugin code; this file exists so the manifest's entry is valid.
module.exports = { id: 'com.kestrune.proxmox', providerTypes: ['proxmox.ve'] };
