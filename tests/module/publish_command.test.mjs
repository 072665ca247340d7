import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startCommand } from '../support/command.mjs';
import { useDisplay } from '../support/display.mjs';
import { openWhipDoor } from '../support/whip_door.mjs';

const display = useDisplay();
const source = ['--monitor', '--size', '320x180'];

const start = (args, environment = {}) => startCommand(['publish', ...args],
  { DISPLAY: display.display, WAYLAND_DISPLAY: '', ...environment });

async function endOf(command) {
  const { status, stdout, stderr } = await command.end();
  return { status, stdout, stderr: stderr.trim() };
}

describe('publish', () => {
  for (const [args, message] of [
    [[], /^linux-capture: the address to publish to is missing\n/],
    [['https://a.example/', 'more'], /takes one address/],
    [['not-an-address'], /is none\n/],
    [['http://192.0.2.1/whip'], /must begin with https:/],
    [['https://me:word@a.example/'], /must not hold a name or a password/],
    [['https://a.example/', '--token-file', 'a', '--ask-token'],
      /--token-file|--ask-token/],
    [['https://a.example/', '--token', 'secret'], /there is no option --token/],
  ]) {
    test(`refuses ${args.join(' ') || 'nothing'}`, async () => {
      const { status, stderr } = await endOf(start(args));
      assert.equal(status, 2);
      assert.match(`${stderr}\n`, message);
      assert.doesNotMatch(stderr, /word@/);
    });
  }

  test('says what the server said, and sends its token', async () => {
    const door = await openWhipDoor(() => 'v=0', { token: 'right' });
    const file = path.join(display.xvfb.folder ?? '/tmp',
      `linux-capture-token-${process.pid}`);
    await writeFile(file, 'right\nsecond line\n');
    try {
      for (const [more, environment, message] of [
        [[], {}, /does not take this token, or wants one \(401\)/],
        [[], { LINUX_CAPTURE_TOKEN: 'wrong' }, /\(401\)/],
        [[], { LINUX_CAPTURE_TOKEN: 'right' }, /takes no pictures/],
        [['--token-file', file], {}, /takes no pictures/],
        [['--token-file', `${file}-none`], {},
          /the token cannot be read from .*ENOENT/],
      ]) {
        const { status, stderr } =
          await endOf(start([door.url, ...source, ...more], environment));
        assert.equal(status, 1, stderr);
        assert.match(stderr, message);
        assert.equal(stderr.split('\n').length, 1, stderr);
      }
    } finally {
      await door.close();
    }
  });
});
