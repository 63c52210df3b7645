// Who may use the page: not another web site, a watch-only address only to watch, and a
// page whose token the viewer no longer takes is told so.

import { test } from "node:test";
import assert from "node:assert/strict";

import { foreignSite, freePort, newPage, Run, startRun, startServer, startViewer } from "./harness.mjs";

test("a page of another origin cannot open the WebSocket", async () => {
  const run = await startRun();
  const foreignPort = await foreignSite(
    "127.0.0.1",
    `<!doctype html><title>elsewhere</title><p id="result">trying</p><script>
      const socket = new WebSocket("ws://127.0.0.1:${run.httpPort}/ws");
      socket.onopen = () => { socket.send("end"); document.getElementById("result").textContent = "opened"; };
      socket.onclose = () => { if (document.getElementById("result").textContent === "trying")
        document.getElementById("result").textContent = "refused"; };
    </script>`,
  );
  const intruder = await run.page.context().newPage();
  await intruder.goto(`http://127.0.0.1:${foreignPort}/`);
  await intruder.locator("#result").filter({ hasText: /opened|refused/ }).waitFor();
  assert.equal(await intruder.locator("#result").textContent(), "refused");
  await intruder.close();
  assert.doesNotMatch(run.server.output(), /recibido {2}3 bytes/);
});

test("a watch-only address followed from another site draws the plate but offers no steering (a tap still adds a probe), and the viewer takes none from it", async () => {
  const { server, port: serverPort } = await startServer();
  const viewer = startViewer(["--port", String(serverPort), "--http", "127.0.0.1:0", "--token", "steer-token-of-the-page-test"]);
  const [, watchAddress] = await viewer.waitFor(/Watch only[^\n]*: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{48})\n/);
  await viewer.waitFor(/Connected to the server/);
  // Followed from a link on another site, as a shared address mostly is (127.0.0.2 is another site).
  const foreignPort = await foreignSite("127.0.0.2", `<!doctype html><title>chat</title><a id="shared" href="${watchAddress}">the run</a>`);
  const run = new Run();
  run.server = server;
  const page = await newPage({ hasTouch: true });
  await page.goto(`http://127.0.0.2:${foreignPort}/`);
  await page.locator("#shared").click();
  await page.locator("#field").waitFor();
  assert.equal(page.url(), new URL("/", watchAddress).href, "the token has left the address bar");
  await run.open(page);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  await page.locator("#role").filter({ hasText: "watch only" }).waitFor();

  for (const id of ["run", "pause", "step", "speed", "temperature", "stop"]) {
    assert.ok(await page.locator(`#${id}`).isDisabled(), `#${id} is disabled`);
  }
  assert.ok(!(await page.locator("#stop").isVisible()), "no stop button");
  await run.waitForColour(499, 250, 100);
  await run.waitForShownAbove(await run.shownIteration());

  const { x, y } = await run.cellPoint(250, 240);
  await page.mouse.click(x, y);
  await page.locator("#notice").filter({ hasText: "only watches" }).waitFor();
  // Probes are the tab's own: a tap may add one, though it may not paint.
  assert.ok(!(await page.getByRole("radio", { name: "paints" }).isVisible()), "a tap is offered to paint");
  await run.tapDoes("probes");
  await run.tapCell(250, 240);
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

test("a page whose token a restarted viewer no longer takes says to open the address it prints", async () => {
  const first = await startServer();
  // The page's own port, taken again by the second viewer: one no client connection can hold meanwhile.
  const pagePort = freePort();
  const viewer = startViewer(["--port", String(first.port), "--http", `127.0.0.1:${pagePort}`, "--token", "first-token-of-the-page-test"]);
  const [, address] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+) in a browser/);
  const page = await newPage();
  await page.goto(address);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  viewer.child.kill("SIGTERM");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.equal(await first.server.exitCode(), 0);

  const second = await startServer();
  const restarted = startViewer(["--port", String(second.port), "--http", `127.0.0.1:${pagePort}`, "--token", "second-token-of-the-page-test"]);
  await restarted.waitFor(/Connected to the server/);
  await page.locator("#banner").filter({ hasText: "open the address it printed" }).waitFor();
});
