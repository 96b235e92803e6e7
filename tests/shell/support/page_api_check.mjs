// Runs the shell's page interface (the file named by argv[2]) in Node with a
// fake transport, and checks what a page relies on. Exits 1 on the first
// broken expectation.
import assert from 'node:assert/strict';
import fs from 'node:fs';

globalThis.window = globalThis;
const queued = {};
const sent = [];
window.__WYND_SHELL_TRANSPORT__ = async (message) => {
  sent.push(message);
  switch (message.command) {
    case 'shell:channel|collect':
      return queued[message.json.id]?.shift() ?? { ok: true, json: null };
    case 'shell:event|listen':
      return { ok: true, json: message.json.handler };
    case 'fails':
      return { ok: false, json: { kind: 'tooLarge', message: 'Too large.' } };
    default:
      return message.bytes !== undefined ? { ok: true, bytes: message.bytes } : { ok: true, json: message.json };
  }
};
(0, eval)(fs.readFileSync(process.argv[2], 'utf8'));
const shell = window.__WYND_SHELL__;

// JSON and bytes both ways, headers passed along, errors thrown as sent.
assert.deepEqual(await shell.invoke('echo', { relativePath: 'a' }, { headers: { 'wynd-x': '1' } }), { relativePath: 'a' });
assert.deepEqual(sent.at(-1).headers, { 'wynd-x': '1' });
const bytes = new Uint8Array(300).map((_, i) => i % 256);
assert.deepEqual(new Uint8Array(await shell.invoke('echo', bytes)), bytes);
await assert.rejects(shell.invoke('fails'), (error) => error.kind === 'tooLarge' && error.message === 'Too large.');

// A channel travels as its reference and hands its messages over in order.
const channel = new shell.Channel();
assert.equal(JSON.stringify({ onProgress: channel }), `{"onProgress":"__WYND_CHANNEL__:${channel.id}"}`);
const received = [];
channel.onmessage = (message) => received.push(message instanceof ArrayBuffer ? [...new Uint8Array(message)] : message);
queued[channel.id] = [
  { ok: true, json: { message: { type: 'head' } } },
  { ok: true, bytes: Buffer.from([1, 2]).toString('base64') },
  { ok: true, json: { message: { type: 'end' } } },
];
shell.__channel(channel.id);
shell.__channel(channel.id);  // a second notice while draining loses nothing and repeats nothing
await new Promise((resolve) => setTimeout(resolve, 20));
assert.deepEqual(received, [{ type: 'head' }, [1, 2], { type: 'end' }]);

// Listeners get named events until they unlisten.
const payloads = [];
const unlisten = await shell.listen('wynd://link', (event) => payloads.push(event.payload));
shell.__event('wynd://link', { url: 'first' });
shell.__event('wynd://other', { url: 'not mine' });
await unlisten();
shell.__event('wynd://link', { url: 'after' });
assert.deepEqual(payloads, [{ url: 'first' }]);
assert.equal(sent.at(-1).command, 'shell:event|unlisten');
console.log('page interface ok');
