// The dashboard driven through its page in a real browser (Debian's chromium through playwright-core,
// never a downloaded browser): the reference wallet service, a freshly paired companion directory,
// the dashboard over the quick companion build and the substitute participant. Start brings
// "ready" with a head number in two tabs, a tab opened later shows the state at once, Stop brings
// "stopped", Quit ends the dashboard. Screenshots go to the folder named on the command line.
//
//   node dashboard_test.mjs --companion PATH --wallet PATH --participant PATH --dashboard PATH
//                           --genesis HASH --screenshots DIR [--wine PATH]
//
// The wallet service listens on a free port; the companion (a test build) is given its origin through
// KORVAVESK_TEST_WALLET_ORIGIN. With --wine, the companion, the participant and the dashboard are
// Windows programs run under that Wine loader, while the wallet service and the browser stay on Linux;
// the Windows programs reach Linux paths through Wine's Z: drive.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['companion', 'wallet', 'participant', 'dashboard', 'genesis', 'screenshots']) {
  if (!options[name]) throw new Error(`--${name} is required`);
}

// A Linux path as the Windows programs see it.
const windowsPath = (path) => (options.wine ? 'Z:' + path : path);
// Runs a companion-side program: directly, or under Wine.
const command = (program, args) => (options.wine ? [options.wine, [program, ...args]] : [program, args]);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const work = mkdtempSync(join(tmpdir(), 'korva-browser-'));
const state = join(work, 'wallet');
const children = [];
mkdirSync(options.screenshots, { recursive: true });

function start(program, args, env = process.env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? 128)));
  child.errors = '';
  child.stderr.on('data', (chunk) => { child.errors += chunk; });
  children.push(child);
  return child;
}

// The wallet service on a free port; its origin, from the ready.json it writes once it listens.
async function startWallet() {
  const wallet = start(options.wallet, ['serve', '--genesis', options.genesis, '--state-dir', state, '--listen-port', '0']);
  let output = '';
  wallet.stdout.on('data', (chunk) => { output += chunk; });
  let ended = false;
  wallet.ended.then(() => { ended = true; });
  const ready = join(state, 'ready.json');
  const deadline = Date.now() + 120_000;
  while (!existsSync(ready) && !ended && Date.now() < deadline) await sleep(20);
  if (ended || !existsSync(ready)) throw new Error('the wallet service did not start: ' + output + wallet.errors);
  return JSON.parse(readFileSync(ready, 'utf8')).origin;
}

async function main() {
  const origin = await startWallet();
  const env = { ...process.env, KORVAVESK_TEST_WALLET_ORIGIN: origin, SSL_CERT_FILE: windowsPath(join(state, 'ca.pem')),
    HTTPS_PROXY: '', https_proxy: '' };
  const invitation = join(work, 'invite.json');
  execFileSync(options.wallet, ['invite', '--state-dir', state, '--out', invitation]);
  const directory = join(work, 'companion');
  // Markup in the label must show as text.
  const label = 'Browser <b>node</b> & co';
  execFileSync(...command(options.companion, ['pair', '--invite', windowsPath(invitation), '--data-dir',
    windowsPath(directory), '--label', label]), { env });

  const dashboard = start(...command(options.dashboard, ['--data-dir', windowsPath(directory), '--companion',
    windowsPath(options.companion), '--node-binary', windowsPath(options.participant)]), env);
  const firstLine = await new Promise((resolve, reject) => {
    createInterface({ input: dashboard.stdout }).once('line', resolve);
    dashboard.ended.then(() => reject(new Error('the dashboard ended: ' + dashboard.errors)));
  });
  const url = firstLine.replace(/^Korva Vesk dashboard: /, '');
  if (!/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/.test(url)) throw new Error('unexpected first line: ' + firstLine);

  const profile = mkdtempSync(join(tmpdir(), 'korva-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: false,  // the headless mode is chosen by the flag below
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
    viewport: { width: 1000, height: 560 },
  });
  try {
    const page = browser.pages()[0] ?? await browser.newPage();
    const limit = { timeout: 120_000 };
    await page.goto(url);
    await page.locator('#link', { hasText: 'connected' }).waitFor(limit);
    await page.locator('#paired', { hasText: 'paired' }).waitFor(limit);
    await page.locator('#phase', { hasText: 'stopped' }).waitFor(limit);
    const shownLabel = await page.locator('#nodeLabel').textContent();
    if (shownLabel !== label) throw new Error(`the label shows as "${shownLabel}"`);
    if (await page.locator('#nodeLabel b').count() !== 0) throw new Error('the label was inserted as markup');
    if (await page.locator('#stop').isEnabled()) throw new Error('Stop is offered while everything is stopped');
    await page.screenshot({ path: join(options.screenshots, 'dashboard-stopped.png') });

    // A second tab follows as well.
    const second = await browser.newPage();
    await second.goto(url);
    await second.locator('#phase', { hasText: 'stopped' }).waitFor(limit);

    await page.locator('#start').click();
    await page.locator('#phase', { hasText: 'ready' }).waitFor(limit);
    await page.waitForFunction(() => /^\d+$/.test(document.getElementById('head').textContent), null, limit);
    await second.locator('#phase', { hasText: 'ready' }).waitFor(limit);
    if (await page.locator('#start').isEnabled()) throw new Error('Start is offered while the participant runs');
    // A few status lines for the charts.
    await page.waitForFunction(() => Number(document.getElementById("head").textContent) >= 6, null, limit);
    if (await page.locator('#headChart path.line').count() !== 1) throw new Error('the head chart has no line');
    if (await page.locator('#peerChart path.line').count() !== 1) throw new Error('the peer chart has no line');
    await page.screenshot({ path: join(options.screenshots, 'dashboard-ready.png') });

    // A tab closed and opened again shows the current state from its first event, charts included.
    await second.close();
    const third = await browser.newPage();
    await third.goto(url);
    await third.locator('#phase', { hasText: 'ready' }).waitFor(limit);
    await third.locator('#headChart path.line').waitFor(limit);

    await page.locator('#stop').click();
    await page.waitForFunction(() => document.getElementById('phase').textContent === 'stopped' &&
      document.getElementById('desiredState').textContent === 'stopped', null, limit);
    await third.locator('#phase', { hasText: 'stopped' }).waitFor(limit);
    await page.locator('#start').waitFor({ state: 'visible', ...limit });
    await page.waitForFunction(() => !document.getElementById('start').disabled, null, limit);
    await page.screenshot({ path: join(options.screenshots, 'dashboard-after-stop.png') });

    await page.locator('#quit').click();
    await page.locator('#link', { hasText: 'the dashboard has ended' }).waitFor(limit);
    const status = await Promise.race([dashboard.ended, sleep(60_000).then(() => 'still running')]);
    if (status !== 0) throw new Error(`the dashboard ended with ${status}: ${dashboard.errors}`);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

let failed = false;
try {
  await main();
  console.log('browser test passed; screenshots in ' + options.screenshots);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  await Promise.all(children.map((child) => Promise.race([child.ended, sleep(10_000)])));
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
