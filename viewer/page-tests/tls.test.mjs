// The page over HTTPS (--tls-cert, --tls-key) in Chromium, which trusts the tests' own
// certificate by its public key's hash alone: the page and its WebSocket (WSS) served, the
// token's cookie Secure, the frames deflated, and a spot painted.

import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { rmSync } from "node:fs";

import { addChromiumFlags, makeTestCertificates, newPage, Run, startServer, startViewer } from "./harness.mjs";

const certificates = makeTestCertificates();
process.on("exit", () => rmSync(certificates.folder, { recursive: true, force: true }));
addChromiumFlags(`--ignore-certificate-errors-spki-list=${certificates.publicKeyHash}`);

const TOKEN = "steer-token-of-the-tls-page-test";
// The 4th number of a frame message's header: 1 deflated, 0 plain (page_protocol.h).
const ENCODING_OFFSET = 3 * 8;

test("over HTTPS the page comes, its cookie Secure, its frames deflated over WSS, and a click paints a spot", async () => {
  const { server, port: serverPort } = await startServer();
  const viewer = startViewer([
    "--port", String(serverPort), "--http", "127.0.0.1:0", "--connect-wait", "30", "--token", TOKEN,
    "--tls-cert", path.join(certificates.folder, "certificate.pem"),
    "--tls-key", path.join(certificates.folder, "key.pem"),
  ]);
  const [, address, pagePort] = await viewer.waitFor(/Open (https:\/\/127\.0\.0\.1:(\d+)\/\?token=\S+) in a browser/);
  await viewer.waitFor(/Connected to the server/);
  assert.doesNotMatch(viewer.output(), /http:\/\//);

  const page = await newPage();
  const sockets = [];
  const encodings = [];
  page.on("websocket", (socket) => {
    sockets.push(socket.url());
    socket.on("framereceived", ({ payload }) => typeof payload !== "string" && encodings.push(payload.readDoubleLE(ENCODING_OFFSET)));
  });
  const run = new Run();
  run.server = server;
  run.viewer = viewer;
  await run.open(page, address);
  assert.equal(page.url(), `https://127.0.0.1:${pagePort}/`, "the token has left the address bar");
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();

  const [cookie] = (await page.context().cookies()).filter(({ name }) => name === `heatplate-view-${pagePort}`);
  assert.ok(cookie, "the token's cookie is set");
  assert.equal(cookie.secure, true);
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, "Strict");
  assert.deepEqual(sockets, [`wss://127.0.0.1:${pagePort}/ws`]);

  await run.waitForShownAbove(await run.shownIteration());
  assert.ok(encodings.length > 0 && encodings.every((encoding) => encoding === 1), `frames deflated: ${encodings}`);

  // A spot that reaches the left edge stays there for good: an exact colour to look for.
  await page.locator("#temperature").fill("200");
  const nearEdge = await run.cellPoint(2, 300);
  await page.mouse.click(nearEdge.x, nearEdge.y);
  await server.waitFor(/recibido {2}10 bytes \(\$002300200\)/);
  await run.waitForColour(295, 0, 200);
  await run.waitForColour(306, 0, 100);
});
