'use strict';

// The scale knob: KESTRUNE_TEST_SEED_SCALE=N repeats the home N times with stable ids, its
// events and relationships included.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startDaemon, request } = require('../support/harness');

async function inventory(daemon) {
    const get = async (p) => (await request(daemon, 'GET', `/api/v1${p}`)).body;
    return {
        resources: (await get('/resources')).resources,
        relationships: (await get('/topology/relationships')).relationships,
        events: (await get('/events?limit=1000')).events,
    };
}

test('a scaled home repeats every resource, relationship and event with stable ids', async (t) => {
    const [one, three, again] = await Promise.all([
        startDaemon(t),
        startDaemon(t, { env: { KESTRUNE_TEST_SEED_SCALE: '3' } }),
        startDaemon(t, { env: { KESTRUNE_TEST_SEED_SCALE: '3' } }),
    ]);
    const base = await inventory(one);
    const scaled = await inventory(three);
    assert.equal(scaled.resources.length, 3 * base.resources.length);
    assert.equal(scaled.relationships.length, 3 * base.relationships.length);
    assert.equal(scaled.events.length, 3 * base.events.length);
    assert.match(three.stdout, new RegExp(`seeded 3 homes \\(${scaled.resources.length} resources`));

    // Copy 0 is the plain home; copies 1 and 2 end in -x1 and -x2, ids and external ids alike.
    const ids = new Set(scaled.resources.map((r) => r.id));
    for (const r of base.resources) {
        for (const id of [r.id, `${r.id}-x1`, `${r.id}-x2`]) {
            assert.ok(ids.has(id), id);
        }
    }
    assert.equal(new Set(scaled.resources.map((r) => r.external_id)).size, scaled.resources.length);
    assert.deepEqual((await inventory(again)).resources.map((r) => r.id), scaled.resources.map((r) => r.id), 'the same ids on every start');

    // Relationships stay inside their copy; events name resources of theirs and stay ordered.
    for (const rel of scaled.relationships) {
        assert.ok(ids.has(rel.source_id) && ids.has(rel.target_id));
        assert.equal(/-x\d+$/.exec(rel.source_id)?.[0], /-x\d+$/.exec(rel.target_id)?.[0], JSON.stringify(rel));
    }
    const times = scaled.events.map((e) => Date.parse(e.timestamp));
    assert.deepEqual(times, [...times].sort((a, b) => a - b));
    assert.equal(new Set(times).size, times.length, 'distinct times, so "since" never skips or repeats one');
    assert.ok(scaled.events.every((e) => ids.has(e.resource_id)));
    const media = scaled.events.filter((e) => e.id === 'evt-0006-x2')[0].data.snapshot_url;
    assert.equal(media, `${three.base}/media/snapshots/evt-0006-x2.jpg`);

    // Paging through the scaled events with "since" sees each exactly once.
    let since = '1970-01-01T00:00:00.000Z';
    const paged = [];
    for (;;) {
        const page = (await request(three, 'GET', `/api/v1/events?limit=17&since=${encodeURIComponent(since)}`)).body.events;
        if (page.length === 0) {
            break;
        }
        paged.push(...page.map((e) => e.id));
        since = page.at(-1).timestamp;
    }
    assert.deepEqual(paged, scaled.events.map((e) => e.id));
});

test('a large scale starts quickly enough for page and benchmark runs, and a bad one is refused', async (t) => {
    const big = await startDaemon(t, { env: { KESTRUNE_TEST_SEED_SCALE: '150' } });
    const { resources } = (await request(big, 'GET', '/api/v1/resources')).body;
    assert.ok(resources.length >= 5000, `${resources.length} resources`);

    for (const value of ['0', 'many', '1.5', '100000']) {
        const bad = await startDaemon(t, { env: { KESTRUNE_TEST_SEED_SCALE: value }, expectExit: true });
        assert.equal(bad.exitCode, 1, value);
        assert.match(bad.stderr, /KESTRUNE_TEST_SEED_SCALE must be an integer/);
    }
});
