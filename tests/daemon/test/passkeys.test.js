'use strict';

// Passkey registration and sign-in against a software authenticator made here: real P-256
// keys, CBOR attestation objects and signed assertions.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startDaemon, request, registerUser } = require('../support/harness');

function cborHead(major, n) {
    if (n < 24) return Buffer.from([(major << 5) | n]);
    if (n < 256) return Buffer.from([(major << 5) | 24, n]);
    const b = Buffer.alloc(3);
    b[0] = (major << 5) | 25;
    b.writeUInt16BE(n, 1);
    return b;
}

function cbor(value) {
    if (Buffer.isBuffer(value)) return Buffer.concat([cborHead(2, value.length), value]);
    if (typeof value === 'number') return value >= 0 ? cborHead(0, value) : cborHead(1, -1 - value);
    if (typeof value === 'string') {
        const bytes = Buffer.from(value, 'utf8');
        return Buffer.concat([cborHead(3, bytes.length), bytes]);
    }
    const entries = value instanceof Map ? [...value] : Object.entries(value);
    return Buffer.concat([cborHead(5, entries.length), ...entries.flatMap(([k, v]) => [cbor(k), cbor(v)])]);
}

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');
const sha256 = (data) => crypto.createHash('sha256').update(data).digest();
const RP_HASH = sha256('localhost');

class SoftAuthenticator {
    constructor() {
        const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
        this.privateKey = privateKey;
        this.jwk = publicKey.export({ format: 'jwk' });
        this.credentialId = crypto.randomBytes(16);
        this.counter = 0;
    }

    create(options, { fmt = 'none', signer = this.privateKey, origin = 'https://localhost', flags = 0x45 } = {}) {
        const cose = new Map([[1, 2], [3, -7], [-1, 1], [-2, Buffer.from(this.jwk.x, 'base64url')], [-3, Buffer.from(this.jwk.y, 'base64url')]]);
        const idLength = Buffer.alloc(2);
        idLength.writeUInt16BE(this.credentialId.length);
        const authData = Buffer.concat([RP_HASH, Buffer.from([flags]), Buffer.alloc(4), Buffer.alloc(16), idLength, this.credentialId, cbor(cose)]);
        const clientData = JSON.stringify({ type: 'webauthn.create', challenge: options.challenge, origin });
        const attStmt = fmt === 'packed'
            ? { alg: -7, sig: crypto.sign('sha256', Buffer.concat([authData, sha256(Buffer.from(clientData))]), signer) }
            : {};
        return {
            id: b64url(this.credentialId), rawId: b64url(this.credentialId), type: 'public-key',
            response: {
                clientDataJSON: b64url(Buffer.from(clientData)),
                attestationObject: b64url(cbor({ fmt, attStmt, authData })),
                transports: ['internal'],
            },
            clientExtensionResults: {},
        };
    }

    get(options, { signer = this.privateKey, counter = ++this.counter, flags = 0x05 } = {}) {
        const count = Buffer.alloc(4);
        count.writeUInt32BE(counter);
        const authData = Buffer.concat([RP_HASH, Buffer.from([flags]), count]);
        const clientData = Buffer.from(JSON.stringify({ type: 'webauthn.get', challenge: options.challenge, origin: 'https://localhost' }));
        const signature = crypto.sign('sha256', Buffer.concat([authData, sha256(clientData)]), signer);
        return {
            id: b64url(this.credentialId), rawId: b64url(this.credentialId), type: 'public-key',
            response: {
                clientDataJSON: b64url(clientData), authenticatorData: b64url(authData),
                signature: b64url(signature), userHandle: null,
            },
            clientExtensionResults: {},
        };
    }
}

test('the association document names the team identifier it was started with', async (t) => {
    const withTeam = await startDaemon(t, { env: { KESTRUNE_APPLE_TEAM_ID: 'ABCDE12345' } });
    const doc = await request(withTeam, 'GET', '/.well-known/apple-app-site-association', { token: null });
    assert.equal(doc.status, 200);
    assert.equal(doc.body.webcredentials.apps.length, 1);
    assert.match(doc.body.webcredentials.apps[0], /^ABCDE12345\./);

    const without = await startDaemon(t);
    assert.deepEqual((await request(without, 'GET', '/.well-known/apple-app-site-association', { token: null })).body.webcredentials.apps, []);
});

test('a passkey is registered with the account token and signs in with a checked signature', async (t) => {
    const daemon = await startDaemon(t);
    const alice = await registerUser(daemon, 'alice');
    const bob = await registerUser(daemon, 'bob');
    const authenticator = new SoftAuthenticator();
    const post = (path, body, token = null) => request(daemon, 'POST', `/api/v1/auth/passkey/${path}`, { body, token });

    assert.equal((await post('register/options', { user_id: alice.user.id })).status, 401);
    assert.equal((await post('register/options', { user_id: alice.user.id }, bob.token)).status, 404, "another account's passkeys are not yours to add");
    const creation = (await post('register/options', { user_id: alice.user.id }, alice.token)).body.options;
    assert.equal(creation.rp.id, 'localhost');
    assert.equal(creation.user.name, 'alice');
    assert.ok(creation.pubKeyCredParams.some((p) => p.alg === -7));
    const verified = await post('register/verify', { user_id: alice.user.id, response: authenticator.create(creation) }, alice.token);
    assert.deepEqual([verified.status, verified.body.verified], [200, true]);

    // Sign-in needs no token; it hands out a new token for the account.
    const request1 = (await post('login/options', { username: 'alice' })).body.options;
    assert.deepEqual(request1.allowCredentials.map((c) => c.id), [b64url(authenticator.credentialId)]);
    const assertion = authenticator.get(request1);
    const login = await post('login/verify', { username: 'alice', response: assertion });
    assert.equal(login.status, 200);
    assert.equal(login.body.verified, true);
    assert.equal(typeof login.body.auth_token, 'string');
    const me = await request(daemon, 'GET', '/api/v1/auth/me', { token: login.body.auth_token });
    assert.equal(me.body.id, alice.user.id);

    const refused = async (response, username = 'alice') => {
        const res = await post('login/verify', { username, response });
        assert.equal(res.status, 400);
        assert.equal(res.body.verified, false);
        assert.equal(typeof res.body.error, 'string');
        assert.equal(res.body.auth_token, undefined);
    };
    await refused(assertion); // the challenge was used up
    const forger = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey;
    await refused(authenticator.get((await post('login/options', { username: 'alice' })).body.options, { signer: forger }));
    await refused(authenticator.get((await post('login/options', { username: 'alice' })).body.options, { counter: 1 }));
    await refused(authenticator.get((await post('login/options', { username: 'bob' })).body.options), 'bob');
    const unknown = await post('login/options', { username: 'nobody' });
    assert.deepEqual([unknown.status, unknown.body.options.allowCredentials], [200, []]);

    const bad = await post('register/verify', { user_id: alice.user.id, response: authenticator.create({ challenge: 'not-issued' }) }, alice.token);
    assert.deepEqual([bad.status, bad.body.verified, typeof bad.body.error], [400, false, 'string']);
});

test('a packed attestation is checked, and both ceremonies need the origin and user verification', async (t) => {
    const daemon = await startDaemon(t);
    const alice = await registerUser(daemon, 'alice');
    const post = (path, body, token = null) => request(daemon, 'POST', `/api/v1/auth/passkey/${path}`, { body, token });
    const register = async (authenticator, how) => {
        const options = (await post('register/options', { user_id: alice.user.id }, alice.token)).body.options;
        return post('register/verify', { user_id: alice.user.id, response: authenticator.create(options, how) }, alice.token);
    };
    const forger = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey;
    for (const how of [{ fmt: 'packed', signer: forger }, { origin: 'https://evil.example' }, { flags: 0x41 }]) {
        const refused = await register(new SoftAuthenticator(), how);
        assert.deepEqual([refused.status, refused.body.verified], [400, false], JSON.stringify(how));
    }
    const authenticator = new SoftAuthenticator();
    const packed = await register(authenticator, { fmt: 'packed' });
    assert.deepEqual([packed.status, packed.body.verified], [200, true]);

    const unverified = authenticator.get((await post('login/options', { username: 'alice' })).body.options, { flags: 0x01 });
    const refused = await post('login/verify', { username: 'alice', response: unverified });
    assert.deepEqual([refused.status, refused.body.error], [400, 'User verification was not confirmed']);
    const login = await post('login/verify', { username: 'alice', response: authenticator.get((await post('login/options', { username: 'alice' })).body.options) });
    assert.deepEqual([login.status, login.body.verified], [200, true]);
});
