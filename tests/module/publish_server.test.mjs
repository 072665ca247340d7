import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import iceServers from '../../lib/publish/ice_servers.js';
import whip from '../../lib/publish/whip_client.js';

const { findIceServers } = iceServers;
const { WhipClient } = whip;

/** A server whose requests `answer` takes, on this machine. */
async function withServer(answer, use, options = null) {
  const requests = [];
  const handle = async (request, response) => {
    requests.push({
      method: request.method, url: request.url,
      token: request.headers.authorization,
      type: request.headers['content-type'],
      body: Buffer.concat(await request.toArray()).toString(),
    });
    answer(request, response);
  };
  const server = options === null ? createServer(handle)
    : createTlsServer(options, handle);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const origin = `${options === null ? 'http' : 'https'}://127.0.0.1:${
    server.address().port}`;
  try {
    return await use(origin, requests);
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

const clientOf = (url) => new WhipClient({ url: new URL(url), token: 'secret' });

describe('the door of a server', () => {
  test('gets the offer and the token, and is told of the end', async () => {
    await withServer((request, response) => {
      response.writeHead(request.method === 'POST' ? 201 : 200,
        { location: 'session/7' }).end('v=0 answer');
    }, async (origin, requests) => {
      const client = clientOf(`${origin}/rooms/one`);
      assert.equal(await client.publish('the offer'), 'v=0 answer');
      await client.end();
      await client.end();
      assert.deepEqual(requests.map(({ method, url, token }) =>
        [method, url, token]), [
        ['POST', '/rooms/one', 'Bearer secret'],
        ['DELETE', '/rooms/session/7', 'Bearer secret'],
      ]);
      assert.equal(requests[0].type, 'application/sdp');
      assert.equal(requests[0].body, 'the offer');
    });
  });

  test('may be elsewhere, where the token does not go', async () => {
    await withServer((request, response) => response.writeHead(201).end('v=0'),
      (elsewhere, there) => withServer((request, response) =>
        response.writeHead(307, { location: `${elsewhere}/x` }).end(),
      async (origin) => {
        await clientOf(`${origin}/whip`).publish('offer');
        assert.equal(there.length, 1);
        assert.equal(there[0].body, 'offer');
        assert.equal(there[0].token, undefined);
      }));
  });

  test('does not lead round and round, nor to what is not safe', async () => {
    for (const [location, message] of [
      ['/whip', /redirects for ever/],
      ['http://192.0.2.1/whip', /may not be followed/],
      ['file:///etc/passwd', /may not be followed/],
      ['http://me:word@127.0.0.1/whip', /may not be followed/],
      ['http://[', /may not be followed/],
    ]) {
      await withServer((request, response) =>
        response.writeHead(308, { location }).end(),
      (origin) => assert.rejects(clientOf(`${origin}/whip`).publish('offer'),
        { code: 'ERR_PUBLISH_REFUSED', message }));
    }
  });

  for (const [status, code, mayPass] of [
    [401, 'ERR_PUBLISH_UNAUTHORIZED', false],
    [403, 'ERR_PUBLISH_UNAUTHORIZED', false],
    [404, 'ERR_PUBLISH_NOT_FOUND', false],
    [405, 'ERR_PUBLISH_NOT_FOUND', false],
    [410, 'ERR_PUBLISH_NOT_FOUND', false],
    [406, 'ERR_PUBLISH_REFUSED', false],
    [415, 'ERR_PUBLISH_REFUSED', false],
    [422, 'ERR_PUBLISH_REFUSED', false],
    [200, 'ERR_PUBLISH_REFUSED', false],
    [302, 'ERR_PUBLISH_REFUSED', false],
    // The name is still taken by a connection that was lost.
    [409, 'ERR_PUBLISH_REFUSED', true],
    [429, 'ERR_PUBLISH_REFUSED', true],
    [500, 'ERR_PUBLISH_REFUSED', true],
    [503, 'ERR_PUBLISH_REFUSED', true],
  ]) {
    test(`that answers ${status} is told as ${code}`, () => withServer(
      (request, response) => response.writeHead(status).end('secret page'),
      (origin) => assert.rejects(clientOf(`${origin}/a?key=1`).publish('offer'),
        (error) => {
          assert.equal(error.code, code);
          assert.equal(error.mayPass, mayPass);
          assert.match(error.message, new RegExp(`${status}`));
          assert.doesNotMatch(error.message, /secret|key/);
          return true;
        })));
  }

  test('elsewhere cannot reach what listens to this machine alone',
    async (context) => {
      const asked = [];
      const answers = [];
      context.mock.method(globalThis, 'fetch', async (url, { method, headers,
      }) => {
        asked.push([method, url.origin, headers.authorization]);
        return answers.shift();
      });
      const answer = (status, location) => answers.push(
        new Response('v=0', { status, headers: { location } }));
      const here = 'http://127.0.0.1:9/';
      const there = ['POST', 'https://a.example', 'Bearer secret'];

      answer(307, here);
      const redirected = clientOf('https://a.example/whip');
      await assert.rejects(redirected.publish('offer'),
        { code: 'ERR_PUBLISH_REFUSED', message: /may not be followed/ });
      assert.deepEqual(asked, [there]);

      answer(201, here);
      const left = clientOf('https://a.example/whip');
      await left.publish('offer');
      await left.end();
      assert.deepEqual(asked, [there, there]);

      // Another place elsewhere is told of the end, without the token.
      answer(201, 'https://b.example/session');
      answer(200, '');
      const moved = clientOf('https://a.example/whip');
      await moved.publish('offer');
      await moved.end();
      assert.deepEqual(asked.slice(2),
        [there, ['DELETE', 'https://b.example', undefined]]);
    });

  test('leads there and back, with the token only here', async () => {
    let back;
    await withServer((request, response) => {
      if (request.url === '/whip') {
        response.writeHead(307, { location: back }).end();
      } else {
        response.writeHead(201).end('v=0');
      }
    }, (elsewhere, there) => withServer((request, response) => {
      if (request.url === '/whip') {
        response.writeHead(308, { location: `${elsewhere}/whip` }).end();
      } else {
        response.writeHead(201, { location: `${elsewhere}/session` })
          .end('v=0');
      }
    }, async (origin, requests) => {
      back = `${origin}/last`;
      const client = clientOf(`${origin}/whip`);
      await client.publish('offer');
      await client.end();
      assert.deepEqual(requests.map(({ url, token }) => [url, token]),
        [['/whip', 'Bearer secret'], ['/last', 'Bearer secret']]);
      assert.deepEqual(there.map(({ method, token }) => [method, token]),
        [['POST', undefined], ['DELETE', undefined]]);
    }));
  });

  test('that is not there is told', async () => {
    const server = createServer();
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address();
    server.close();
    await once(server, 'close');
    await assert.rejects(clientOf(`http://127.0.0.1:${port}/`).publish('offer'),
      { code: 'ERR_PUBLISH_UNREACHABLE', message: /ECONNREFUSED/,
        mayPass: true });
  });

  test('that breaks off, or never ends, is told', async () => {
    await withServer((request, response) => {
      response.writeHead(201, { 'content-length': 1000 }).write('v=0');
      response.destroy();
    }, (origin) => assert.rejects(clientOf(origin).publish('offer'),
      { code: 'ERR_PUBLISH_UNREACHABLE' }));
    await withServer((request, response) => {
      response.writeHead(201);
      const more = () => {
        while (!response.destroyed && response.write('x'.repeat(65_536)));
        if (!response.destroyed) response.once('drain', more);
      };
      more();
    }, (origin) => assert.rejects(clientOf(origin).publish('offer'),
      { code: 'ERR_PUBLISH_ANSWER', message: /without an end/ }));
  });

  test('is left when the publication is ended', () => withServer(
    () => {},
    (origin) => {
      const abort = new AbortController();
      setTimeout(() => abort.abort(), 50);
      return assert.rejects(
        clientOf(origin).publish('offer', abort.signal),
        { code: 'ABORT_ERR' });
    }));

  describe('with a certificate of its own', () => {
    let folder;
    before(() => {
      folder = mkdtempSync(path.join(tmpdir(), 'linux-capture-certificate-'));
      execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt',
        'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj',
        '/CN=127.0.0.1', '-keyout', path.join(folder, 'key.pem'),
        '-out', path.join(folder, 'certificate.pem')], { stdio: 'ignore' });
    });
    after(() => rmSync(folder, { recursive: true }));

    test('is not trusted, and the message says what helps', () => withServer(
      (request, response) => response.writeHead(201).end(),
      async (origin, requests) => {
        await assert.rejects(clientOf(origin).publish('offer'), {
          code: 'ERR_PUBLISH_CERTIFICATE', message: /NODE_EXTRA_CA_CERTS/,
        });
        assert.deepEqual(requests, []);
      }, {
        key: readFileSync(path.join(folder, 'key.pem')),
        cert: readFileSync(path.join(folder, 'certificate.pem')),
      }));
  });
});

describe('servers that help to find a way', () => {
  test('are read from the header', async () => {
    assert.deepEqual(await findIceServers(
      '<stun:127.0.0.1>; rel="ice-server", <turn:[::1]:443?transport=tcp>; ' +
      'rel="ice-server"; username="a,b"; credential="c;\\"d"; ' +
      'credential-type="password", <https://example.org>; rel="help"'), [
      { kind: 'stun', port: 3478, user: '', password: '', address: '127.0.0.1' },
      { kind: 'turn-tcp', port: 443, user: 'a,b', password: 'c;"d',
        address: '::1' },
    ]);
  });

  test('that make no sense are left out', async () => {
    for (const header of [
      null, '', '<>', '<stun:>; rel="ice-server"',
      '<turn:127.0.0.1>; rel="ice-server"',
      '<turns:127.0.0.1>; rel="ice-server"; username="a"; credential="c"',
      '<turn:127.0.0.1>; rel="ice-server"; username="a b"; credential="c"',
      '<stun:127.0.0.1:99999>; rel="ice-server"',
      '<stun:a b>; rel="ice-server"', '<stun:127.0.0.1>; rel="server"',
      `<stun:${'a'.repeat(5_000)}.invalid>; rel="ice-server"`,
      '<turn:127.0.0.1>; rel="ice-server"; credential="c"; ' +
        `username="${'a'.repeat(9_000)}"`,
      '<'.repeat(15_000), `<stun:127.0.0.1>${'; a="b'.repeat(2_500)}`,
    ]) {
      assert.deepEqual(await findIceServers(header), [], header);
    }
  });
});
