// What the page's tests share: Debian's headless Chromium driven by playwright-core, the
// real server and viewer over loopback, and the C++ tests' harness for what both need
// (a free port, the plate's model, the server's iterations). CTest runs each *.test.mjs
// file on its own and says where the built programs are (see viewer/tests/CMakeLists.txt):
//
//   HEATPLATE_SERVER=... HEATPLATE_VIEWER=... HEATPLATE_HARNESS_TOOL=... node --test-reporter=tap FILE
//
// HEATPLATE_TEST_CERTIFICATES names the program that makes the tests' certificates, for the
// page over TLS.
//
// Each program is run through HEATPLATE_SERVER_LAUNCHER or HEATPLATE_VIEWER_LAUNCHER when
// that is set (an emulator), as the C++ harness runs it. Chromium is `chromium` on PATH or
// HEATPLATE_CHROMIUM; without it, or without playwright-core, a file exits with 77 (skipped).

import { after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { accessSync, constants, mkdirSync, mkdtempSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const SKIP = 77;
// Generous: a loaded machine, a sanitizer build of the viewer.
export const STEP_LIMIT_MS = 60000;
const CHROMIUM_FLAGS = [
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];
const WIDE_SCREEN = { viewport: { width: 1100, height: 720 } };

function findOnPath(name) {
  for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

const chromiumPath = process.env.HEATPLATE_CHROMIUM || findOnPath("chromium");
if (!chromiumPath) {
  console.log("skipped: no chromium on PATH and HEATPLATE_CHROMIUM not set");
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("skipped: playwright-core is not installed (npm ci in viewer/page-tests)");
  process.exit(SKIP);
}
const SERVER = { program: process.env.HEATPLATE_SERVER, launcher: process.env.HEATPLATE_SERVER_LAUNCHER };
const VIEWER = { program: process.env.HEATPLATE_VIEWER, launcher: process.env.HEATPLATE_VIEWER_LAUNCHER };
const harnessTool = process.env.HEATPLATE_HARNESS_TOOL;
assert.ok(SERVER.program && VIEWER.program && harnessTool, "HEATPLATE_SERVER, HEATPLATE_VIEWER and HEATPLATE_HARNESS_TOOL must be set");
export const artifacts = process.env.HEATPLATE_ARTIFACT_DIR ?? path.resolve("artifacts");
mkdirSync(artifacts, { recursive: true });

// A port as the C++ tests pick one: below the ephemeral range, so that no client connection
// of a test running beside this one takes it before the program binds it.
export function freePort() {
  return Number(execFileSync(harnessTool, ["free-port"], { encoding: "utf8" }));
}

// The tests' own certificates (viewer/tests/test_certificates.h), made in a fresh folder:
// that folder, and the hash of the certificate's public key that Chromium is told to trust.
export function makeTestCertificates() {
  const maker = process.env.HEATPLATE_TEST_CERTIFICATES;
  assert.ok(maker, "HEATPLATE_TEST_CERTIFICATES must be set");
  const folder = mkdtempSync(path.join(os.tmpdir(), "heatplate-page-tls-"));
  const publicKeyHash = execFileSync(maker, [folder], { encoding: "utf8" }).trim();
  return { folder, publicKeyHash };
}

// Chromium's flags for this file's tests beside its own; at the file's top level, before its
// first page opens.
export function addChromiumFlags(...flags) {
  assert.ok(!browser, "Chromium's flags are set before it starts");
  CHROMIUM_FLAGS.push(...flags);
}

// The plate's model: the frame a run with no spots sends after `steps` steps.
export function modelFrame(steps) {
  return execFileSync(harnessTool, ["model-frame", String(steps)], { maxBuffer: 1 << 20 });
}

// The iterations the server has run so far, from its console: one status mark each.
export function serverIteration(output) {
  return Number(execFileSync(harnessTool, ["iterations"], { input: output, encoding: "utf8", maxBuffer: 1 << 20 }));
}

// Everything a test starts, ended once it is done, so that each test starts from nothing.
const started = { programs: [], contexts: [], sites: [] };
let browser;

// Started with the first page a file opens, so that the file may add flags first.
async function startedBrowser() {
  browser ??= await chromium.launch({ executablePath: chromiumPath, args: CHROMIUM_FLAGS });
  return browser;
}

after(async () => {
  await browser?.close();
});

afterEach(async () => {
  for (const context of started.contexts.splice(0)) await context.close();
  for (const site of started.sites.splice(0)) site.close();
  for (const program of started.programs.splice(0)) program.child.kill("SIGKILL");
});

// A program of the project as a child: its output collected, its exit awaited.
function start(tested, args) {
  const [file, ...before] = tested.launcher ? [tested.launcher, tested.program] : [tested.program];
  const child = spawn(file, [...before, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const listeners = new Set();
  const collect = (chunk) => {
    output += chunk.toString("latin1");
    for (const listener of listeners) listener();
  };
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  const program = {
    child,
    exited,
    output: () => output,
    waitFor(pattern, limit = STEP_LIMIT_MS) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = output.match(pattern);
          if (!found) return false;
          listeners.delete(check);
          clearTimeout(timer);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          listeners.delete(check);
          reject(new Error(`no ${pattern} in the output of ${path.basename(tested.program)}:\n${output.replace(/\.{3,}/g, "…").slice(-2000)}`));
        }, limit);
        listeners.add(check);
        check();
      });
    },
    async exitCode(limit = STEP_LIMIT_MS) {
      let timer;
      const timeout = new Promise((resolve) => (timer = setTimeout(() => resolve("still running"), limit)));
      const code = await Promise.race([exited, timeout]);
      clearTimeout(timer);
      return code;
    },
  };
  started.programs.push(program);
  return program;
}

export function startViewer(args) {
  return start(VIEWER, args);
}

// The server listening on `port` (a free one unless given). It runs as fast as it can, as it
// should; these tests are the page's, so it yields the processor when the browser wants it
// too: on a machine of two cores a server and a viewer at full speed leave a browser little.
export async function startServer(port = freePort()) {
  const server = start(SERVER, [String(port)]);
  os.setPriority(server.child.pid, 10);
  await server.waitFor(/Abriendo puerto/);
  return { server, port };
}

// Debian's nats-server on a free port, for a run published over NATS and relayed; null where
// it is not installed or the viewer is built without the NATS client (HEATPLATE_NATS_SERVER
// unset).
export async function startNatsServer() {
  const program = process.env.HEATPLATE_NATS_SERVER;
  if (!program) return null;
  const port = freePort();
  const bus = start({ program }, ["--addr", "127.0.0.1", "--port", String(port)]);
  await bus.waitFor(/Server is ready/);
  return { bus, url: `nats://127.0.0.1:${port}` };
}

// A web site of another origin on `host`, serving `html`; its port.
export async function foreignSite(host, html) {
  const site = http.createServer((request, response) => {
    response.setHeader("content-type", "text/html");
    response.end(html);
  });
  started.sites.push(site);
  await new Promise((resolve) => site.listen(0, host, resolve));
  return site.address().port;
}

// What the tests read in the page, written once and put into every page they open.
function pageSide() {
  // 0 until a frame is shown (the read-out says "–").
  const iteration = () => Number(document.getElementById("iteration").textContent.replaceAll(",", "")) || 0;
  let holding = false;
  let held = null;
  let watcher = null;
  const send = WebSocket.prototype.send;
  // The page asks for each frame with "ready" once it has drawn the one before (and for the
  // form of its frames with "frames ..."); held back, the page falls behind as a slow or busy
  // tab does.
  const asksForFrames = (data) => data === "ready" || (typeof data === "string" && data.startsWith("frames "));
  WebSocket.prototype.send = function (data) {
    if (!asksForFrames(data)) window.heatplateTest.said.push(data);
    if (holding && data === "ready") {
      held = this;
      return;
    }
    return send.call(this, data);
  };
  window.heatplateTest = {
    iteration,
    // What the page has said to the viewer, its asks for frames ("ready", "frames ...") aside.
    said: [],
    // Every iteration shown from now on, in `shown`, with the colour each cell of `cells`
    // ([column, row]) was drawn in then; and the whole field as frame 1 was drawn.
    shown: [],
    watch(cells = []) {
      const field = document.getElementById("field");
      const seen = (window.heatplateTest.shown = []);
      watcher?.disconnect();
      watcher = new MutationObserver(() => {
        const context = field.getContext("2d");
        const number = iteration();
        const colours = cells.map(([column, row]) => Array.from(context.getImageData(column, row, 1, 1).data.slice(0, 3)));
        seen.push({ number, colours });
        if (number === 1) window.heatplateTest.firstFramePixels = context.getImageData(0, 0, 500, 500).data;
      });
      watcher.observe(document.getElementById("iteration"), { childList: true, characterData: true, subtree: true });
    },
    holdFrames(hold) {
      holding = hold;
      if (!hold && held) send.call(held, "ready");
      held = null;
    },
    // The frames the viewer sends a new tab of this page that asks for them one after
    // another, until one numbered `until` or more: at full speed the newest, else in order.
    framesForANewTab(until, limit) {
      return new Promise((resolve, reject) => {
        const numbers = [];
        const socket = new WebSocket(`ws://${location.host}/ws`);
        socket.binaryType = "arraybuffer";
        const timer = setTimeout(() => {
          socket.close();
          reject(new Error(`a new tab was sent only ${numbers}, not ${until}`));
        }, limit);
        socket.onopen = () => send.call(socket, "ready");
        socket.onmessage = (event) => {
          if (typeof event.data === "string") return;
          numbers.push(new DataView(event.data).getFloat64(0, true));
          if (numbers.at(-1) >= until) {
            clearTimeout(timer);
            socket.close();
            resolve(numbers);
          } else {
            send.call(socket, "ready");
          }
        };
      });
    },
  };
}

export async function newPage(screen = {}) {
  const context = await (await startedBrowser()).newContext({ ...WIDE_SCREEN, acceptDownloads: true, ...screen });
  started.contexts.push(context);
  context.setDefaultTimeout(STEP_LIMIT_MS);
  await context.addInitScript(pageSide);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
  return page;
}

// A run as most tests start one: a server and a viewer of its own serving the page on a
// free port, and a page open on it that has seen nothing yet. With `serverLater` the server
// is started only once the page is open and waiting, so that frame 1 comes to it; `query` is
// added to the page's address; `screen` sets the browser's viewport and touch.
export async function startRun({ serverLater = false, query = "", onPageOpen = async () => {}, screen = {} } = {}) {
  const serverPort = freePort();
  const run = new Run();
  if (!serverLater) run.server = (await startServer(serverPort)).server;
  run.viewer = startViewer(["--port", String(serverPort), "--http", "127.0.0.1:0", "--connect-wait", "30"]);
  const [, address, port] = await run.viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:(\d+)\/) in a browser/);
  run.pageUrl = address;
  run.httpPort = Number(port);
  await run.open(await newPage(screen), run.pageUrl + query);
  await onPageOpen(run);
  if (serverLater) run.server = (await startServer(serverPort)).server;
  await run.viewer.waitFor(/Connected to the server/);
  await run.page.locator("#connection").filter({ hasText: "running" }).waitFor();
  return run;
}

// One run's programs and page, and what the tests do with them.
export class Run {
  server;
  viewer;
  page;
  pageUrl;
  httpPort;
  colourMap;

  // Opens `address` in `page`, takes the colour map from it and watches what it shows.
  async open(page, address, { watchCells = [] } = {}) {
    this.page = page;
    if (address) await page.goto(address);
    this.colourMap = await page.evaluate(async () => Array.from((await import("/colour-map.js")).COLOUR_MAP));
    await page.evaluate((cells) => window.heatplateTest.watch(cells), watchCells);
  }

  // The iteration on show: the page's own read-out.
  shownIteration(on = this.page) {
    return on.evaluate(() => window.heatplateTest.iteration());
  }

  // The iterations shown since watch() began (or since the `from`th of them).
  shownSince(from = 0) {
    return this.page.evaluate((from) => window.heatplateTest.shown.slice(from).map(({ number }) => number), from);
  }

  shownCount() {
    return this.page.evaluate(() => window.heatplateTest.shown.length);
  }

  async waitForShown(iteration, on = this.page) {
    await on.waitForFunction((want) => window.heatplateTest.iteration() === want, iteration, { timeout: STEP_LIMIT_MS });
  }

  async waitForShownAbove(iteration, on = this.page) {
    await on.waitForFunction((than) => window.heatplateTest.iteration() > than, iteration, { timeout: STEP_LIMIT_MS });
  }

  // The frames the viewer sends a new tab, up to one numbered `until`.
  framesForANewTab(until) {
    return this.page.evaluate(([until, limit]) => window.heatplateTest.framesForANewTab(until, limit), [until, STEP_LIMIT_MS]);
  }

  // Pauses and waits until the page has caught up; returns the iteration on show.
  async pause() {
    await this.page.locator("#pause").click();
    await this.page.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
    return this.caughtUp();
  }

  // Waits, once paused from full speed, until the page shows the newest frame the viewer had
  // shown when the pause came (which a new tab is sent first): the one on show then may have
  // been older. Returns its iteration.
  async caughtUp(on = this.page) {
    const [newest] = await this.framesForANewTab(1);
    await this.waitForShown(newest, on);
    return newest;
  }

  colourOf(byte) {
    return [this.colourMap[3 * byte], this.colourMap[3 * byte + 1], this.colourMap[3 * byte + 2], 255];
  }

  canvasColour(row, column) {
    return this.page.evaluate(
      ([row, column]) => Array.from(document.getElementById("field").getContext("2d").getImageData(column, row, 1, 1).data),
      [row, column],
    );
  }

  async waitForColour(row, column, byte) {
    const want = this.colourOf(byte);
    const deadline = Date.now() + STEP_LIMIT_MS;
    for (;;) {
      const have = await this.canvasColour(row, column);
      if (have.every((value, i) => value === want[i])) return;
      if (Date.now() > deadline) assert.fail(`cell (${row}, ${column}) shows ${have}, not the colour of ${byte}`);
      await this.page.waitForTimeout(50);
    }
  }

  // The page point over the centre of a cell, as large as the field is shown.
  async cellPoint(column, row) {
    const box = await this.page.locator("#field").boundingBox();
    return { x: box.x + ((column + 0.5) * box.width) / 500, y: box.y + ((row + 0.5) * box.height) / 500 };
  }

  async waitForReadout(column, row) {
    await this.page.locator("#readout").filter({ hasText: `column ${column}, row ${row}: frame value` }).waitFor();
  }

  // Chooses what a tap on the plate does, by touch, as a finger would.
  async tapDoes(name) {
    const choice = this.page.getByRole("radio", { name, exact: true });
    await choice.tap();
    assert.ok(await choice.isChecked(), `"${name}" is chosen`);
  }

  // The field is at the top: the controls below scroll it away as they are pressed.
  async tapCell(column, row) {
    await this.page.evaluate(() => window.scrollTo(0, 0));
    const { x, y } = await this.cellPoint(column, row);
    await this.page.touchscreen.tap(x, y);
  }

  // What the page has said to the viewer so far, its asks for frames aside.
  said() {
    return this.page.evaluate(() => window.heatplateTest.said);
  }

  // The spots the server has received, in order.
  spotsReceived() {
    return this.server.output().match(/recibido {2}10 bytes \(\$\d+\)/g) ?? [];
  }
}

export const PHONE = { viewport: { width: 400, height: 800 } };
export const TOUCH_PHONE = { ...PHONE, hasTouch: true, isMobile: true };
