// Several tabs on one run, and a tab that caps the frames it is sent.

import { test } from "node:test";
import assert from "node:assert/strict";

import { newPage, Run, startRun } from "./harness.mjs";

test("a second tab watches the same run", async () => {
  const run = await startRun();
  const second = await run.page.context().newPage();
  await second.goto(run.pageUrl);
  await second.locator("#connection").filter({ hasText: "running" }).waitFor();
  await run.waitForShownAbove(1, second);
});

// How many frames a capped tab is sent, and when, is the viewer's to keep (its tests count
// them against the cap); the page asks for the cap and lifts it.
test("a tab capped from its address asks the viewer for that cap, and the cap can be lifted", async () => {
  const run = await startRun({ query: "?fps=5" });
  const { page } = run;
  assert.equal(await page.locator("#frame-cap").inputValue(), "5");
  assert.equal(await page.locator("#frame-cap-state").textContent(), "At most 5 frames a second to this tab.");
  assert.deepEqual(await run.said(), ["cap 5"]);
  await run.waitForShownAbove(await run.shownIteration());

  await page.locator("#frame-cap").selectOption("off");
  assert.equal(await page.locator("#frame-cap-state").textContent(), "A frame for every redraw of the display.");
  assert.deepEqual(await run.said(), ["cap 5", "cap off"]);
  // Frames go on coming, as many as the page asks for.
  const count = await run.shownCount();
  await page.waitForFunction((count) => window.heatplateTest.shown.length >= count + 10, count);

  // A cap in the address that is none: said plainly, and the tab left uncapped.
  const again = new Run();
  await again.open(await newPage(), `${run.pageUrl}?fps=0`);
  await again.page.locator("#notice.error").filter({ hasText: "?fps=0 is not a frame cap" }).waitFor();
  assert.equal(await again.page.locator("#frame-cap").inputValue(), "off");
  assert.deepEqual(await again.said(), []);
});
