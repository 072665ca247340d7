import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';
import { shownAddress, withoutSecrets } from
  '../../lib/command/recording/stream_address.mjs';
import { probeFile, runCommand, startCommand } from '../support/command.mjs';
import { useDisplay } from '../support/display.mjs';
import { endHelper, startHelper } from '../support/processes.mjs';
import { useFolder } from '../support/temporary_folder.mjs';
import { until } from '../support/until.mjs';

useDisplay();

const folder = useFolder();

const inFolder = (name) => path.join(folder, name);
const small = ['--monitor', '--size', '320x180', '--bitrate', '500k'];

/** A port that nobody has at this moment. */
const freePort = () => new Promise((resolve) => {
  const server = createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

/** A server that saves what it is sent, until it is ended. */
function listen(address, file, options = []) {
  return startHelper('ffmpeg', ['-v', 'error', '-y', ...options, '-i', address,
    '-c', 'copy', '-f', 'matroska', file], { stdio: 'ignore' });
}

const isListening = (port, kind = 'tcp') => {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  return readFileSync(`/proc/net/${kind}`, 'utf8').split('\n')
    .some((line) => new RegExp(`^\\s*\\d+: \\S+:${hex} \\S+ 0[A7] `).test(line));
};

/** Each way of sending: who is there for it, and how to send to it. */
const ways = [
  { name: 'rtmp', kind: 'tcp', options: ['-listen', '1'],
    address: (port) => `rtmp://127.0.0.1:${port}/live/secretkey` },
  { name: 'srt', kind: 'udp', options: [],
    address: (port) => `srt://127.0.0.1:${port}`, query: '?mode=listener' },
];

async function picturesOf(file) {
  const { video, complaints } = await probeFile(file);
  assert.equal(complaints, '');
  return Number(video[0].nb_read_packets);
}

async function waitFor(child) {
  await until(() => child.exitCode !== null || child.signalCode !== null,
    'the server to end');
}

for (const { name, kind, options, address, query = '' } of ways) {
  test(`a recording to ${name}:// arrives`, async () => {
    const port = await freePort();
    const file = inFolder(`${name}.mkv`);
    const server = listen(`${address(port)}${query}`, file, options);
    try {
      if (kind === 'tcp') {
        await until(() => isListening(port), 'the server');
      } else {
        await until(() => readFileSync('/proc/net/udp', 'utf8').includes(
          `:${port.toString(16).toUpperCase().padStart(4, '0')} `),
        'the server');
      }
      const { status, stdout, stderr } = await runCommand(
        ['record', address(port), ...small, '--duration', '5']);
      assert.equal(stderr, '');
      assert.equal(status, 0);
      assert.match(stdout, new RegExp(
        `^Recording .* to ${name}://127\\.0\\.0\\.1:${port}`, 'm'));
      assert.doesNotMatch(stdout, /secretkey/);
      await waitFor(server);
      const pictures = await picturesOf(file);
      assert.ok(pictures >= 130 && pictures <= 152, `${pictures} pictures`);
    } finally {
      await endHelper(server);
    }
  });
}

describe('a server that goes away', () => {
  test('is met again when it comes back, and so is a killed ffmpeg',
    async () => {
      const port = await freePort();
      const address = `tcp://127.0.0.1:${port}`;
      const serve = async (file) => {
        const server = listen(`${address}?listen=1`, inFolder(file));
        await until(() => isListening(port), 'the server');
        return server;
      };
      let server = await serve('first.mkv');
      const command =
        startCommand(['record', `${address}?key=geheim`, ...small]);
      try {
        await command.waitForProgress();
        await endHelper(server, 'SIGTERM');
        await until(() => /it is tried again/.test(command.errors.text),
          'its loss to be told');
        server = await serve('second.mkv');
        await until(() => /takes the stream again/.test(command.errors.text),
          'its return to be told');
        // What sends it may go as well.
        const inner = command.innerPid();
        const children = () => readdirSync(`/proc/${inner}/task`)
          .flatMap((task) => readFileSync(
            `/proc/${inner}/task/${task}/children`, 'utf8')
            .trim().split(' ').filter(Boolean).map(Number));
        const sender = children().find((pid) =>
          readFileSync(`/proc/${pid}/comm`, 'utf8') === 'ffmpeg\n');
        process.kill(sender, 'SIGKILL');
        await waitFor(server);
        server = await serve('third.mkv');
        await until(() => command.errors.text
          .match(/takes the stream again/g)?.length === 2,
        'its second return');
        await until(() => existsSync(inFolder('third.mkv')), 'the third file');
        await command.waitFor(/^00:[1-9][0-9] /m, 'some time');
        command.child.kill('SIGINT');
        const { status, stderr } = await command.end();
        assert.equal(status, 0);
        assert.match(stderr, /ffmpeg was ended by SIGKILL; it is tried again/);
        assert.doesNotMatch(stderr, /geheim/);
        await waitFor(server);
        assert.ok(await picturesOf(inFolder('third.mkv')) > 10);
      } finally {
        await command.stop();
        await endHelper(server);
      }
    });

  test('ends the recording when it was never there', async () => {
    const port = await freePort();
    const { status, stderr } = await runCommand(
      ['record', `rtmp://127.0.0.1:${port}/live/secretkey`, ...small]);
    assert.equal(status, 1);
    assert.match(stderr, new RegExp(
      `^linux-capture: rtmp://127\\.0\\.0\\.1:${port}/…: \\S`, 'm'));
    assert.doesNotMatch(stderr, /secretkey/);
  });
});

test('where ffmpeg is not installed that is said before anything begins',
  async () => {
    for (const args of [['srt://127.0.0.1:9'],
      [inFolder('opus.mkv'), '--audio-codec', 'opus', '--system-audio']]) {
      const { status, stdout, stderr } = await runCommand(
        ['record', ...args, ...small], { PATH: '/nowhere' });
      assert.equal(status, 1);
      assert.equal(stdout, '');
      assert.match(stderr,
        /^linux-capture: ffmpeg is not installed\. Install .*ffmpeg.*\n$/);
    }
    assert.equal(existsSync(inFolder('opus.mkv')), false);
  });

describe('what an address keeps secret', () => {
  const address = 'rtmp://me:pass%20word@live.example.org:1935/app/k3y-1?t=abc';

  test('is not in what is shown of it', () => {
    assert.equal(shownAddress(address), 'rtmp://live.example.org:1935/…');
    assert.equal(shownAddress('SRT://[::1]:9000'), 'srt://[::1]:9000');
    assert.equal(shownAddress('srt://h:1?passphrase=x'), 'srt://h:1/…');
  });

  test('is taken out of what others say', () => {
    assert.equal(withoutSecrets(
      `[rtmp @ 0x1] ${address}: no k3y-1, "pass word" or abc`, address),
    '[rtmp @ 0x1] rtmp://live.example.org:1935/…: no …, "…" or …');
  });
});
