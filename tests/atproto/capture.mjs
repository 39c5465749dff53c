// Records real answers of the local AT Protocol network for the converter
// tests: two users (alice.test, bob.test) follow, post, reply, quote, like,
// repost, pin and embed an image and a link, and the reads the client makes
// are saved as small JSON files.
//
//   QUELTO_ATPROTO_PDS_URL=http://127.0.0.1:PORT node capture.mjs OUTDIR
//
// Run it through capture.sh, which starts a fresh network first: the
// handles must still be free.

import fs from 'node:fs';
import path from 'node:path';

const pds = process.env.QUELTO_ATPROTO_PDS_URL;
const outDir = process.argv[2];
if (!pds || !outDir) {
  process.stderr.write('usage: QUELTO_ATPROTO_PDS_URL=... node capture.mjs OUTDIR\n');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });

async function xrpc(nsid, { token, params, body, raw, contentType } = {}) {
  const url = new URL(`/xrpc/${nsid}`, pds);
  for (const [k, v] of Object.entries(params ?? {})) {
    for (const item of Array.isArray(v) ? v : [v]) url.searchParams.append(k, String(item));
  }
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  let payload;
  if (raw) {
    payload = raw;
    headers['content-type'] = contentType;
  } else if (body !== undefined) {
    payload = JSON.stringify(body);
    headers['content-type'] = 'application/json';
  }
  const res = await fetch(url, { method: payload ? 'POST' : 'GET', headers, body: payload });
  const text = await res.text();
  const json = text ? JSON.parse(text) : {};
  if (!res.ok) throw new Error(`${nsid}: ${res.status} ${text}`);
  return json;
}

async function createUser(name) {
  const s = await xrpc('com.atproto.server.createAccount', {
    body: { handle: `${name}.test`, email: `${name}@quelto.test`, password: `${name}-password` },
  });
  return { did: s.did, handle: s.handle, token: s.accessJwt };
}

const now = () => new Date().toISOString();

async function createRecord(user, collection, record) {
  return xrpc('com.atproto.repo.createRecord', {
    token: user.token,
    body: { repo: user.did, collection, record: { $type: collection, createdAt: now(), ...record } },
  });
}

function utf8Index(text, part) {
  const at = text.indexOf(part);
  const start = Buffer.byteLength(text.slice(0, at), 'utf8');
  return { byteStart: start, byteEnd: start + Buffer.byteLength(part, 'utf8') };
}

async function until(what, fn) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function save(name, value) {
  fs.writeFileSync(path.join(outDir, name), `${JSON.stringify(value, null, 1)}\n`);
  process.stdout.write(`saved ${name}\n`);
}

// A 1x1 PNG: the smallest image the PDS accepts as an image blob.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64');

const alice = await createUser('alice');
const bob = await createUser('bob');

await xrpc('com.atproto.repo.putRecord', {
  token: bob.token,
  body: {
    repo: bob.did, collection: 'app.bsky.actor.profile', rkey: 'self',
    record: { $type: 'app.bsky.actor.profile', displayName: 'Bob Tester', description: 'Testing Quelto' },
  },
});

await createRecord(alice, 'app.bsky.graph.follow', { subject: bob.did });
await createRecord(bob, 'app.bsky.graph.follow', { subject: alice.did });

const bobPost = await createRecord(bob, 'app.bsky.feed.post', { text: 'Hello from Bob' });
const aliceText = 'Hi @bob.test, read https://example.com/quelto é';
const alicePost = await createRecord(alice, 'app.bsky.feed.post', {
  text: aliceText,
  langs: ['en'],
  facets: [
    { index: utf8Index(aliceText, '@bob.test'),
      features: [{ $type: 'app.bsky.richtext.facet#mention', did: bob.did }] },
    { index: utf8Index(aliceText, 'https://example.com/quelto'),
      features: [{ $type: 'app.bsky.richtext.facet#link', uri: 'https://example.com/quelto' }] },
  ],
});
const reply = await createRecord(bob, 'app.bsky.feed.post', {
  text: 'hi',
  reply: { root: { uri: alicePost.uri, cid: alicePost.cid }, parent: { uri: alicePost.uri, cid: alicePost.cid } },
});
await createRecord(alice, 'app.bsky.feed.like', { subject: { uri: bobPost.uri, cid: bobPost.cid } });
await createRecord(alice, 'app.bsky.feed.repost', { subject: { uri: bobPost.uri, cid: bobPost.cid } });
await createRecord(alice, 'app.bsky.feed.post', {
  text: 'Quoting Bob',
  embed: { $type: 'app.bsky.embed.record', record: { uri: bobPost.uri, cid: bobPost.cid } },
});

const blob = await xrpc('com.atproto.repo.uploadBlob', { token: bob.token, raw: PNG, contentType: 'image/png' });
await createRecord(bob, 'app.bsky.feed.post', {
  text: 'A picture and a link',
  embed: {
    $type: 'app.bsky.embed.recordWithMedia',
    record: { $type: 'app.bsky.embed.record', record: { uri: alicePost.uri, cid: alicePost.cid } },
    media: { $type: 'app.bsky.embed.images', images: [{ image: blob.blob, alt: 'One white pixel' }] },
  },
});
await createRecord(bob, 'app.bsky.feed.post', {
  text: 'Link card',
  embed: {
    $type: 'app.bsky.embed.external',
    external: { uri: 'https://example.com/card', title: 'Example card', description: 'A card for tests' },
  },
});
// Bob pins his first post.
const bobProfile = await xrpc('com.atproto.repo.getRecord', {
  params: { repo: bob.did, collection: 'app.bsky.actor.profile', rkey: 'self' },
});
await xrpc('com.atproto.repo.putRecord', {
  token: bob.token,
  body: {
    repo: bob.did, collection: 'app.bsky.actor.profile', rkey: 'self',
    record: { ...bobProfile.value, pinnedPost: { uri: bobPost.uri, cid: bobPost.cid } },
  },
});

// Wait for the App View to index everything before reading.
await until('alice\'s home timeline', async () => {
  const t = await xrpc('app.bsky.feed.getTimeline', { token: alice.token, params: { limit: 20 } });
  return t.feed.length >= 6 && t.feed.some((e) => e.reason) ? t : null;
});
await until('bob\'s notifications', async () => {
  const n = await xrpc('app.bsky.notification.listNotifications', { token: bob.token, params: { limit: 20 } });
  const reasons = new Set(n.notifications.map((x) => x.reason));
  return ['like', 'repost', 'follow', 'mention', 'quote'].every((r) => reasons.has(r)) ? n : null;
});
await until('bob\'s pinned post', async () => {
  const f = await xrpc('app.bsky.feed.getAuthorFeed', {
    token: alice.token, params: { actor: bob.did, includePins: true, limit: 10 },
  });
  return f.feed.some((e) => e.reason?.$type?.includes('reasonPin')) ? f : null;
});
await until('alice\'s reply notification', async () => {
  const n = await xrpc('app.bsky.notification.listNotifications', { token: alice.token, params: { limit: 20 } });
  return n.notifications.some((x) => x.reason === 'reply') ? n : null;
});

save('timeline.json', await xrpc('app.bsky.feed.getTimeline', { token: alice.token, params: { limit: 20 } }));
save('author_feed_pins.json', await xrpc('app.bsky.feed.getAuthorFeed', {
  token: alice.token, params: { actor: bob.did, includePins: true, limit: 10 },
}));
save('notifications_bob.json', await xrpc('app.bsky.notification.listNotifications', {
  token: bob.token, params: { limit: 20 },
}));
save('notifications_alice.json', await xrpc('app.bsky.notification.listNotifications', {
  token: alice.token, params: { limit: 20 },
}));
save('profile_bob.json', await xrpc('app.bsky.actor.getProfile', { token: alice.token, params: { actor: bob.did } }));
save('thread.json', await xrpc('app.bsky.feed.getPostThread', { token: alice.token, params: { uri: reply.uri } }));
save('posts.json', await xrpc('app.bsky.feed.getPosts', {
  token: alice.token, params: { uris: [bobPost.uri, alicePost.uri] },
}));
