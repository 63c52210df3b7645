// The page and the programs behind it: it reconnects to a viewer started again, says when
// the server stalls (and shows no rate that stands still), and says when the server ends.

import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { artifacts, freePort, newPage, Run, startServer, startViewer, startRun } from "./harness.mjs";

test("the page reconnects when the viewer restarts", async () => {
  // The page's own port, taken again by the second viewer: one no client connection can hold meanwhile.
  const pagePort = freePort();
  const first = await startServer();
  const viewer = startViewer(["--port", String(first.port), "--http", `127.0.0.1:${pagePort}`]);
  const [, address] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/);
  const run = new Run();
  await run.open(await newPage(), address);
  const { page } = run;
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  // The viewer asks the server to end as it stops; a new pair then takes the same address.
  viewer.child.kill("SIGTERM");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.equal(await first.server.exitCode(), 0);
  await page.locator("#connection").filter({ hasText: "viewer not reachable" }).waitFor();

  const second = await startServer();
  const restarted = startViewer(["--port", String(second.port), "--http", `127.0.0.1:${pagePort}`]);
  await restarted.waitFor(/Connected to the server/);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  await page.waitForFunction(() => document.getElementById("banner").hidden);
});

// The figures on show are live or not shown: no frozen rate once frames stop coming.
test("a stalled server is said to be stalled, and no rate stands when frames stop or the viewer goes", async () => {
  const run = await startRun();
  const { page, server, viewer } = run;
  const rate = (id) => page.locator(`#${id}`).textContent();
  const rateShown = (id) => page.waitForFunction((id) => /^[1-9]/.test(document.getElementById(id).textContent), id);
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
  await later.goto(run.pageUrl);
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
  const run = await startRun();
  const { page, server, viewer } = run;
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

test("once the server has ended nothing steers it: a click paints nothing and says why, while a probe is still added", async () => {
  const run = await startRun();
  const { page, server, viewer } = run;
  await page.locator("#stop").click();
  await page.locator("#connection").filter({ hasText: "server ended" }).waitFor();
  assert.equal(await server.exitCode(), 0);
  for (const id of ["run", "pause", "step", "speed", "temperature", "stop", "tap-paint"]) {
    assert.ok(await page.locator(`#${id}`).isDisabled(), `#${id} is enabled`);
  }
  await page.evaluate(() => window.scrollTo(0, 0)); // clicking Stop, below, scrolled the plate away
  const { x, y } = await run.cellPoint(250, 240);
  await page.mouse.click(x, y);
  await page.locator("#notice.error").filter({ hasText: "The server is not running; nothing was painted." }).waitFor();
  await page.keyboard.down("Shift");
  await page.mouse.click(x, y);
  await page.keyboard.up("Shift");
  await page.locator("#probe-list li").filter({ hasText: "column 250, row 240" }).waitFor();

  viewer.child.kill("SIGINT");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
});

test("stop while paused lets the server finish", async () => {
  const run = await startRun();
  const { page, server, viewer } = run;
  await run.pause();
  await page.locator("#stop").click();
  assert.equal(await server.exitCode(), 0, server.output());
  await page.locator("#connection").filter({ hasText: "server ended" }).waitFor();
  viewer.child.kill("SIGINT");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
});
