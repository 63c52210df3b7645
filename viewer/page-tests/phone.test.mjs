// On a phone: the field fits a narrow screen and points read and paint the cell shown under
// them; by touch a tap reads, or paints, adds a probe or pins the line-out where chosen.

import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { artifacts, PHONE, startRun, TOUCH_PHONE } from "./harness.mjs";

test("on a narrow screen the field fits the width with the panel below, and points read the cell shown there", async () => {
  const run = await startRun({ screen: PHONE });
  const { page, server } = run;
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
  await run.waitForReadout(250, 250);
  for (const [column, row] of [[0, 0], [499, 499], [37, 412], [460, 3]]) {
    const point = await run.cellPoint(column, row);
    await page.mouse.move(point.x, point.y);
    await run.waitForReadout(column, row);
  }
  // Scrolled under a still pointer, the field is where it now shows.
  await page.evaluate(() => window.scrollTo(0, 40));
  const scrolled = await run.cellPoint(200, 300);
  await page.mouse.move(scrolled.x, scrolled.y);
  await run.waitForReadout(200, 300);
  await page.evaluate(() => window.scrollTo(0, 0));
  // Painted where they are shown, though a cell is less than a pixel wide.
  for (const [column, row] of [[430, 75], [431, 76], [432, 77]]) {
    const spot = await run.cellPoint(column, row);
    await page.mouse.click(spot.x, spot.y);
    const command = `${column}`.padStart(3, "0") + `${row}`.padStart(3, "0");
    await server.waitFor(new RegExp(`recibido {2}10 bytes \\(\\$${command}200\\)`));
  }
  await page.screenshot({ path: path.join(artifacts, "page-narrow.png"), fullPage: true });
});

test("a tap reads a cell and paints nothing; with \"paints\" chosen a tap paints, and only then the plate holds the page still", async () => {
  const run = await startRun({ screen: TOUCH_PHONE });
  const { page, server } = run;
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
    const { x, y } = await run.cellPoint(column, row);
    const session = await page.context().newCDPSession(page);
    await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
    for (let step = 1; step <= 10; step++) {
      await session.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x, y: y - 20 * step }] });
    }
    await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await session.detach();
    return (await page.waitForFunction(() => window.touchEnd)).jsonValue();
  };

  await run.tapCell(120, 340);
  await run.waitForReadout(120, 340);
  assert.equal(await dragUp(250, 250), "pointercancel", "a drag on the plate scrolls the page");
  await page.waitForFunction(() => window.scrollY > 0);
  await run.tapDoes("paints");
  await run.tapCell(300, 60);
  await server.waitFor(/recibido {2}10 bytes \(\$300060200\)/);
  await run.waitForReadout(300, 60);
  // Commands reach the server in order: had the first tap painted, its spot would be there first.
  assert.deepEqual(run.spotsReceived(), ["recibido  10 bytes ($300060200)"]);
  assert.equal(await dragUp(250, 250), "pointerup", "in paint mode the plate keeps the drag");
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  // Once nothing can be painted, the plate no longer holds the page still.
  await page.locator("#stop").click();
  await page.locator("#connection").filter({ hasText: "server ended" }).waitFor();
  assert.equal(await dragUp(250, 250), "pointercancel", "a plate that cannot be painted keeps the drag");
});

test("a tap adds a probe or pins the line-out where that is chosen, and paints nothing", async () => {
  const run = await startRun({ screen: TOUCH_PHONE });
  const { page, server } = run;
  await run.tapDoes("probes");
  await run.tapCell(120, 340);
  await page.locator("#probe-list li").filter({ hasText: "column 120, row 340" }).waitFor();
  await run.tapDoes("pins");
  await run.tapCell(310, 75);
  assert.deepEqual(await page.evaluate(() => window.heatplatePage.lineOut.point), { column: 310, row: 75 });
  // Commands reach the server in order: a spot from either tap would be there before this one.
  await run.tapDoes("paints");
  await run.tapCell(300, 60);
  await server.waitFor(/recibido {2}10 bytes \(\$300060200\)/);
  assert.deepEqual(run.spotsReceived(), ["recibido  10 bytes ($300060200)"]);
  assert.equal(await page.locator("#probe-list li").count(), 1);
});
