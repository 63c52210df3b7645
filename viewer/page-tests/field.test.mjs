// The field: the first frame drawn cell for cell, a click that paints, the read-out of a
// cell, the view saved as a PNG.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";

import { artifacts, modelFrame, startRun } from "./harness.mjs";

test("the first frame is drawn cell for cell in the colour map, and later frames follow", async () => {
  const run = await startRun({
    serverLater: true,
    async onPageOpen(run) {
      await run.page.locator("#connection").filter({ hasText: "waiting for the server" }).waitFor();
    },
  });
  const { page } = run;
  await page.waitForFunction(() => window.heatplateTest.firstFramePixels && window.heatplateTest.shown.length >= 3);
  // Compared in the page: a million numbers are slow to hand over, the frame's bytes are not.
  const { wrong, examples } = await page.evaluate(
    ([colourMap, frame]) => {
      const bytes = Uint8Array.from(atob(frame), (c) => c.charCodeAt(0));
      const pixels = window.heatplateTest.firstFramePixels;
      let wrong = 0;
      const examples = [];
      for (let cell = 0; cell < 500 * 500; cell++) {
        for (let channel = 0; channel < 3; channel++) {
          if (pixels[4 * cell + channel] !== colourMap[3 * bytes[cell] + channel]) {
            if (examples.length < 5) examples.push(`(${Math.floor(cell / 500)}, ${cell % 500})`);
            wrong++;
            break;
          }
        }
      }
      return { wrong, examples };
    },
    [run.colourMap, modelFrame(1).toString("base64")],
  );
  assert.equal(wrong, 0, `cells in the wrong colour, e.g. ${examples.join(" ")}`);
  const shown = await run.shownSince();
  assert.equal(shown[0], 1, "the page, waiting from the start, is sent frame 1 first");
  assert.ok(shown.every((number, i) => i === 0 || number > shown[i - 1]), `iterations shown: ${shown.slice(0, 10)}`);
  assert.equal(await page.locator("#connection").textContent(), "running");
});

test("a click paints a spot there, and hovering reads the cell", async () => {
  const run = await startRun();
  const { page, server } = run;
  const inside = await run.cellPoint(250, 240);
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
  const nearEdge = await run.cellPoint(2, 300);
  await page.mouse.click(nearEdge.x, nearEdge.y);
  await server.waitFor(/recibido {2}10 bytes \(\$002300200\)/);
  await run.waitForColour(295, 0, 200);
  await run.waitForColour(305, 0, 200);
  await run.waitForColour(294, 0, 100);
  await run.waitForColour(306, 0, 100);

  const edge = await run.cellPoint(0, 300);
  await page.mouse.move(edge.x, edge.y);
  await page.locator("#readout").filter({ hasText: "column 0, row 300: frame value 200 (T truncated toward 0, modulo 256)" }).waitFor();
  // The picture of the page kept in the build folder, once the rates have been measured.
  await page.waitForFunction(() => document.getElementById("shown-rate").textContent !== "–");
  await page.screenshot({ path: path.join(artifacts, "page.png") });
});

test("the view saves as a 500 x 500 PNG", async () => {
  const run = await startRun();
  const { page } = run;
  await run.waitForShownAbove(0);
  const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#save").click()]);
  assert.match(download.suggestedFilename(), /^heatplate-\d+\.png$/);
  const file = path.join(artifacts, "page-saved-view.png");
  await download.saveAs(file);
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(1, 4)], [0x50, 0x4e, 0x47]); // "PNG"
  assert.equal(bytes.readUInt32BE(16), 500);
  assert.equal(bytes.readUInt32BE(20), 500);
});
