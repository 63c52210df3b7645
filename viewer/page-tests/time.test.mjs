// Time: pause holds the run and the server with it, a step shows the next iteration, spots
// painted while paused go one by one, and a set pace shows every iteration in order, also to
// a tab that falls behind for a moment.

import { test } from "node:test";
import assert from "node:assert/strict";

import { serverIteration, startRun, STEP_LIMIT_MS } from "./harness.mjs";

// Frames the server may run ahead of the shown one while paused: the one being read when
// the pause came, and what the socket buffers between the two programs hold (measured at
// 16 to 19 on Linux; the server's send buffer grows to 4 MB on its own).
const SLACK_LIMIT = 40;

test("pause holds the run: nothing more is shown and the server waits, a step shows the next iteration", async () => {
  const run = await startRun();
  const { page, server } = run;
  const second = await page.context().newPage();
  await second.goto(run.pageUrl);
  await second.locator("#connection").filter({ hasText: "running" }).waitFor();

  await page.locator("#pause").click();
  // Every tab shows the one pace.
  await second.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
  await second.close();
  // A tab in the background draws nothing: the first one comes back to the front to catch up.
  await page.bringToFront();
  const shown = await run.caughtUp();
  // The server is held by what the buffers between it and the viewer take: however long it
  // is given, it runs no further ahead than that.
  const aheadAfter = async (ms) => {
    await page.waitForTimeout(ms);
    return serverIteration(server.output()) - shown;
  };
  const ahead = await aheadAfter(500);
  console.log(`paused: shown ${shown}, server ${ahead} iterations ahead`);
  assert.ok(ahead >= 0 && ahead <= SLACK_LIMIT, `the server ran ${ahead} iterations ahead`);
  const later = await aheadAfter(1000);
  assert.ok(later <= SLACK_LIMIT, `the server went on during the pause: ${later} iterations ahead`);
  assert.equal(await run.shownIteration(), shown, "a frame was shown during the pause");
  // The server waits in its send: no rate stands for it, not the one from before the pause.
  assert.equal(await page.locator("#server-rate").textContent(), "–");

  const before = await run.shownCount();
  await page.locator("#step").click();
  await run.waitForShown(shown + 1);
  await page.locator("#step").click();
  await run.waitForShown(shown + 2);
  assert.deepEqual(await run.shownSince(before), [shown + 1, shown + 2]);
  assert.equal(await page.locator("#server-rate").textContent(), "–", "a step is no measure of the server's rate");

  await page.locator("#run").click();
  await page.waitForFunction(() => /^[1-9]/.test(document.getElementById("server-rate").textContent), null, {
    timeout: STEP_LIMIT_MS,
  });
});

test("spots painted while paused reach the server one by one and show after steps", async () => {
  const run = await startRun();
  const { page, server } = run;
  const start = await run.pause();
  // Two spots at once while no frames flow: each must still arrive alone.
  await page.locator("#temperature").fill("250");
  const first = await run.cellPoint(100, 100);
  const second = await run.cellPoint(400, 100);
  await page.mouse.click(first.x, first.y);
  await page.mouse.click(second.x, second.y);
  await server.waitFor(/recibido {2}10 bytes \(\$400100250\)/);
  assert.match(server.output(), /recibido {2}10 bytes \(\$100100250\)/);

  // Each spot shows in a frame the server makes after it: past the held ones, one step
  // each. Each is looked for on its own: the first has spread for the steps the server made
  // between the two, so its middle may have cooled by the time the second shows.
  const want = run.colourOf(250);
  const showsSpot = async (column) => {
    const [red, green, blue] = await run.canvasColour(100, column);
    return red === want[0] && green === want[1] && blue === want[2];
  };
  const shownAfter = new Map(); // column of the spot -> steps after which it showed
  let steps = 0;
  for (; steps <= SLACK_LIMIT + 3 && shownAfter.size < 2; steps++) {
    for (const column of [100, 400]) if (!shownAfter.has(column) && (await showsSpot(column))) shownAfter.set(column, steps);
    if (shownAfter.size === 2) break;
    await page.locator("#step").click();
    await run.waitForShown(start + steps + 1);
  }
  console.log(`the spots painted while paused showed after ${[...shownAfter.values()].join(" and ")} steps`);
  assert.equal(shownAfter.size, 2, `within ${steps} steps only ${shownAfter.size} of the two spots showed`);
  assert.ok(shownAfter.get(100) >= 1 && shownAfter.get(100) <= shownAfter.get(400), "the first spot shows first");
});

test("a slow pace shows every iteration in order", async () => {
  const run = await startRun();
  const { page } = run;
  const start = await run.pause();
  await page.locator("#speed").selectOption("30");
  await page.locator("#time-position").filter({ hasText: "30 it/s" }).waitFor();
  const from = await run.shownCount();
  await page.locator("#run").click();
  await run.waitForShown(start + 20);
  const shown = await run.shownSince(from);
  assert.deepEqual(shown.slice(0, 20), Array.from({ length: 20 }, (_, i) => start + 1 + i));
  await page.locator("#speed").selectOption("full");
  await page.locator("#time-position").filter({ hasText: "Running at full speed" }).waitFor();
});

// A tab that asks for nothing for a while (busy, or in the background) is given, when it asks
// again, the frame after the one it has: the frames it missed wait for it, and its probe's
// history holds every one. Stepped frames come here at no speed of the machine's.
test("a tab that falls behind is still shown every stepped iteration, and its probe holds each", async () => {
  const run = await startRun();
  const { page } = run;
  const start = await run.pause();
  const probe = await run.cellPoint(256, 240);
  await page.keyboard.down("Shift");
  await page.mouse.click(probe.x, probe.y);
  await page.keyboard.up("Shift");
  await page.locator("#probe-list li").filter({ hasText: "column 256, row 240" }).waitFor();

  const from = await run.shownCount();
  await page.evaluate(() => window.heatplateTest.holdFrames(true));
  const STEPS = 4;
  for (let step = 0; step < STEPS; step++) await page.locator("#step").click();
  // The viewer has shown them all (a new tab is sent them in order) while this tab held back.
  await run.framesForANewTab(start + STEPS);
  await page.evaluate(() => window.heatplateTest.holdFrames(false));
  await run.waitForShown(start + STEPS);
  const shown = await run.shownSince(from);
  assert.deepEqual(shown, Array.from({ length: STEPS }, (_, i) => start + 1 + i), "every stepped iteration, in order");
  const history = await page.evaluate(() => Array.from(window.heatplatePage.probes.probes[0].history().iterations));
  assert.deepEqual(history.slice(-STEPS), shown, "the probe's history holds every iteration shown");
});
