// kv5 mcp through the official Model Context Protocol SDK's client
// (@modelcontextprotocol/sdk, pinned in client/package-lock.json, installed
// by ./test.sh into the build folder), and as raw lines for what a
// well-behaved client never sends.
//
// Environment (set by CTest): KV5_TOOL the kv5 program, KV5_MCP_CLIENT the
// folder of the installed client's node_modules, KV5_SOURCE_DIR the sources.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';

const tool = process.env.KV5_TOOL;
const source = process.env.KV5_SOURCE_DIR;
const sdk = join(process.env.KV5_MCP_CLIENT, '@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(pathToFileURL(join(sdk, 'client/index.js')));
const { StdioClientTransport } = await import(pathToFileURL(join(sdk, 'client/stdio.js')));
const { LATEST_PROTOCOL_VERSION } = await import(pathToFileURL(join(sdk, 'types.js')));

const work = mkdtempSync(join(tmpdir(), 'kv5-mcp-'));
after(() => rmSync(work, { recursive: true, force: true }));

async function connect(args = []) {
  const transport = new StdioClientTransport({ command: tool, args: ['mcp', ...args], stderr: 'pipe', cwd: work });
  const client = new Client({ name: 'kv5-tests', version: '1.0' });
  await client.connect(transport);
  return { client, transport };
}

// The RGB rows of a PNG (8-bit RGB, as the unit's pictures are), undone from their filters.
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'not a PNG');
  let offset = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + predictor) & 255;
    }
    for (let x = 0; x < width; x++) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    prev = line;
  }
  return { width, height, pixels: out };
}

const WALK = [
  ['press', { key: 1 }], ['wait', { duration: '4s' }], ['hold', { key: 1 }], ['wait', { duration: '1s' }],
  ['press', { key: 3 }], ['wait', { duration: '1s' }],
];
const WALK_SCRIPT = 'press 1\nwait 4s\nhold 1\nwait 1s\npress 3\nwait 1s\n';

test('a client connects, lists the tools with bounded inputs and walks from A1 to B2', async () => {
  const { client } = await connect();
  try {
    assert.equal(client.getServerVersion().name, 'kv5');
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map(t => t.name).sort(),
      ['hold', 'memory_import', 'memory_show', 'press', 'run_script', 'screen', 'snapshot', 'state_load',
       'state_save', 'wait']);
    for (const t of tools) {
      assert.equal(t.inputSchema.type, 'object', t.name);
      assert.equal(t.inputSchema.additionalProperties, false, t.name);
      for (const [name, p] of Object.entries(t.inputSchema.properties ?? {})) {
        const bounded = p.type === 'string' ? p.maxLength > 0 || p.enum : p.minimum !== undefined && p.maximum !== undefined;
        assert.ok(bounded, `${t.name}.${name} is not bounded`);
      }
    }
    let last;
    for (const [name, args] of WALK) {
      last = await client.callTool({ name, arguments: args });
      assert.ok(!last.isError, `${name}: ${JSON.stringify(last.content)}`);
    }
    assert.equal(last.structuredContent.screen, 'B2');
    assert.ok(last.structuredContent.rows.includes('  Nastaveny program: 1'));
    assert.match(last.content[0].text, /^screen B2 at /);

    // The picture is the one kv5 run takes after the same walk, and its rows
    // read back through screen are that run's.
    const snapshot = await client.callTool({ name: 'snapshot', arguments: { scale: 2 } });
    assert.equal(snapshot.content[0].type, 'image');
    assert.equal(snapshot.content[0].mimeType, 'image/png');
    const picture = decodePng(Buffer.from(snapshot.content[0].data, 'base64'));
    writeFileSync(join(work, 'walk.kv5'), WALK_SCRIPT + 'show\nsnapshot walk.png scale 2\n');
    const run = execFileSync(tool, ['run', 'walk.kv5'], { cwd: work, encoding: 'utf8' });
    const expected = decodePng(readFileSync(join(work, 'walk.png')));
    assert.deepEqual([picture.width, picture.height], [expected.width, expected.height]);
    assert.ok(picture.pixels.equals(expected.pixels), 'the snapshot differs from kv5 run\'s');
    const small = decodePng(Buffer.from((await client.callTool({ name: 'snapshot', arguments: { scale: 1 } })).content[0].data, 'base64'));
    assert.deepEqual([small.width * 2, small.height * 2], [picture.width, picture.height]);
    const screen = await client.callTool({ name: 'screen', arguments: {} });
    const shown = run.split('\n').filter(l => (l.match(/\|/g) || []).length === 2).map(l => l.split('|')[1].trimEnd());
    assert.deepEqual(screen.structuredContent.rows, shown);
  } finally {
    await client.close();
  }
});

test('the server speaks the newest protocol version of the SDK and serves its manual', async () => {
  const child = spawnSync(tool, ['mcp'], {
    input: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: LATEST_PROTOCOL_VERSION, capabilities: {}, clientInfo: { name: 't', version: '1' } } }) + '\n',
    encoding: 'utf8',
  });
  assert.equal(JSON.parse(child.stdout).result.protocolVersion, LATEST_PROTOCOL_VERSION);
  const { client } = await connect();
  try {
    const { resources } = await client.listResources();
    assert.deepEqual(resources.map(r => r.uri), ['kv5://manual']);
    const manual = (await client.readResource({ uri: 'kv5://manual' })).contents[0].text;
    for (const screen of ['A1', 'B1', 'B2', 'B3', 'B4']) assert.match(manual, new RegExp(`- ${screen}`));
  } finally {
    await client.close();
  }
});

test('a document with an error is refused with the error listed, and the memory stays', async () => {
  const memory = join(work, 'memory.bin');
  const { client } = await connect(['--memory', memory]);
  try {
    const week = readFileSync(join(source, 'examples/week.json'), 'utf8');
    const taken = await client.callTool({ name: 'memory_import', arguments: { document: week } });
    assert.ok(!taken.isError, JSON.stringify(taken.content));
    const expected = join(work, 'expected.bin');
    execFileSync(tool, ['memory', 'import', join(source, 'examples/week.json'), '-o', expected]);
    assert.ok(readFileSync(memory).equals(readFileSync(expected)), 'the memory file is not the imported document');

    // A second server cannot take the same file.
    const second = spawnSync(tool, ['mcp', '--memory', memory], { input: '', encoding: 'utf8' });
    assert.equal(second.status, 2);
    assert.match(second.stderr, /memory\.bin/);
    assert.equal(second.stdout, '');

    const broken = week.replace('"08:00"', '"24:00"');
    assert.notEqual(broken, week);
    const refused = await client.callTool({ name: 'memory_import', arguments: { document: broken } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /1 error; the memory was not changed:\n\d+:\d+: programs\.\d+\[\d\]\.start: hour 24/);
    const shown = await client.callTool({ name: 'memory_show', arguments: {} });
    assert.equal(shown.content[0].text, week);
    assert.ok(readFileSync(memory).equals(readFileSync(expected)));
  } finally {
    await client.close();
  }
});

test('a saved state comes back exactly, in the same server and in a new one started from it', async () => {
  const path = join(work, 'b1.kv5state');
  const memory = join(work, 'state-memory.bin');
  const first = await connect();
  let saved;
  try {
    await first.client.callTool({ name: 'press', arguments: { key: 1 } });
    await first.client.callTool({ name: 'wait', arguments: { duration: '300ms' } });
    const done = await first.client.callTool({ name: 'state_save', arguments: { path } });
    assert.ok(!done.isError, JSON.stringify(done.content));
    await first.client.callTool({ name: 'wait', arguments: { duration: '5s' } });
    saved = (await first.client.callTool({ name: 'screen', arguments: {} })).structuredContent;
    await first.client.callTool({ name: 'hold', arguments: { key: 1 } });
    const back = await first.client.callTool({ name: 'state_load', arguments: { path } });
    assert.ok(!back.isError, JSON.stringify(back.content));
    const again = await first.client.callTool({ name: 'wait', arguments: { duration: '5s' } });
    assert.deepEqual(again.structuredContent, saved);

    // A memory file is not a state: refused, naming the file, and nothing changes.
    writeFileSync(memory, Buffer.alloc(4976));
    const refused = await first.client.callTool({ name: 'state_load', arguments: { path: memory } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /state-memory\.bin.*the unit was not changed/s);
    assert.deepEqual((await first.client.callTool({ name: 'screen', arguments: {} })).structuredContent, saved);
  } finally {
    await first.client.close();
  }
  const second = await connect(['--state', path]);
  try {
    const later = await second.client.callTool({ name: 'wait', arguments: { duration: '5s' } });
    assert.deepEqual(later.structuredContent, saved);
  } finally {
    await second.client.close();
  }
  const bad = spawnSync(tool, ['mcp', '--state', memory], { input: '', encoding: 'utf8' });
  assert.equal(bad.status, 2);
  assert.match(bad.stderr, /^kv5 mcp: .*state-memory\.bin/);
  assert.equal(bad.stdout, '');
});

test('a script runs on the unit where it stands and reports its failure', async () => {
  const { client } = await connect();
  try {
    await client.callTool({ name: 'press', arguments: { key: 1 } });
    const passed = await client.callTool({ name: 'run_script', arguments: { script: 'expect screen B1\nhold 1\nwait 1s\nexpect screen B2\n' } });
    assert.equal(passed.structuredContent.passed, true, passed.content[0].text);
    const failed = await client.callTool({ name: 'run_script', arguments: { script: 'wait 1s\nexpect screen A1\n' } });
    assert.equal(failed.structuredContent.passed, false);
    assert.equal(failed.structuredContent.failure, 'script:2: expectation failed: expect screen A1');
    const unparsed = await client.callTool({ name: 'run_script', arguments: { script: 'press 9\n' } });
    assert.equal(unparsed.isError, true);
    assert.match(unparsed.content[0].text, /script:1: /);
  } finally {
    await client.close();
  }
});

test('bad calls through the SDK are JSON-RPC errors', async () => {
  const { client } = await connect();
  try {
    const cases = [
      [{ name: 'nope', arguments: {} }, /no tool "nope"/],
      [{ name: 'press', arguments: { key: 5 } }, /"key" is outside 1-4/],
      [{ name: 'press', arguments: { key: 1.5 } }, /not a whole number/],
      [{ name: 'press', arguments: {} }, /"key" is missing/],
      [{ name: 'press', arguments: { key: 1, extra: 1 } }, /no argument "extra"/],
      [{ name: 'wait', arguments: { duration: '25h' } }, /not a duration/],
      [{ name: 'wait', arguments: { duration: 5 } }, /not a string/],
      [{ name: 'snapshot', arguments: { scale: 9 } }, /outside 1-8/],
      [{ name: 'memory_show', arguments: { format: 'xml' } }, /not one of/],
    ];
    for (const [call, message] of cases) {
      await assert.rejects(client.callTool(call), e => e.code === -32602 && message.test(e.message), JSON.stringify(call));
    }
    const screen = await client.callTool({ name: 'screen', arguments: {} });
    assert.equal(screen.structuredContent.screen, 'A1');
    assert.ok(screen.structuredContent.unitSeconds < 0.01, 'a refused call ran the unit');
  } finally {
    await client.close();
  }
});

test('malformed lines get JSON-RPC errors, the server goes on, stdout holds only answers', async () => {
  const lines = [
    ['not json', -32700, null],
    ['[{"jsonrpc":"2.0","id":1,"method":"ping"}]', -32600, null],
    ['{"jsonrpc":"1.0","id":2,"method":"ping"}', -32600, 2],
    ['{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', -32600, null],
    ['{"jsonrpc":"2.0","id":3,"method":7}', -32600, 3],
    ['{"jsonrpc":"2.0","id":4,"method":"tools/call","params":[1]}', -32602, 4],
    ['{"jsonrpc":"2.0","id":5,"method":"no/such"}', -32601, 5],
    ['{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"press","arguments":"1"}}', -32602, 6],
    ['"\u0000' + 'x'.repeat(5 * 1024 * 1024) + '"', -32600, null],
    ['['.repeat(100000) + ']'.repeat(100000), -32700, null],
    ['{"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"file:///etc/passwd"}}', -32602, 7],
  ];
  const input = lines.map(l => l[0]).join('\n') + '\n{"jsonrpc":"2.0","method":"notifications/initialized"}\n'
    + '{"jsonrpc":"2.0","id":"last","method":"ping"}\n';
  const child = spawn(tool, ['mcp'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', d => { out += d; });
  child.stdin.end(input);
  const status = await new Promise(resolve => child.on('close', resolve));
  assert.equal(status, 0);
  const answers = out.trimEnd().split('\n').map(l => JSON.parse(l));
  assert.equal(answers.length, lines.length + 1);
  lines.forEach(([line, code, id], i) => {
    assert.equal(answers[i].error?.code, code, line.slice(0, 80));
    assert.equal(answers[i].id, id, line.slice(0, 80));
  });
  assert.deepEqual(answers.at(-1), { jsonrpc: '2.0', id: 'last', result: {} });
});
