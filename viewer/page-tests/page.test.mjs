// The viewer's page in Debian's headless Chromium, driven by playwright-core, against the
// real server and viewer over loopback. Run by CTest (viewer_page), which says where the
// built programs are; Chromium is `chromium` on PATH or HEATPLATE_CHROMIUM.
//
//   HEATPLATE_SERVER_PROGRAM=... HEATPLATE_VIEWER_PROGRAM=... node page.test.mjs

import { after, afterEach, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";

import {
  artifacts,
  chromium,
  chromiumPath,
  CHROMIUM_FLAGS,
  firstFrameByte,
  freePort,
  serverProgram,
  start,
  STEP_LIMIT_MS,
  viewerProgram,
} from "./harness.mjs";

// Each test starts from a known state: a server and a viewer of its own, and a fresh page
// that has seen nothing yet. Only the browser is shared.
let browser;
let page;
let viewer;
let server;
let pageUrl;
let httpPort;
let colourMap;
let foreignSite;
let standIn;

before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, args: CHROMIUM_FLAGS });
});

after(async () => {
  await browser?.close();
});

afterEach(async () => {
  await page?.context().close();
  foreignSite?.close();
  foreignSite = undefined;
  standIn?.close();
  standIn = undefined;
  for (const program of [viewer, server]) program?.child.kill("SIGKILL");
  page = viewer = server = undefined;
});

// A viewer serving the page on a free port and a page open on it. With `serverLater` the
// server is started only once the page is open and waiting, so that frame 1 comes to it;
// `query` is added to the page's address; `screen` sets the browser's viewport and touch.
async function startRun({ serverLater = false, query = "", onPageOpen = async () => {}, screen = {} } = {}) {
  const serverPort = await freePort();
  if (!serverLater) server = (await startServerOn(serverPort)).server;
  viewer = start(viewerProgram, ["--port", String(serverPort), "--http", "127.0.0.1:0", "--connect-wait", "30"]);
  const [, address, port] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:(\d+)\/) in a browser/);
  pageUrl = address;
  httpPort = Number(port);

  const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, acceptDownloads: true, ...screen });
  page = await context.newPage();
  page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
  await page.goto(pageUrl + query);
  colourMap = await page.evaluate(async () => Array.from((await import("/colour-map.js")).COLOUR_MAP));
  await watchShownIterations();
  await onPageOpen();
  if (serverLater) server = (await startServerOn(serverPort)).server;
  await viewer.waitFor(/Connected to the server/);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
}

// Every iteration the page shows, in window.shownIterations, and a copy of the canvas the
// moment frame 1 is drawn, before the next one replaces it.
async function watchShownIterations() {
  await page.evaluate(() => {
    const iteration = document.getElementById("iteration");
    const canvas = document.getElementById("field");
    window.shownIterations = [];
    new MutationObserver(() => {
      const number = Number(iteration.textContent.replaceAll(",", ""));
      window.shownIterations.push(number);
      if (number === 1) window.firstFramePixels = canvas.getContext("2d").getImageData(0, 0, 500, 500).data;
    }).observe(iteration, { childList: true, characterData: true, subtree: true });
  });
}

// Pauses and waits until the page has caught up: at full speed the viewer has read past the
// frame on show, and the newest frame it had read when the pause came is drawn after it.
async function pause() {
  await page.locator("#pause").click();
  await page.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
  let last = await shownIteration();
  for (let still = 0; still < 6; ) {
    await page.waitForTimeout(50);
    const now = await shownIteration();
    still = now === last ? still + 1 : 0;
    last = now;
  }
}

async function startServerOn(port) {
  const server = start(serverProgram, [String(port)]);
  await server.waitFor(/Abriendo puerto/);
  return { server, port };
}

async function startServer() {
  return startServerOn(await freePort());
}

async function canvasColour(row, column) {
  return page.evaluate(
    ([row, column]) => Array.from(document.getElementById("field").getContext("2d").getImageData(column, row, 1, 1).data),
    [row, column],
  );
}

function colourOf(byte) {
  return [colourMap[3 * byte], colourMap[3 * byte + 1], colourMap[3 * byte + 2], 255];
}

// The page point over the centre of a cell, as large as the field is shown.
async function cellPoint(column, row) {
  const box = await page.locator("#field").boundingBox();
  return { x: box.x + ((column + 0.5) * box.width) / 500, y: box.y + ((row + 0.5) * box.height) / 500 };
}

// Chooses what a tap on the plate does, by touch, as a finger would.
async function tapDoes(name) {
  const choice = page.getByRole("radio", { name, exact: true });
  await choice.tap();
  assert.ok(await choice.isChecked(), `"${name}" is chosen`);
}

// The field is at the top: the controls below scroll it away as they are pressed.
async function tapCell(column, row) {
  await page.evaluate(() => window.scrollTo(0, 0));
  const { x, y } = await cellPoint(column, row);
  await page.touchscreen.tap(x, y);
}

async function waitForColour(row, column, byte) {
  const want = colourOf(byte);
  const deadline = Date.now() + STEP_LIMIT_MS;
  for (;;) {
    const have = await canvasColour(row, column);
    if (have.every((value, i) => value === want[i])) return;
    if (Date.now() > deadline) assert.fail(`cell (${row}, ${column}) shows ${have}, not the colour of ${byte}`);
    await page.waitForTimeout(50);
  }
}

test("the first frame is drawn cell for cell in the colour map, and later frames follow", async () => {
  await startRun({
    serverLater: true,
    async onPageOpen() {
      await page.locator("#connection").filter({ hasText: "waiting for the server" }).waitFor();
    },
  });
  await page.waitForFunction(() => window.firstFramePixels && window.shownIterations.length >= 3, null, {
    timeout: STEP_LIMIT_MS,
  });
  // Compared in the page: a million numbers are slow to hand over.
  const { wrong, examples, shown } = await page.evaluate(
    ([colourMap, firstFrameSource]) => {
      const firstFrameByte = new Function(`return ${firstFrameSource}`)();
      const pixels = window.firstFramePixels;
      let wrong = 0;
      const examples = [];
      for (let row = 0; row < 500; row++) {
        for (let column = 0; column < 500; column++) {
          const byte = firstFrameByte(row, column);
          const at = 4 * (row * 500 + column);
          for (let channel = 0; channel < 3; channel++) {
            if (pixels[at + channel] !== colourMap[3 * byte + channel]) {
              if (examples.length < 5) examples.push(`(${row}, ${column})`);
              wrong++;
              break;
            }
          }
        }
      }
      return { wrong, examples, shown: window.shownIterations };
    },
    [colourMap, firstFrameByte.toString()],
  );
  assert.equal(wrong, 0, `cells in the wrong colour, e.g. ${examples.join(" ")}`);
  assert.equal(shown[0], 1, "the page, waiting from the start, is sent frame 1 first");
  assert.ok(shown.every((number, i) => i === 0 || number > shown[i - 1]), `iterations shown: ${shown.slice(0, 10)}`);
  assert.equal(await page.locator("#connection").textContent(), "running");
});

test("a click paints a spot there, and hovering reads the cell", async () => {
  await startRun();
  const inside = await cellPoint(250, 240);
  // Out of range: refused on the page, nothing sent.
  await page.locator("#temperature").fill("1000");
  await page.mouse.click(inside.x, inside.y);
  await page.locator("#notice.error").filter({ hasText: "from -99 to 999" }).waitFor();

  await page.locator("#temperature").fill("200");
  await page.mouse.click(inside.x, inside.y);
  await server.waitFor(/recibido {2}10 bytes \(\$250240200\)/);
  await page.locator("#notice").filter({ hasText: "sent ($250240200)" }).waitFor();
  assert.doesNotMatch(server.output(), /\$250240000|1000\)/);

  // A spot that reaches the left edge stays there for good: an exact colour to look for.
  const nearEdge = await cellPoint(2, 300);
  await page.mouse.click(nearEdge.x, nearEdge.y);
  await server.waitFor(/recibido {2}10 bytes \(\$002300200\)/);
  await waitForColour(295, 0, 200);
  await waitForColour(305, 0, 200);
  await waitForColour(294, 0, 100);
  await waitForColour(306, 0, 100);

  const edge = await cellPoint(0, 300);
  await page.mouse.move(edge.x, edge.y);
  await page.locator("#readout").filter({ hasText: "column 0, row 300: frame value 200 (T truncated toward 0, modulo 256)" }).waitFor();
  // The picture of the page kept in the build folder, once the rates have been measured.
  await page.waitForFunction(() => document.getElementById("shown-rate").textContent !== "–");
  await page.screenshot({ path: path.join(artifacts, "page.png") });
});

test("the view saves as a 500 x 500 PNG", async () => {
  await startRun();
  await page.waitForFunction(() => Number(document.getElementById("iteration").textContent.replaceAll(",", "")) >= 1);
  const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#save").click()]);
  assert.match(download.suggestedFilename(), /^heatplate-\d+\.png$/);
  const file = path.join(artifacts, "page-saved-view.png");
  await download.saveAs(file);
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(1, 4)], [0x50, 0x4e, 0x47]); // "PNG"
  assert.equal(bytes.readUInt32BE(16), 500);
  assert.equal(bytes.readUInt32BE(20), 500);
});

test("a second tab watches the same run", async () => {
  await startRun();
  const second = await page.context().newPage();
  await second.goto(pageUrl);
  await second.locator("#connection").filter({ hasText: "running" }).waitFor();
  await second.waitForFunction(() => Number(document.getElementById("iteration").textContent.replaceAll(",", "")) > 1);
  await second.close();
});

// A stand-in for the server that the test drives: it takes the viewer's connection and sends
// what it is given, nothing more.
async function startStandIn() {
  const port = await freePort();
  let viewerSocket = null;
  let connected;
  const reached = new Promise((resolve) => (connected = resolve));
  const listener = net.createServer((socket) => {
    viewerSocket = socket;
    socket.on("data", () => {});
    socket.on("error", () => {});
    connected();
  });
  await new Promise((resolve) => listener.listen(port, "127.0.0.1", resolve));
  return {
    port,
    reached,
    send: (bytes) => new Promise((resolve) => viewerSocket.write(bytes, resolve)),
    close() {
      viewerSocket?.destroy();
      listener.close();
    },
  };
}

// The frames of the stand-in, by kind: the server's first field, a smooth ramp, and noise that
// no deflating shortens. Written so that the page can make them too (as its source).
function knownFrame(kind, seed) {
  const bytes = new Uint8Array(500 * 500);
  let state = seed;
  for (let cell = 0; cell < bytes.length; cell++) {
    const row = Math.floor(cell / 500);
    const column = cell % 500;
    if (kind === "start") {
      bytes[cell] = row === 0 ? 0 : row === 499 || column === 0 || column === 499 ? 100 : row === 1 ? 56 : 74;
    } else if (kind === "ramp") {
      bytes[cell] = (row + Math.floor(column / 7) + seed) % 256;
    } else {
      state = (Math.imul(state, 1103515245) + 12345) >>> 0;
      bytes[cell] = state >>> 24;
    }
  }
  return bytes;
}

test("frames from the server reach the page byte for byte, deflated where the browser can inflate them and plain where not", async () => {
  standIn = await startStandIn();
  viewer = start(viewerProgram, ["--port", String(standIn.port), "--http", "127.0.0.1:0", "--connect-wait", "30"]);
  const [, address] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/);
  await standIn.reached;
  const kinds = [
    ["start", 0],
    ["ramp", 3],
    ["noise", 7],
    ["ramp", 11],
  ];
  let number = 0;
  // Each page in turn, as the browser can or cannot inflate: the frames it is sent, their
  // bytes on the wire, and what it draws.
  for (const inflates of [true, false]) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    if (!inflates) await context.addInitScript(() => delete window.DecompressionStream);
    page = await context.newPage();
    page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
    const messageBytes = [];
    page.on("websocket", (socket) =>
      socket.on("framereceived", ({ payload }) => typeof payload !== "string" && messageBytes.push(payload.length)),
    );
    await page.goto(address);
    for (const [kind, seed] of kinds) {
      await standIn.send(knownFrame(kind, seed));
      number++;
      await waitForShown(number);
      const wrong = await page.evaluate(
        ([source, kind, seed]) => {
          const expected = new Function(`return ${source}`)()(kind, seed);
          const drawn = window.heatplatePage.field.bytes;
          return expected.reduce((count, byte, cell) => count + (drawn[cell] === byte ? 0 : 1), 0);
        },
        [knownFrame.toString(), kind, seed],
      );
      assert.equal(wrong, 0, `frame ${number} (${kind}), ${inflates ? "deflated" : "plain"}: cells not as sent`);
    }
    const plainLength = 250000 + (await page.evaluate(async () => (await import("/page-protocol.js")).FRAME_HEADER_BYTES));
    const deflatedOnes = messageBytes.filter((length) => length < plainLength).length;
    // The noise goes plain either way; the rest deflated where the page can inflate them.
    assert.equal(deflatedOnes, inflates ? kinds.length - 1 : 0, `message lengths: ${messageBytes}`);
    await context.close();
  }
  page = undefined;
  // Ctrl-C: the viewer asks its server to end, and the stand-in closes as the server would.
  viewer.child.kill("SIGINT");
  await viewer.waitFor(/Stopping: asking the server to end/);
  standIn.close();
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.match(viewer.output(), /, 3 frames deflated for them/);
});

// Frames the page showed in the next `ms` milliseconds.
async function framesShownIn(ms) {
  const from = await page.evaluate(() => window.shownIterations.length);
  await page.waitForTimeout(ms);
  return (await page.evaluate(() => window.shownIterations.length)) - from;
}

test("a tab capped from its address is sent that many frames a second, and the cap can be lifted", async () => {
  await startRun({ query: "?fps=5" });
  assert.equal(await page.locator("#frame-cap").inputValue(), "5");
  assert.equal(await page.locator("#frame-cap-state").textContent(), "At most 5 frames a second to this tab.");
  // Some 10 in 2 s; a page drawing every frame it is sent shows a hundred or more.
  const capped = await framesShownIn(2000);
  assert.ok(capped >= 2 && capped <= 14, `${capped} frames shown in 2 s at 5 a second`);

  await page.locator("#frame-cap").selectOption("off");
  assert.equal(await page.locator("#frame-cap-state").textContent(), "A frame for every redraw of the display.");
  await page.waitForTimeout(300);
  // Uncapped, 30 frames come well before the 6 s a cap of 5 a second would take for them, on
  // a loaded machine too (a page that draws as the display does shows them in half a second).
  const from = await page.evaluate(() => window.shownIterations.length);
  const began = Date.now();
  await page.waitForFunction((from) => window.shownIterations.length >= from + 30, from, { timeout: STEP_LIMIT_MS });
  const took = Date.now() - began;
  assert.ok(took < 5800, `30 frames took ${took} ms without a cap`);

  // A cap in the address that is none: said plainly, and the tab left uncapped.
  await page.goto(`${pageUrl}?fps=0`);
  await page.locator("#notice.error").filter({ hasText: "?fps=0 is not a frame cap" }).waitFor();
  assert.equal(await page.locator("#frame-cap").inputValue(), "off");
});

test("a page of another origin cannot open the WebSocket", async () => {
  await startRun();
  const foreignPort = await freePort();
  foreignSite = http.createServer((request, response) => {
    response.setHeader("content-type", "text/html");
    response.end(`<!doctype html><title>elsewhere</title><p id="result">trying</p><script>
      const socket = new WebSocket("ws://127.0.0.1:${httpPort}/ws");
      socket.onopen = () => { socket.send("end"); document.getElementById("result").textContent = "opened"; };
      socket.onclose = () => { if (document.getElementById("result").textContent === "trying")
        document.getElementById("result").textContent = "refused"; };
    </script>`);
  });
  await new Promise((resolve) => foreignSite.listen(foreignPort, "127.0.0.1", resolve));
  const intruder = await page.context().newPage();
  await intruder.goto(`http://127.0.0.1:${foreignPort}/`);
  await intruder.locator("#result").filter({ hasText: /opened|refused/ }).waitFor();
  assert.equal(await intruder.locator("#result").textContent(), "refused");
  await intruder.close();
  assert.doesNotMatch(server.output(), /recibido {2}3 bytes/);
});

test("a watch-only address followed from another site draws the plate but offers no steering (a tap still adds a probe), and the viewer takes none from it", async () => {
  const serverPort = await freePort();
  server = (await startServerOn(serverPort)).server;
  viewer = start(viewerProgram, ["--port", String(serverPort), "--http", "127.0.0.1:0", "--token", "steer-token-of-the-page-test"]);
  const [, watchAddress] = await viewer.waitFor(/Watch only[^\n]*: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{48})\n/);
  await viewer.waitFor(/Connected to the server/);
  // Followed from a link on another site, as a shared address mostly is (127.0.0.2 is another site).
  const foreignPort = await freePort();
  foreignSite = http.createServer((request, response) => {
    response.setHeader("content-type", "text/html");
    response.end(`<!doctype html><title>chat</title><a id="shared" href="${watchAddress}">the run</a>`);
  });
  await new Promise((resolve) => foreignSite.listen(foreignPort, "127.0.0.2", resolve));
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, hasTouch: true });
  page = await context.newPage();
  page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
  await page.goto(`http://127.0.0.2:${foreignPort}/`);
  await page.locator("#shared").click();
  await page.locator("#field").waitFor();
  assert.equal(page.url(), new URL("/", watchAddress).href, "the token has left the address bar");
  colourMap = await page.evaluate(async () => Array.from((await import("/colour-map.js")).COLOUR_MAP));
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  await page.locator("#role").filter({ hasText: "watch only" }).waitFor();

  for (const id of ["run", "pause", "step", "speed", "temperature", "stop"]) {
    assert.ok(await page.locator(`#${id}`).isDisabled(), `#${id} is disabled`);
  }
  assert.ok(!(await page.locator("#stop").isVisible()), "no stop button");
  await waitForColour(499, 250, 100);
  const shown = await shownIteration();
  await page.waitForFunction((before) => Number(document.getElementById("iteration").textContent.replaceAll(",", "")) > before, shown);

  const { x, y } = await cellPoint(250, 240);
  await page.mouse.click(x, y);
  await page.locator("#notice").filter({ hasText: "only watches" }).waitFor();
  // Probes are the tab's own: a tap may add one, though it may not paint.
  assert.ok(!(await page.getByRole("radio", { name: "paints" }).isVisible()), "a tap is offered to paint");
  await tapDoes("probes");
  await tapCell(250, 240);
  await page.locator("#probe-list li").filter({ hasText: "column 250, row 240" }).waitFor();
  // A page changed by hand gets no further: the viewer itself refuses what would steer.
  const answer = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const socket = new WebSocket(`ws://${location.host}/ws`);
        socket.onopen = () => socket.send("end");
        socket.onmessage = (event) => {
          if (event.data.startsWith("notice ")) resolve(event.data);
        };
      }),
  );
  assert.match(answer, /^notice error This page only watches the run/);
  assert.doesNotMatch(server.output(), /recibido/);
});

// The server's iteration from its console: one status mark per iteration, a dot or, when a
// command is in, a line of its own (" $250240200"); the receiver's lines are not marks.
function serverIteration(output) {
  const start = output.indexOf("Thread iniciado");
  if (start < 0) return 0;
  let loop = output.slice(start);
  const end = loop.indexOf("Tiempo es");
  if (end >= 0) loop = loop.slice(0, end);
  const dots = loop.replace(/[^.]/g, "").length;
  const commandMarks = (loop.match(/^ (\$\d{9}|end)$/gm) ?? []).length;
  return dots + commandMarks;
}

async function shownIteration(on = page) {
  return on.evaluate(() => Number(document.getElementById("iteration").textContent.replaceAll(",", "")));
}

// Until the server's iteration has not moved for a while (it runs on until the buffers are full).
async function settledServerIteration(program) {
  let last = serverIteration(program.output());
  for (let still = 0; still < 10; ) {
    await page.waitForTimeout(50);
    const now = serverIteration(program.output());
    still = now === last ? still + 1 : 0;
    last = now;
  }
  return last;
}

// Frames the server may run ahead of the shown one while paused: the one being read when
// the pause came, and what the socket buffers between the two programs hold (measured at
// 16 to 19 on Linux; the server's send buffer grows to 4 MB on its own).
const SLACK_LIMIT = 40;

async function waitForShown(iteration, on = page) {
  await on.waitForFunction(
    (want) => Number(document.getElementById("iteration").textContent.replaceAll(",", "")) === want,
    iteration,
    { timeout: STEP_LIMIT_MS },
  );
}

test("pause holds the run: nothing more is shown and the server waits, a step shows the next iteration", async () => {
  await startRun();
  const second = await page.context().newPage();
  await second.goto(pageUrl);
  await second.locator("#connection").filter({ hasText: "running" }).waitFor();

  await page.locator("#pause").click();
  // Every tab shows the one pace.
  await second.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
  await page.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
  await second.close();
  // A tab in the background draws nothing: the first one comes back to the front to catch up.
  await page.bringToFront();
  const serverHeld = await settledServerIteration(server);
  const shown = await shownIteration();
  const slackSeen = serverHeld - shown;
  console.log(`paused: shown ${shown}, server at ${serverHeld}: ${slackSeen} iterations ahead`);
  assert.ok(slackSeen >= 0 && slackSeen <= SLACK_LIMIT, `the server ran ${slackSeen} iterations ahead`);
  await page.waitForTimeout(500);
  assert.equal(await shownIteration(), shown, "a frame was shown during the pause");
  assert.equal(serverIteration(server.output()), serverHeld, "the server went on during the pause");
  // The server waits in its send: no rate stands for it, not the one from before the pause.
  assert.equal(await page.locator("#server-rate").textContent(), "–");

  const before = await page.evaluate(() => window.shownIterations.length);
  await page.locator("#step").click();
  await waitForShown(shown + 1);
  await page.locator("#step").click();
  await waitForShown(shown + 2);
  const stepped = await page.evaluate((from) => window.shownIterations.slice(from), before);
  assert.deepEqual(stepped, [shown + 1, shown + 2]);
  assert.equal(await page.locator("#server-rate").textContent(), "–", "a step is no measure of the server's rate");

  await page.locator("#run").click();
  await page.waitForFunction(() => /^[1-9]/.test(document.getElementById("server-rate").textContent), null, {
    timeout: STEP_LIMIT_MS,
  });
});

test("spots painted while paused reach the server one by one and show after steps", async () => {
  await startRun();
  await pause();
  // Two spots at once while no frames flow: each must still arrive alone.
  await page.locator("#temperature").fill("250");
  const first = await cellPoint(100, 100);
  const second = await cellPoint(400, 100);
  await page.mouse.click(first.x, first.y);
  await page.mouse.click(second.x, second.y);
  await server.waitFor(/recibido {2}10 bytes \(\$400100250\)/);
  assert.match(server.output(), /recibido {2}10 bytes \(\$100100250\)/);

  // Each spot shows in a frame the server makes after it: past the held ones, one step
  // each. Each is looked for on its own: the first has spread for the steps the server made
  // between the two, so its middle may have cooled by the time the second shows.
  const start = await shownIteration();
  const want = colourOf(250);
  const showsSpot = async (column) => {
    const [red, green, blue] = await canvasColour(100, column);
    return red === want[0] && green === want[1] && blue === want[2];
  };
  const shownAfter = new Map(); // column of the spot -> steps after which it showed
  let steps = 0;
  for (; steps <= SLACK_LIMIT + 3 && shownAfter.size < 2; steps++) {
    for (const column of [100, 400]) if (!shownAfter.has(column) && (await showsSpot(column))) shownAfter.set(column, steps);
    if (shownAfter.size === 2) break;
    await page.locator("#step").click();
    await waitForShown(start + steps + 1);
  }
  console.log(`the spots painted while paused showed after ${[...shownAfter.values()].join(" and ")} steps`);
  assert.equal(shownAfter.size, 2, `within ${steps} steps only ${shownAfter.size} of the two spots showed`);
  assert.ok(shownAfter.get(100) >= 1 && shownAfter.get(100) <= shownAfter.get(400), "the first spot shows first");
});

test("a slow pace shows every iteration in order", async () => {
  await startRun();
  await pause();
  await page.locator("#speed").selectOption("30");
  await page.locator("#time-position").filter({ hasText: "30 it/s" }).waitFor();
  const from = await page.evaluate(() => window.shownIterations.length);
  const start = await shownIteration();
  await page.locator("#run").click();
  await waitForShown(start + 20);
  const shown = await page.evaluate((from) => window.shownIterations.slice(from), from);
  assert.deepEqual(shown.slice(0, 20), Array.from({ length: 20 }, (_, i) => start + 1 + i));
  await page.locator("#speed").selectOption("full");
  await page.locator("#time-position").filter({ hasText: "Running at full speed" }).waitFor();
});

// In the page: how many cells of a row or column do not show the colour of the value given for them.
function wrongColours(values, cells, colourMap) {
  const context = document.getElementById("field").getContext("2d");
  let wrong = 0;
  cells.forEach(([column, row], i) => {
    const pixel = context.getImageData(column, row, 1, 1).data;
    const at = 3 * values[i];
    if (pixel[0] !== colourMap[at] || pixel[1] !== colourMap[at + 1] || pixel[2] !== colourMap[at + 2]) wrong++;
  });
  return wrong;
}

test("a pinned line-out holds the frame's row and column, and a probe's history the frames' values there", async () => {
  await startRun();
  await pause();
  const pin = await cellPoint(253, 244);
  await page.keyboard.down("Alt");
  await page.mouse.click(pin.x, pin.y);
  await page.keyboard.up("Alt");
  const probe = await cellPoint(256, 240);
  await page.keyboard.down("Shift");
  await page.mouse.click(probe.x, probe.y);
  await page.keyboard.up("Shift");
  await page.locator("#probe-list li").filter({ hasText: "column 256, row 240" }).waitFor();
  assert.doesNotMatch(server.output(), /\$253244|\$256240/, "a modifier-click painted a spot");

  const before = await shownIteration();
  await page.locator("#step").click();
  await waitForShown(before + 1);
  const wrong = await page.evaluate(
    ([colourMap, wrongSource]) => {
      const wrongColours = new Function(`return ${wrongSource}`)();
      const { lineOut } = window.heatplatePage;
      const along = Array.from({ length: 500 }, (_, i) => i);
      return {
        point: lineOut.point,
        row: wrongColours(lineOut.row, along.map((column) => [column, 244]), colourMap),
        column: wrongColours(lineOut.column, along.map((row) => [253, row]), colourMap),
      };
    },
    [colourMap, wrongColours.toString()],
  );
  assert.deepEqual(wrong, { point: { column: 253, row: 244 }, row: 0, column: 0 });

  // At a slow pace the probe sees every iteration; the canvas says what each frame held there.
  await page.evaluate(() => {
    const iteration = document.getElementById("iteration");
    const context = document.getElementById("field").getContext("2d");
    window.probeSeen = [];
    new MutationObserver(() => {
      const number = Number(iteration.textContent.replaceAll(",", ""));
      window.probeSeen.push([number, Array.from(context.getImageData(256, 240, 1, 1).data.slice(0, 3))]);
    }).observe(iteration, { childList: true, characterData: true, subtree: true });
  });
  const start = await shownIteration();
  await page.locator("#speed").selectOption("30");
  await page.locator("#run").click();
  await waitForShown(start + 15);
  await page.locator("#pause").click();
  await page.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
  const { seen, history } = await page.evaluate(() => {
    const { iterations, values } = window.heatplatePage.probes.probes[0].history();
    return { seen: window.probeSeen, history: { iterations: Array.from(iterations), values: Array.from(values) } };
  });
  const tail = history.iterations.slice(-seen.length);
  assert.deepEqual(tail, seen.map(([number]) => number), "the history has each shown iteration, in order");
  assert.deepEqual(tail, Array.from({ length: seen.length }, (_, i) => start + 1 + i));
  const values = history.values.slice(-seen.length);
  assert.deepEqual(seen.map(([, colour]) => colour), values.map((value) => colourOf(value).slice(0, 3)));

  // The picture in the README: wide enough for the plots beside the field.
  await page.setViewportSize({ width: 1500, height: 760 });
  await page.screenshot({ path: path.join(artifacts, "page-plots.png") });
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.locator("#speed").selectOption("full");
  await page.locator("#run").click();
  await page.locator("#time-position").filter({ hasText: "Running at full speed" }).waitFor();
});

test("a recording downloads as a WebM video with frames in it", async () => {
  await startRun();
  await page.locator("#record").click();
  await page.locator("#record").filter({ hasText: "Stop recording" }).waitFor();
  await page.waitForFunction(() => window.heatplatePage.recorder.frames >= 30, null, { timeout: STEP_LIMIT_MS });
  const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#record").click()]);
  assert.match(download.suggestedFilename(), /^heatplate-\d+-\d+\.webm$/);
  const file = path.join(artifacts, "page-recording.webm");
  await download.saveAs(file);
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], "an EBML header");
  assert.ok(bytes.includes(Buffer.from("webm")), "the document type is webm");
  // A Cluster holds the coded frames; MediaRecorder writes one per second or so.
  assert.ok(bytes.includes(Buffer.from([0x1f, 0x43, 0xb6, 0x75])), "a cluster of frames");
  assert.ok(bytes.includes(Buffer.from([0xa3])), "a block");
  await page.locator("#record-state").filter({ hasText: /Saved \d+ frames/ }).waitFor();
});

test("the page reconnects when the viewer restarts", async () => {
  await startRun();
  // The viewer asks the server to end as it stops; a new pair then takes the same address.
  viewer.child.kill("SIGTERM");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.equal(await server.exitCode(), 0);
  await page.locator("#connection").filter({ hasText: "viewer not reachable" }).waitFor();

  const fresh = await startServer();
  server = fresh.server;
  viewer = start(viewerProgram, ["--port", String(fresh.port), "--http", `127.0.0.1:${httpPort}`]);
  await viewer.waitFor(/Connected to the server/);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  await page.waitForFunction(() => document.getElementById("banner").hidden);
});

test("a page whose token a restarted viewer no longer takes says to open the address it prints", async () => {
  const first = await startServer();
  server = first.server;
  viewer = start(viewerProgram, ["--port", String(first.port), "--http", "127.0.0.1:0", "--token", "first-token-of-the-page-test"]);
  const [, address, port] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:(\d+)\/\?token=\S+) in a browser/);
  page = await (await browser.newContext()).newPage();
  await page.goto(address);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  viewer.child.kill("SIGTERM");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.equal(await server.exitCode(), 0);

  const fresh = await startServer();
  server = fresh.server;
  viewer = start(viewerProgram, ["--port", String(fresh.port), "--http", `127.0.0.1:${port}`, "--token", "second-token-of-the-page-test"]);
  await viewer.waitFor(/Connected to the server/);
  await page.locator("#banner").filter({ hasText: "open the address it printed" }).waitFor();
});

// The figures on show are live or not shown: no frozen rate once frames stop coming.
test("a stalled server is said to be stalled, and no rate stands when frames stop or the viewer goes", async () => {
  await startRun();
  const rate = (id) => page.locator(`#${id}`).textContent();
  const rateShown = (id) =>
    page.waitForFunction((id) => /^[1-9]/.test(document.getElementById(id).textContent), id, { timeout: STEP_LIMIT_MS });
  await rateShown("server-rate");

  server.child.kill("SIGSTOP");
  await page.locator("#connection").filter({ hasText: "server stalled" }).waitFor();
  await page.locator("#banner").filter({ hasText: "has sent nothing for" }).waitFor();
  assert.equal(await rate("server-rate"), "–");
  await page.locator("#shown-rate").filter({ hasText: /^0$/ }).waitFor();
  assert.ok(await page.locator("#stop").isEnabled(), "a stalled server cannot be stopped from the page");
  // The banner says how long the server has been quiet, as the time goes on, and so does a
  // page opened later.
  const quietFor = async (on) => Number((await on.locator("#banner").textContent()).match(/has sent nothing for (\d+) s/)?.[1]);
  await page.locator("#banner").filter({ hasText: /has sent nothing for ([6-9]|\d{2,}) s/ }).waitFor();
  const later = await page.context().newPage();
  await later.goto(pageUrl);
  await later.locator("#banner").filter({ hasText: "has sent nothing for" }).waitFor();
  assert.ok((await quietFor(later)) >= 6, `a page opened later says ${await later.locator("#banner").textContent()}`);
  await later.close();

  server.child.kill("SIGCONT");
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  await rateShown("server-rate");
  await rateShown("shown-rate");

  viewer.child.kill("SIGKILL");
  await page.locator("#connection").filter({ hasText: "viewer not reachable" }).waitFor();
  assert.equal(await rate("server-rate"), "–");
  assert.equal(await rate("shown-rate"), "–");
  // Still so a second later, when the shown rate is measured again.
  await page.waitForTimeout(1500);
  assert.equal(await rate("shown-rate"), "–");
});

test("stop ends the server, and the page says so", async () => {
  await startRun();
  await page.locator("#stop").click();
  await page.locator("#connection").filter({ hasText: "server ended" }).waitFor();
  await page.locator("#banner").filter({ hasText: "The server has ended" }).waitFor();
  assert.equal(await server.exitCode(), 0);
  assert.match(server.output(), /recibido {2}3 bytes \(end\)/);
  assert.ok(await page.locator("#stop").isDisabled());
  await page.screenshot({ path: path.join(artifacts, "page-ended.png") });

  viewer.child.kill("SIGINT");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
});

test("stop while paused lets the server finish", async () => {
  await startRun();
  await pause();
  await page.locator("#stop").click();
  assert.equal(await server.exitCode(), 0, server.output());
  await page.locator("#connection").filter({ hasText: "server ended" }).waitFor();
  viewer.child.kill("SIGINT");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
});

const PHONE = { viewport: { width: 400, height: 800 } };
const TOUCH_PHONE = { ...PHONE, hasTouch: true, isMobile: true };

async function waitForReadout(column, row) {
  await page.locator("#readout").filter({ hasText: `column ${column}, row ${row}: frame value` }).waitFor();
}

test("on a narrow screen the field fits the width with the panel below, and points read the cell shown there", async () => {
  await startRun({ screen: PHONE });
  const layout = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
    const parts = { field: box("field"), legend: box("legend"), panel: box("stop"), plots: box("probe-chart") };
    return { parts, scrollWidth: document.documentElement.scrollWidth, width: innerWidth };
  });
  assert.ok(layout.scrollWidth <= layout.width, `the page is ${layout.scrollWidth} px wide in a ${layout.width} px window`);
  for (const [name, part] of Object.entries(layout.parts)) {
    assert.ok(part.left >= 0 && part.right <= layout.width, `${name} spans ${part.left} to ${part.right}`);
  }
  const { field, panel } = layout.parts;
  assert.ok(field.width < 500 && field.width > 200, `the field is shown ${field.width} px wide`);
  assert.ok(Math.abs(field.width - field.height) < 0.01, `the field is shown ${field.width} x ${field.height}`);
  assert.ok(panel.top >= field.bottom, "the panel comes below the field");
  assert.deepEqual(
    await page.locator("#field").evaluate((canvas) => [canvas.width, canvas.height]),
    [500, 500],
    "the canvas keeps one pixel per cell",
  );

  await page.mouse.move(field.x + field.width / 2, field.y + field.height / 2);
  await waitForReadout(250, 250);
  for (const [column, row] of [[0, 0], [499, 499], [37, 412], [460, 3]]) {
    const point = await cellPoint(column, row);
    await page.mouse.move(point.x, point.y);
    await waitForReadout(column, row);
  }
  // Scrolled under a still pointer, the field is where it now shows.
  await page.evaluate(() => window.scrollTo(0, 40));
  const scrolled = await cellPoint(200, 300);
  await page.mouse.move(scrolled.x, scrolled.y);
  await waitForReadout(200, 300);
  await page.evaluate(() => window.scrollTo(0, 0));
  // Painted where they are shown, though a cell is less than a pixel wide.
  for (const [column, row] of [[430, 75], [431, 76], [432, 77]]) {
    const spot = await cellPoint(column, row);
    await page.mouse.click(spot.x, spot.y);
    const command = `${column}`.padStart(3, "0") + `${row}`.padStart(3, "0");
    await server.waitFor(new RegExp(`recibido {2}10 bytes \\(\\$${command}200\\)`));
  }
  await page.screenshot({ path: path.join(artifacts, "page-narrow.png"), fullPage: true });
});

test("a tap reads a cell and paints nothing; with \"paints\" chosen a tap paints, and only then the plate holds the page still", async () => {
  await startRun({ screen: TOUCH_PHONE });
  // A finger drawn 200 px up from a cell, from the top of the page: what the plate heard last
  // of it, the pointer's lifting or the browser taking it over to scroll.
  const dragUp = async (column, row) => {
    await page.evaluate(() => {
      window.scrollTo(0, 0);
      window.touchEnd = null;
      for (const type of ["pointerup", "pointercancel"]) {
        document.getElementById("field").addEventListener(type, () => (window.touchEnd = type), { once: true });
      }
    });
    const { x, y } = await cellPoint(column, row);
    const session = await page.context().newCDPSession(page);
    await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
    for (let step = 1; step <= 10; step++) {
      await session.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x, y: y - 20 * step }] });
    }
    await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await session.detach();
    return (await page.waitForFunction(() => window.touchEnd)).jsonValue();
  };

  await tapCell(120, 340);
  await waitForReadout(120, 340);
  assert.equal(await dragUp(250, 250), "pointercancel", "a drag on the plate scrolls the page");
  await page.waitForFunction(() => window.scrollY > 0);
  await tapDoes("paints");
  await tapCell(300, 60);
  await server.waitFor(/recibido {2}10 bytes \(\$300060200\)/);
  await waitForReadout(300, 60);
  // Commands reach the server in order: had the first tap painted, its spot would be there first.
  assert.deepEqual(server.output().match(/recibido {2}10 bytes \(\$\d+\)/g), ["recibido  10 bytes ($300060200)"]);
  assert.equal(await dragUp(250, 250), "pointerup", "in paint mode the plate keeps the drag");
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  // Once nothing can be painted, the plate no longer holds the page still.
  await page.locator("#stop").click();
  await page.locator("#connection").filter({ hasText: "server ended" }).waitFor();
  assert.equal(await dragUp(250, 250), "pointercancel", "a plate that cannot be painted keeps the drag");
});

test("a tap adds a probe or pins the line-out where that is chosen, and paints nothing", async () => {
  await startRun({ screen: TOUCH_PHONE });
  await tapDoes("probes");
  await tapCell(120, 340);
  await page.locator("#probe-list li").filter({ hasText: "column 120, row 340" }).waitFor();
  await tapDoes("pins");
  await tapCell(310, 75);
  assert.deepEqual(await page.evaluate(() => window.heatplatePage.lineOut.point), { column: 310, row: 75 });
  // Commands reach the server in order: a spot from either tap would be there before this one.
  await tapDoes("paints");
  await tapCell(300, 60);
  await server.waitFor(/recibido {2}10 bytes \(\$300060200\)/);
  assert.deepEqual(server.output().match(/recibido {2}10 bytes \(\$\d+\)/g), ["recibido  10 bytes ($300060200)"]);
  assert.equal(await page.locator("#probe-list li").count(), 1);
});
