// The official MCP SDK client drives real browser tabs through Orvane: the test server named by
// ORVANE_TABS_TESTSERVER runs Orvane's tools over the headless browser ORVANE_TABS_BROWSER
// ("chromium", the default, or "firefox") it started, and answers questions about the browser's
// own state on its standard input.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { freePort } from './freePort.mjs';

const browserKind = process.env.ORVANE_TABS_BROWSER ?? 'chromium';
const expectedBrowser = {
    chromium: { name: 'Chromium', bundleId: 'org.chromium.Chromium' },
    firefox: { name: 'Firefox', bundleId: 'org.mozilla.firefox' },
}[browserKind];
const token = randomBytes(32).toString('hex');
let server;
let lines;
let client;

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

async function browserTitles() {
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
    server = spawn(process.env.ORVANE_TABS_TESTSERVER, [String(port), browserKind], {
        env: { ...process.env, ORVANE_TEST_TOKEN: token },
        stdio: ['pipe', 'pipe', 'inherit'],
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
        // closing its input lets the server stop the browser before it exits
        const exited = new Promise((resolve) => server.once('exit', resolve));
        server.stdin.end();
        const timer = setTimeout(() => server.kill('SIGTERM'), 20000);
        const code = await exited;
        clearTimeout(timer);
        assert.equal(code, 0, 'the test server exits cleanly (sanitizers included)');
    }
});

test(`an agent lists, searches, activates and closes real ${expectedBrowser.name} tabs`, async () => {
    let listed;
    await until(async () => {
        listed = (await call('list_tabs', {})).structuredContent;
        const titles = listed.tabs
            .filter((tab) => tab.browser === expectedBrowser.name)
            .map((tab) => tab.title);
        return ['Alpha', 'Beta', 'Gamma'].every((title) => titles.includes(title));
    }, 'the three pages to be listed');
    // only this test's browser counts: a user's own may run beside it
    const ours = listed.tabs.filter((tab) => tab.browser === expectedBrowser.name);
    const browser = listed.browsers.find((entry) => entry.name === expectedBrowser.name);
    assert.deepEqual(browser, {
        ...expectedBrowser,
        running: true,
        automation: 'granted',
        tabs: ours.length,
    });
    const byTitle = (title) => ours.find((tab) => tab.title === title);
    assert.equal(byTitle('Alpha').windowId, byTitle('Beta').windowId);
    assert.notEqual(byTitle('Alpha').windowId, byTitle('Gamma').windowId);

    const found = (await call('search_tabs', { query: 'BETA', browser: browserKind }))
        .structuredContent;
    assert.deepEqual(found.tabs.map((tab) => tab.title), ['Beta']);
    assert.equal(found.tabs[0].id, byTitle('Beta').id);

    // Alpha is not in front (Beta or the start page is); activation brings it there
    assert.equal(await ask('active Alpha'), 'active false');
    const activated = await call('activate_tab', { id: byTitle('Alpha').id });
    assert.equal(activated.isError, false);
    await until(async () => (await ask('active Alpha')) === 'active true', 'Alpha to be active');

    // a stale url closes nothing
    const stale = await call('close_tab', { id: byTitle('Gamma').id, url: 'https://stale.example/' });
    assert.equal(stale.isError, true);
    assert.equal(stale.structuredContent.error.code, 'tab_moved');

    const beta = { id: byTitle('Beta').id, url: byTitle('Beta').url };
    const closed = await call('close_tab', beta);
    assert.equal(closed.isError, false, JSON.stringify(closed));
    assert.equal(closed.structuredContent.verification, 'native_id');
    assert.equal(closed.structuredContent.closed.title, 'Beta');
    const remaining = await browserTitles();
    assert.ok(!remaining.includes('Beta'));
    assert.ok(remaining.includes('Alpha') && remaining.includes('Gamma'));
    assert.equal(remaining.length, ours.length - 1);

    // the same tab again: it is gone, and nothing else closes
    const again = await call('close_tab', beta);
    assert.equal(again.isError, true);
    assert.equal(again.structuredContent.error.code, 'tab_not_found');
    assert.equal((await browserTitles()).length, ours.length - 1);
});
