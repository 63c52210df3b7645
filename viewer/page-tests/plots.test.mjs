// The plots and the video: a pinned line-out holds the frame's row and column, a probe's
// history the frames' values, and a recording downloads as a WebM video. The README's
// picture of the page is taken here.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";

import { artifacts, startRun } from "./harness.mjs";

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
  const run = await startRun();
  const { page, server } = run;
  await run.pause();
  const pin = await run.cellPoint(253, 244);
  await page.keyboard.down("Alt");
  await page.mouse.click(pin.x, pin.y);
  await page.keyboard.up("Alt");
  // Near the top edge, where the plate differs from its mirror image across the diagonal: the
  // transposed cell (column 3, row 250, near the left edge) holds other values, and a probe
  // that read it would chart them.
  const probe = await run.cellPoint(250, 3);
  await page.keyboard.down("Shift");
  await page.mouse.click(probe.x, probe.y);
  await page.keyboard.up("Shift");
  await page.locator("#probe-list li").filter({ hasText: "column 250, row 3" }).waitFor();
  assert.doesNotMatch(server.output(), /\$253244|\$250003/, "a modifier-click painted a spot");

  const before = await run.shownIteration();
  await page.locator("#step").click();
  await run.waitForShown(before + 1);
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
    [run.colourMap, wrongColours.toString()],
  );
  assert.deepEqual(wrong, { point: { column: 253, row: 244 }, row: 0, column: 0 });

  // At a slow pace the probe sees every iteration; the canvas says what each frame held there.
  await page.evaluate(() => window.heatplateTest.watch([[250, 3], [3, 250]]));
  const start = await run.shownIteration();
  await page.locator("#speed").selectOption("30");
  await page.locator("#run").click();
  await run.waitForShown(start + 15);
  await page.locator("#pause").click();
  await page.locator("#time-position").filter({ hasText: "Paused" }).waitFor();
  const { seen, history } = await page.evaluate(() => {
    const { iterations, values } = window.heatplatePage.probes.probes[0].history();
    return { seen: window.heatplateTest.shown, history: { iterations: Array.from(iterations), values: Array.from(values) } };
  });
  const tail = history.iterations.slice(-seen.length);
  assert.deepEqual(tail, seen.map(({ number }) => number), "the history has each shown iteration, in order");
  assert.deepEqual(tail, Array.from({ length: seen.length }, (_, i) => start + 1 + i));
  const values = history.values.slice(-seen.length);
  assert.deepEqual(seen.map(({ colours: [colour] }) => colour), values.map((value) => run.colourOf(value).slice(0, 3)));
  assert.ok(
    seen.every(({ colours: [cell, transposed] }) => cell.join() !== transposed.join()),
    "the transposed cell shows the same colour as the probe's: a swap of column and row would pass unseen",
  );

  // The picture in the README: wide enough for the plots beside the field.
  await page.setViewportSize({ width: 1500, height: 760 });
  await page.screenshot({ path: path.join(artifacts, "page-plots.png") });
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.locator("#speed").selectOption("full");
  await page.locator("#run").click();
  await page.locator("#time-position").filter({ hasText: "Running at full speed" }).waitFor();
});

test("a recording downloads as a WebM video with frames in it", async () => {
  const run = await startRun();
  const { page } = run;
  await page.locator("#record").click();
  await page.locator("#record").filter({ hasText: "Stop recording" }).waitFor();
  await page.waitForFunction(() => window.heatplatePage.recorder.frames >= 30);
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

test("the page says how many probes there may be and how far back their history goes, and refuses one more", async () => {
  const run = await startRun({ query: "?probe=10,10&probe=20,20&probe=30,30&probe=40,40" });
  const { page } = run;
  const hint = page.locator("#probe-list + .hint");
  assert.match(await hint.textContent(), /to add a probe \(up to four\) or remove the one there\. The history keeps the last 4,096 frames shown\.$/);
  const probes = page.locator("#probe-list li");
  assert.equal(await probes.count(), 4);
  const shiftClick = async (column, row) => {
    const { x, y } = await run.cellPoint(column, row);
    await page.keyboard.down("Shift");
    await page.mouse.click(x, y);
    await page.keyboard.up("Shift");
  };
  await shiftClick(50, 50);
  await page.locator("#notice.error").filter({ hasText: "Four probes are in use: remove one first." }).waitFor();
  assert.equal(await probes.count(), 4, "a fifth probe was added");
  // One taken away makes room for another.
  await shiftClick(10, 10);
  await probes.filter({ hasText: "column 10, row 10" }).waitFor({ state: "detached" });
  await shiftClick(50, 50);
  await probes.filter({ hasText: "column 50, row 50" }).waitFor();
  assert.equal(await probes.count(), 4);
});
