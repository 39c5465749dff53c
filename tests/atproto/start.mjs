// Starts a local AT Protocol network for Quelto's Bluesky tests: a PLC
// directory, a Personal Data Server and the App View, all in this one Node
// process and all on 127.0.0.1.
//
//   node start.mjs
//
// Needs QUELTO_ATPROTO_PG_URL (a PostgreSQL database of its own for the
// App View) and REDIS_HOST set to anything (nothing connects to it). Point
// TMPDIR at a folder the caller removes: the PDS keeps its SQLite files and
// blobs there. When every service answers, one JSON line is printed:
//   {"ready":true,"plc":"http://127.0.0.1:...","pds":"...","appview":"..."}
// SIGTERM or SIGINT stops the network and ends the process.

import net from 'node:net';

// Every service calls listen(port) on all interfaces. Nothing of this
// network may be reachable from outside the machine, so a listen without a
// host binds loopback instead.
const originalListen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (typeof args[0] === 'number' || typeof args[0] === 'string' && /^\d+$/.test(args[0])) {
    const port = Number(args[0]);
    const rest = args.slice(1);
    if (typeof rest[0] === 'string') rest.shift(); // an explicit host is replaced too
    return originalListen.call(this, port, '127.0.0.1', ...rest);
  }
  if (args[0] && typeof args[0] === 'object' && !Array.isArray(args[0]) && args[0].path === undefined) {
    return originalListen.call(this, { ...args[0], host: '127.0.0.1' }, ...args.slice(1));
  }
  if (args.length === 0 || typeof args[0] === 'function') {
    return originalListen.call(this, 0, '127.0.0.1', ...args);
  }
  return originalListen.apply(this, args);
};

const { TestPlc, TestBsky, TestPds, mockNetworkUtilities, mockMailer } = await import('@atproto/dev-env');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    originalListen.call(srv, 0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function fail(message) {
  process.stderr.write(`atproto network: ${message}\n`);
  process.exit(1);
}

const pgUrl = process.env.QUELTO_ATPROTO_PG_URL;
if (!pgUrl) fail('QUELTO_ATPROTO_PG_URL is not set');
if (!process.env.REDIS_HOST) process.env.REDIS_HOST = '127.0.0.1';

// A fixed App View key keeps its DID document the same from run to run.
const APPVIEW_KEY = '3ffd0ee0c5b5b1ce64bb4e97f8a2a3e3b0e7e3d47e3b5a0e1ab1a3f1b2c3d4e5';

const services = [];
let stopping = false;
async function stop(code) {
  if (stopping) return;
  stopping = true;
  for (const s of services.reverse()) {
    try {
      await s.close();
    } catch {
      // Closing is best effort: the process ends right after.
    }
  }
  process.exit(code);
}
process.on('SIGTERM', () => stop(0));
process.on('SIGINT', () => stop(0));

try {
  const [plcPort, pdsPort, bskyPort] = [await freePort(), await freePort(), await freePort()];

  const plc = await TestPlc.create({ port: plcPort });
  services.push(plc);

  const bsky = await TestBsky.create({
    port: bskyPort,
    plcUrl: plc.url,
    pdsPort,
    repoProvider: `ws://localhost:${pdsPort}`,
    dbPostgresUrl: pgUrl,
    dbPostgresSchema: 'quelto_appview',
    redisHost: process.env.REDIS_HOST,
    publicUrl: `http://127.0.0.1:${bskyPort}`,
    privateKey: APPVIEW_KEY,
  });
  services.push(bsky);

  const pds = await TestPds.create({
    port: pdsPort,
    hostname: 'localhost',
    didPlcUrl: plc.url,
    bskyAppViewUrl: bsky.url,
    bskyAppViewDid: bsky.ctx.cfg.serverDid,
    // Without these two a report would go to a default outside host.
    modServiceUrl: undefined,
    modServiceDid: undefined,
  });
  services.push(pds);

  mockNetworkUtilities(pds, bsky);
  mockMailer(pds);

  const line = {
    ready: true,
    plc: `http://127.0.0.1:${plcPort}`,
    pds: `http://127.0.0.1:${pdsPort}`,
    appview: `http://127.0.0.1:${bskyPort}`,
  };
  process.stdout.write(`${JSON.stringify(line)}\n`);
} catch (err) {
  process.stderr.write(`atproto network failed to start: ${err?.stack ?? err}\n`);
  await stop(1);
}
