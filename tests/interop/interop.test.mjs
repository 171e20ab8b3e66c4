// Real MCP clients against Orvane's MCP server (the test server binary named by
// ORVANE_MCP_TESTSERVER, serving the tools "echo" and "slow").
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { freePort } from './freePort.mjs';

const token = randomBytes(32).toString('hex');
const home = mkdtempSync(join(tmpdir(), 'orvane-interop-'));
let server;
let url;

function startServer(port) {
    return new Promise((resolve, reject) => {
        const child = spawn(process.env.ORVANE_MCP_TESTSERVER, [String(port)], {
            env: { ...process.env, ORVANE_TEST_TOKEN: token },
            stdio: ['ignore', 'pipe', 'inherit'],
        });
        const timer = setTimeout(() => reject(new Error('the server did not get ready')), 20000);
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (text) => {
            if (text.includes(`ready ${port}`)) {
                clearTimeout(timer);
                resolve(child);
            }
        });
        child.once('exit', (code) => reject(new Error(`the server exited with ${code}`)));
    });
}

before(async () => {
    const port = await freePort();
    server = await startServer(port);
    url = new URL(`http://127.0.0.1:${port}/mcp`);
});

after(() => {
    server?.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
});

async function listAndCall(client) {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), ['echo', 'slow']);
    const result = await client.callTool({ name: 'echo', arguments: { query: 'a/b', limit: 3 } });
    assert.equal(result.isError, false);
    assert.deepEqual(result.structuredContent.arguments, { query: 'a/b', limit: 3 });
    assert.equal(result.structuredContent.link, 'https://example.com/a/b');
    const unknown = await client.callTool({ name: 'nope', arguments: {} }).then(
        () => null,
        (error) => error,
    );
    assert.ok(unknown, 'an unknown tool is a JSON-RPC error');
    assert.match(String(unknown.message), /Unknown tool: nope/);
}

test('the SDK client connects over Streamable HTTP with a bearer token', async () => {
    const client = new Client({ name: 'orvane-interop', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(url, {
        requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
    await client.connect(transport);
    assert.equal(client.getServerVersion().name, 'orvane');
    assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
    await client.ping();
    await listAndCall(client);
    await client.close();
});

test('the SDK client is refused with a wrong token', async () => {
    const client = new Client({ name: 'orvane-interop', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(url, {
        requestInit: { headers: { Authorization: `Bearer ${'0'.repeat(64)}` } },
    });
    await assert.rejects(client.connect(transport), (error) => error.code === 401);
});

test('mcp-remote bridges stdio to the server', async () => {
    const headers = join(home, 'headers');
    writeFileSync(headers, `Authorization: Bearer ${token}\n`, { mode: 0o600 });
    const require = createRequire(import.meta.url);
    const proxy = join(require.resolve('mcp-remote/package.json'), '..', 'dist', 'proxy.js');
    const transport = new StdioClientTransport({
        command: process.execPath,
        args: [proxy, url.href, '--header-file', headers, '--transport', 'http-only', '--silent'],
        env: { ...process.env, HOME: home, MCP_REMOTE_CONFIG_DIR: join(home, 'mcp-auth') },
        stderr: 'inherit',
    });
    const client = new Client({ name: 'orvane-interop-stdio', version: '1.0.0' });
    await client.connect(transport);
    assert.equal(client.getServerVersion().name, 'orvane');
    await listAndCall(client);
    await client.close();
});
