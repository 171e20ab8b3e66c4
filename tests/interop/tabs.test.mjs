// The official MCP SDK client drives real Chromium tabs through Orvane: the test server named
// by ORVANE_TABS_TESTSERVER runs Orvane's tools over a headless Chromium it started, and answers
// questions about Chromium's own state on its standard input.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const token = randomBytes(32).toString('hex');
let server;
let lines;
let client;

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = createServer();
        probe.once('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

// The next line the server prints.
function nextLine() {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('the server did not answer')), 60000);
        lines.once('line', (line) => {
            clearTimeout(timer);
            resolve(line);
        });
    });
}

async function ask(question) {
    const answer = nextLine();
    server.stdin.write(`${question}\n`);
    return answer;
}

async function chromiumTitles() {
    return JSON.parse((await ask('titles')).replace(/^titles /, ''));
}

async function until(check, what) {
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline) {
        if (await check()) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`timed out waiting for ${what}`);
}

async function call(name, args) {
    return client.callTool({ name, arguments: args });
}

before(async () => {
    const port = await freePort();
    server = spawn(process.env.ORVANE_TABS_TESTSERVER, [String(port)], {
        env: { ...process.env, ORVANE_TEST_TOKEN: token },
        stdio: ['pipe', 'pipe', 'inherit'],
    });
    server.once('exit', (code) => {
        if (code) console.error(`the test server exited with ${code}`);
    });
    lines = createInterface({ input: server.stdout });
    assert.equal(await nextLine(), `ready ${port}`);
    client = new Client({ name: 'orvane-e2e', version: '1.0.0' });
    await client.connect(
        new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
            requestInit: { headers: { Authorization: `Bearer ${token}` } },
        }),
    );
});

after(async () => {
    await client?.close();
    if (server && server.exitCode === null) {
        // closing its input lets the server stop Chromium before it exits
        const exited = new Promise((resolve) => server.once('exit', resolve));
        server.stdin.end();
        const timer = setTimeout(() => server.kill('SIGTERM'), 20000);
        await exited;
        clearTimeout(timer);
    }
});

test('an agent lists, searches, activates and closes real Chromium tabs', async () => {
    let listed;
    await until(async () => {
        listed = (await call('list_tabs', {})).structuredContent;
        const titles = listed.tabs.map((tab) => tab.title);
        return ['Alpha', 'Beta', 'Gamma'].every((title) => titles.includes(title));
    }, 'the three pages to be listed');
    const chromium = listed.browsers.find((browser) => browser.name === 'Chromium');
    assert.deepEqual(chromium, {
        name: 'Chromium',
        bundleId: 'org.chromium.Chromium',
        running: true,
        automation: 'granted',
        tabs: listed.total,
    });
    const byTitle = (title) => listed.tabs.find((tab) => tab.title === title);
    assert.equal(byTitle('Alpha').windowId, byTitle('Beta').windowId);
    assert.notEqual(byTitle('Alpha').windowId, byTitle('Gamma').windowId);

    const found = (await call('search_tabs', { query: 'BETA', browser: 'chromium' }))
        .structuredContent;
    assert.deepEqual(found.tabs.map((tab) => tab.title), ['Beta']);
    assert.equal(found.tabs[0].id, byTitle('Beta').id);

    // Beta, opened last in its window, is in front; Alpha comes to the front
    assert.equal(await ask('active Alpha'), 'active false');
    const activated = await call('activate_tab', { id: byTitle('Alpha').id });
    assert.equal(activated.isError, false);
    await until(async () => (await ask('active Alpha')) === 'active true', 'Alpha to be active');

    // a stale url closes nothing
    const stale = await call('close_tab', { id: byTitle('Gamma').id, url: 'https://stale.example/' });
    assert.equal(stale.isError, true);
    assert.equal(stale.structuredContent.error.code, 'tab_moved');

    const closed = await call('close_tab', { id: byTitle('Beta').id, url: byTitle('Beta').url });
    assert.equal(closed.isError, false, JSON.stringify(closed));
    assert.equal(closed.structuredContent.verification, 'native_id');
    assert.equal(closed.structuredContent.closed.title, 'Beta');
    const remaining = await chromiumTitles();
    assert.ok(!remaining.includes('Beta'));
    assert.ok(remaining.includes('Alpha') && remaining.includes('Gamma'));
    assert.equal(remaining.length, listed.total - 1);
});
