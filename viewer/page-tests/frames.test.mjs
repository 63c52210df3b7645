// Frames as they reach the page: byte for byte from a stand-in for the server that the test
// drives, deflated where the browser can inflate them and plain where not.

import { afterEach, test } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";

import { freePort, newPage, startViewer, STEP_LIMIT_MS } from "./harness.mjs";

let standIn;

afterEach(() => {
  standIn?.close();
  standIn = undefined;
});

// A stand-in for the server that the test drives: it takes the viewer's connection and sends
// what it is given, nothing more.
async function startStandIn() {
  const port = freePort();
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
  const viewer = startViewer(["--port", String(standIn.port), "--http", "127.0.0.1:0", "--connect-wait", "30"]);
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
    const page = await newPage();
    if (!inflates) await page.context().addInitScript(() => delete window.DecompressionStream);
    const messageBytes = [];
    page.on("websocket", (socket) =>
      socket.on("framereceived", ({ payload }) => typeof payload !== "string" && messageBytes.push(payload.length)),
    );
    await page.goto(address);
    for (const [kind, seed] of kinds) {
      await standIn.send(knownFrame(kind, seed));
      number++;
      await page.waitForFunction((want) => window.heatplateTest.iteration() === want, number, { timeout: STEP_LIMIT_MS });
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
    await page.context().close();
  }
  // Ctrl-C: the viewer asks its server to end, and the stand-in closes as the server would.
  viewer.child.kill("SIGINT");
  await viewer.waitFor(/Stopping: asking the server to end/);
  standIn.close();
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.match(viewer.output(), /, 3 frames deflated for them/);
});
