'use strict';

// The WebAuthn relying party: ceremony options, registration of a credential's public key
// (ES256 or RS256; attestation "none", or "packed" whose signature is checked), and sign-in by
// checking the assertion's signature against that key. A challenge is good for one answer and
// two minutes; both ceremonies require user verification.

const crypto = require('node:crypto');
const cbor = require('./cbor');
const { HttpError } = require('./errors');

const RP_ID = 'localhost';
const RP_NAME = 'Kestrune';
const CHALLENGE_TTL_MS = 2 * 60 * 1000;
const BUNDLE_ID = 'com.kestrune.console';
const ORIGIN = `https://${RP_ID}`;
const FLAG_USER_PRESENT = 0x01;
const FLAG_USER_VERIFIED = 0x04;

function b64url(buffer) {
    return Buffer.from(buffer).toString('base64url');
}

function fromB64url(text, what) {
    if (typeof text !== 'string' || !/^[A-Za-z0-9_-]*={0,2}$/.test(text)) {
        throw new PasskeyError(`${what} is not Base64url`);
    }
    return Buffer.from(text, 'base64url');
}

class PasskeyError extends Error {}

// COSE key (RFC 8152) to a Node public key. ES256: kty 2, crv 1; RS256: kty 3.
function coseToKey(cose) {
    if (!(cose instanceof Map)) {
        throw new PasskeyError('Credential public key is not a COSE key');
    }
    const kty = cose.get(1);
    const alg = cose.get(3);
    if (kty === 2 && alg === -7 && cose.get(-1) === 1) {
        const x = cose.get(-2);
        const y = cose.get(-3);
        if (!Buffer.isBuffer(x) || !Buffer.isBuffer(y) || x.length !== 32 || y.length !== 32) {
            throw new PasskeyError('Bad EC2 key');
        }
        return { alg, key: crypto.createPublicKey({ format: 'jwk', key: { kty: 'EC', crv: 'P-256', x: b64url(x), y: b64url(y) } }) };
    }
    if (kty === 3 && alg === -257) {
        const n = cose.get(-1);
        const e = cose.get(-2);
        if (!Buffer.isBuffer(n) || !Buffer.isBuffer(e)) {
            throw new PasskeyError('Bad RSA key');
        }
        return { alg, key: crypto.createPublicKey({ format: 'jwk', key: { kty: 'RSA', n: b64url(n), e: b64url(e) } }) };
    }
    throw new PasskeyError('Unsupported credential algorithm');
}

function parseAuthData(authData, withCredential) {
    if (authData.length < 37) {
        throw new PasskeyError('Authenticator data too short');
    }
    const parsed = {
        rpIdHash: authData.subarray(0, 32),
        flags: authData[32],
        signCount: authData.readUInt32BE(33),
    };
    if (withCredential) {
        if (!(parsed.flags & 0x40) || authData.length < 55) {
            throw new PasskeyError('No attested credential data');
        }
        const idLength = authData.readUInt16BE(53);
        const idEnd = 55 + idLength;
        if (authData.length < idEnd) {
            throw new PasskeyError('Authenticator data too short');
        }
        parsed.credentialId = Buffer.from(authData.subarray(55, idEnd));
        parsed.publicKey = cbor.decodeFirst(authData, idEnd).value;
    }
    return parsed;
}

class PasskeyService {
    constructor(auth, appleTeamId, clock = () => Date.now()) {
        this.auth = auth;
        this.appleTeamId = appleTeamId;
        this.clock = clock;
        this.challenges = new Map(); // "register:<user id>" or "login:<username>" -> {challenge, expires}
        this.credentials = new Map(); // user id -> [{id (b64url), key, alg, signCount}]
    }

    associationDocument() {
        return { webcredentials: { apps: this.appleTeamId ? [`${this.appleTeamId}.${BUNDLE_ID}`] : [] } };
    }

    newChallenge(slot) {
        const challenge = b64url(crypto.randomBytes(32));
        this.challenges.set(slot, { challenge, expires: this.clock() + CHALLENGE_TTL_MS });
        return challenge;
    }

    /// Takes the pending challenge of a slot; it cannot be used twice.
    takeChallenge(slot) {
        const pending = this.challenges.get(slot);
        this.challenges.delete(slot);
        if (!pending || pending.expires < this.clock()) {
            throw new PasskeyError('No pending passkey challenge');
        }
        return pending.challenge;
    }

    requireOwnAccount(principal, userId) {
        if (typeof userId !== 'string' || userId === '') {
            throw HttpError.text(400, '"user_id" is required');
        }
        const allowed = principal.kind === 'bootstrap' || principal.user.id === userId;
        const user = this.auth.users.get(userId);
        if (!allowed || !user) {
            throw HttpError.text(404, `User not found: ${userId}`);
        }
        return user;
    }

    registerOptions(principal, body) {
        const user = this.requireOwnAccount(principal, body.user_id);
        const existing = this.credentials.get(user.id) || [];
        return {
            options: {
                rp: { id: RP_ID, name: RP_NAME },
                user: { id: b64url(Buffer.from(user.id, 'utf8')), name: user.username, displayName: user.display_name },
                challenge: this.newChallenge(`register:${user.id}`),
                pubKeyCredParams: [{ type: 'public-key', alg: -7 }, { type: 'public-key', alg: -257 }],
                timeout: 60000,
                excludeCredentials: existing.map((c) => ({ type: 'public-key', id: c.id })),
                authenticatorSelection: { residentKey: 'preferred', userVerification: 'required' },
                attestation: 'none',
            },
        };
    }

    checkClientData(clientDataB64, type, challenge) {
        let clientData;
        try {
            clientData = JSON.parse(fromB64url(clientDataB64, 'clientDataJSON').toString('utf8'));
        } catch (error) {
            throw new PasskeyError('clientDataJSON is not valid');
        }
        if (clientData.type !== type || clientData.challenge !== challenge) {
            throw new PasskeyError('Passkey answer does not match the challenge');
        }
        if (clientData.origin !== ORIGIN) {
            throw new PasskeyError('Passkey answer comes from another origin');
        }
    }

    /// "none" carries nothing; "packed" signs the authenticator data and the client data hash,
    /// with the credential's own key (self attestation) or an attestation certificate.
    checkAttestation(attestation, authDataBytes, clientDataB64, credential) {
        const fmt = attestation.get('fmt');
        const statement = attestation.get('attStmt');
        if (!(statement instanceof Map)) {
            throw new PasskeyError('Bad attestation statement');
        }
        if (fmt === 'none') {
            if (statement.size !== 0) {
                throw new PasskeyError('Bad attestation statement');
            }
            return;
        }
        if (fmt !== 'packed') {
            throw new PasskeyError('Unsupported attestation format');
        }
        const sig = statement.get('sig');
        const alg = statement.get('alg');
        if (!Buffer.isBuffer(sig) || typeof alg !== 'number') {
            throw new PasskeyError('Bad attestation statement');
        }
        const x5c = statement.get('x5c');
        let key = credential.key;
        if (x5c !== undefined) {
            if (!Array.isArray(x5c) || !Buffer.isBuffer(x5c[0])) {
                throw new PasskeyError('Bad attestation certificate');
            }
            key = new crypto.X509Certificate(x5c[0]).publicKey;
        } else if (alg !== credential.alg) {
            throw new PasskeyError('Attestation algorithm does not match the credential');
        }
        if (alg !== -7 && alg !== -257) {
            throw new PasskeyError('Unsupported attestation algorithm');
        }
        const signed = Buffer.concat([authDataBytes, crypto.createHash('sha256').update(fromB64url(clientDataB64, 'clientDataJSON')).digest()]);
        const ok = alg === -7
            ? crypto.verify('sha256', signed, { key, dsaEncoding: 'der' }, sig)
            : crypto.verify('sha256', signed, key, sig);
        if (!ok) {
            throw new PasskeyError('Attestation signature is not valid');
        }
    }

    registerVerify(principal, body) {
        const user = this.requireOwnAccount(principal, body.user_id);
        try {
            const challenge = this.takeChallenge(`register:${user.id}`);
            const response = body.response && body.response.response;
            if (!response) {
                throw new PasskeyError('"response" is missing');
            }
            this.checkClientData(response.clientDataJSON, 'webauthn.create', challenge);
            const attestation = cbor.decode(fromB64url(response.attestationObject, 'attestationObject'));
            if (!(attestation instanceof Map) || !Buffer.isBuffer(attestation.get('authData'))) {
                throw new PasskeyError('Bad attestation object');
            }
            const authData = parseAuthData(attestation.get('authData'), true);
            this.checkRp(authData);
            const { key, alg } = coseToKey(authData.publicKey);
            this.checkAttestation(attestation, attestation.get('authData'), response.clientDataJSON, { key, alg });
            const list = this.credentials.get(user.id) || [];
            list.push({ id: b64url(authData.credentialId), key, alg, signCount: authData.signCount });
            this.credentials.set(user.id, list);
            this.auth.changed();
            return { verified: true };
        } catch (error) {
            if (error instanceof PasskeyError || error instanceof cbor.CborError) {
                throw HttpError.text(400, error.message, { verified: false });
            }
            throw error;
        }
    }

    checkRp(authData) {
        const expected = crypto.createHash('sha256').update(RP_ID).digest();
        if (!authData.rpIdHash.equals(expected)) {
            throw new PasskeyError('Passkey is for another relying party');
        }
        if (!(authData.flags & FLAG_USER_PRESENT)) {
            throw new PasskeyError('User presence was not confirmed');
        }
        if (!(authData.flags & FLAG_USER_VERIFIED)) {
            throw new PasskeyError('User verification was not confirmed');
        }
    }

    loginOptions(body) {
        const username = typeof body.username === 'string' ? body.username.trim() : '';
        if (username === '') {
            throw HttpError.text(400, '"username" is required');
        }
        // Unknown user names get options too, so the reply does not tell which accounts exist.
        const user = this.auth.findByUsername(username);
        const credentials = user ? this.credentials.get(user.id) || [] : [];
        return {
            options: {
                challenge: this.newChallenge(`login:${username.toLowerCase()}`),
                rpId: RP_ID,
                timeout: 60000,
                allowCredentials: credentials.map((c) => ({ type: 'public-key', id: c.id })),
                userVerification: 'required',
            },
        };
    }

    loginVerify(body) {
        const username = typeof body.username === 'string' ? body.username.trim() : '';
        try {
            const challenge = this.takeChallenge(`login:${username.toLowerCase()}`);
            const user = this.auth.findByUsername(username);
            const answer = body.response;
            const response = answer && answer.response;
            if (!user || !response) {
                throw new PasskeyError('Passkey sign-in failed');
            }
            const credential = (this.credentials.get(user.id) || []).find((c) => c.id === answer.id);
            if (!credential) {
                throw new PasskeyError('Passkey sign-in failed');
            }
            this.checkClientData(response.clientDataJSON, 'webauthn.get', challenge);
            const authDataBytes = fromB64url(response.authenticatorData, 'authenticatorData');
            const authData = parseAuthData(authDataBytes, false);
            this.checkRp(authData);
            const clientHash = crypto.createHash('sha256').update(fromB64url(response.clientDataJSON, 'clientDataJSON')).digest();
            const signed = Buffer.concat([authDataBytes, clientHash]);
            const signature = fromB64url(response.signature, 'signature');
            const ok = credential.alg === -7
                ? crypto.verify('sha256', signed, { key: credential.key, dsaEncoding: 'der' }, signature)
                : crypto.verify('sha256', signed, credential.key, signature);
            if (!ok) {
                throw new PasskeyError('Passkey sign-in failed');
            }
            if (authData.signCount !== 0 && authData.signCount <= credential.signCount) {
                throw new PasskeyError('Passkey counter went backwards: possible cloned authenticator');
            }
            credential.signCount = authData.signCount;
            this.auth.changed();
            return { verified: true, user_id: user.id, auth_token: this.auth.issueToken(user.id) };
        } catch (error) {
            if (error instanceof PasskeyError || error instanceof cbor.CborError) {
                // 400, not 401: a 401 would tell the console its session was refused.
                throw HttpError.text(400, error.message, { verified: false });
            }
            throw error;
        }
    }
}

module.exports = { PasskeyService, RP_ID, BUNDLE_ID };
