// The colours and a replay in the page, in headless Chromium against the real viewer: the colour
// range, the colour maps and the isotherms drawn on a known frame as the viewer's own PNG
// snapshot draws it (pixel for pixel), and a recording replayed: the slider, the steps and
// the pace through its frames, and a probe's history read from it.
//
// Run by CTest as the other files of page tests are (see harness.mjs).

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { artifacts, newPage, startServer, startViewer, STEP_LIMIT_MS } from "./harness.mjs";

const SIDE = 500;

// The frames of the test recording, each with a property of its own:
//   1: a smooth field that takes every value from 0 to 255 along curved isotherms;
//   2: the same at half the height, 0 to 127 (a fit range follows it);
//   3: a ramp, the value half the column (0 to 249), so an isotherm at L runs down column 2L.
function frameOf(k) {
  const bytes = new Uint8Array(SIDE * SIDE);
  for (let row = 0; row < SIDE; row++) {
    for (let column = 0; column < SIDE; column++) {
      const wave = 127.5 + 127.5 * Math.sin(column / 37 + row / 91) * Math.cos(row / 53 - column / 211);
      const value = k === 1 ? Math.round(wave) : k === 2 ? Math.floor(Math.round(wave) / 2) : Math.floor(column / 2);
      bytes[row * SIDE + column] = k <= 3 ? value : (value + 7 * k) % 256;
    }
  }
  return bytes;
}

// A recording as --record writes one: a .npy of (frames, 500, 500) uint8, its header 128 bytes.
function writeRecording(file, frames) {
  let dictionary = `{'descr': '|u1', 'fortran_order': False, 'shape': (${frames.length}, ${SIDE}, ${SIDE}), }`;
  dictionary = dictionary.padEnd(128 - 10 - 1, " ") + "\n";
  const header = Buffer.concat([Buffer.from([0x93]), Buffer.from("NUMPY"), Buffer.from([1, 0, dictionary.length, 0]), Buffer.from(dictionary, "latin1")]);
  writeFileSync(file, Buffer.concat([header, ...frames.map((frame) => Buffer.from(frame))]));
}

// The page and the viewer of the test under way; the harness ends both after each test.
let page;
let viewer;
let folder;
let recording;
const FRAMES = 40;

before(() => {
  folder = mkdtempSync(path.join(os.tmpdir(), "heatplate-colours-and-replay-"));
  recording = path.join(folder, "run.npy");
  writeRecording(recording, Array.from({ length: FRAMES }, (_, i) => frameOf(i + 1)));
});

after(() => {
  rmSync(folder, { recursive: true, force: true });
});

// The viewer replaying a recording (the test's own by default) and a page open on it at
// `query`, showing frame 1.
async function replay(query = "", screen = { width: 1500, height: 900 }, file = recording) {
  viewer = startViewer(["--replay", file, "--http", "127.0.0.1:0"]);
  const [, address] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/);
  page = await newPage({ viewport: screen });
  await page.goto(address + query);
  await page.locator("#connection").filter({ hasText: "recording" }).waitFor();
  await waitForShown(1);
  return address;
}

async function shownFrame() {
  return page.evaluate(() => Number(document.getElementById("iteration").textContent.replaceAll(",", "")));
}

async function waitForShown(frame) {
  await page.waitForFunction((want) => Number(document.getElementById("iteration").textContent.replaceAll(",", "")) === want, frame, {
    timeout: STEP_LIMIT_MS,
  });
  // The frame number is set as the frame is drawn; a changed view is drawn at the next redraw.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// How many cells the canvas shows otherwise than `expected(cell)` gives ([red, green, blue]), and a few of them.
async function wrongCells(expectedSource) {
  return page.evaluate((source) => {
    const expected = new Function(`return ${source}`)();
    const pixels = document.getElementById("field").getContext("2d").getImageData(0, 0, 500, 500).data;
    let wrong = 0;
    const examples = [];
    for (let cell = 0; cell < 500 * 500; cell++) {
      const want = expected(cell);
      if (want[0] !== pixels[4 * cell] || want[1] !== pixels[4 * cell + 1] || want[2] !== pixels[4 * cell + 2]) {
        if (examples.length < 4) examples.push(`(${Math.floor(cell / 500)}, ${cell % 500}) ${pixels.slice(4 * cell, 4 * cell + 3)} not ${want}`);
        wrong++;
      }
    }
    return { wrong, examples };
  }, expectedSource);
}

// The canvas against a PNG's pixels, decoded by the browser: how many cells differ.
async function differencesFromPng(file) {
  const base64 = readFileSync(file).toString("base64");
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const picture = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(500, 500);
    const context = canvas.getContext("2d");
    context.drawImage(picture, 0, 0);
    const png = context.getImageData(0, 0, 500, 500).data;
    const shown = document.getElementById("field").getContext("2d").getImageData(0, 0, 500, 500).data;
    let differ = 0;
    for (let at = 0; at < png.length; at += 4) {
      if (png[at] !== shown[at] || png[at + 1] !== shown[at + 1] || png[at + 2] !== shown[at + 2]) differ++;
    }
    return { differ, size: [picture.width, picture.height] };
  }, base64);
}

test("each colour range, map and set of isotherms draws a frame as the viewer's PNG snapshot does", async () => {
  const cases = [
    { query: "", options: [] },
    { query: "?map=viridis&range=fit&isotherms=every%2032", options: ["--map", "viridis", "--range", "fit", "--isotherms", "every 32"] },
    { query: "?map=coolwarm&range=40,200&isotherms=50,128,222", options: ["--map", "coolwarm", "--range", "40,200", "--isotherms", "50,128,222"] },
    { query: "?map=grey&range=0,100&isotherms=every%201", options: ["--map", "grey", "--range", "0,100", "--isotherms", "every 1"] },
    // Leading zeros, read alike by both.
    { query: "?map=grey&range=010,0100&isotherms=020,%20050", options: ["--map", "grey", "--range", "010,0100", "--isotherms", "020, 050"] },
  ];
  const address = await replay();
  for (const [i, { query, options }] of cases.entries()) {
    await page.goto(address + query);
    await waitForShown(1);
    const file = path.join(folder, `snapshot-${i}.png`);
    const snapshot = startViewer(["--replay", recording, "--snapshot", file, ...options]);
    assert.equal(await snapshot.exitCode(), 0, snapshot.output());
    assert.deepEqual(await differencesFromPng(file), { differ: 0, size: [500, 500] }, `the page at ${query || "/"} and the snapshot with ${options.join(" ")}`);
  }
  // The page's own PNG is what it shows.
  const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#save").click()]);
  const saved = path.join(folder, "saved.png");
  await download.saveAs(saved);
  assert.deepEqual(await differencesFromPng(saved), { differ: 0, size: [500, 500] });
});

// The same table as the command line's (viewer/tests/number_text_test.cpp): the page's one
// reading of a number, from the module it is served, and the address read through it.
test("a number in the address or a box is read as the command line reads it: decimal digits within bounds", async () => {
  const BILLION = 1e9;
  const cases = [
    ["0", 0, 255, 0], ["255", 0, 255, 255], ["0100", 0, 255, 100], ["000", 0, 255, 0],
    ["0000000000000000000000000000001", 0, 255, 1], ["1000000000", 1, BILLION, BILLION],
    ["256", 0, 255, null], ["0", 1, BILLION, null], ["1000000001", 1, BILLION, null],
    ["18446744073709551617", 1, BILLION, null], ["99999999999999999999999999", 1, BILLION, null],
    ["-0", 0, 255, null], ["+1", 0, 255, null], ["-1", 0, 255, null],
    ["-5", -99, 999, -5], ["+5", -99, 999, 5], ["-099", -99, 999, -99], ["-0", -99, 999, 0],
    ["-100", -99, 999, null], ["1000", -99, 999, null], ["--5", -99, 999, null], ["+-5", -99, 999, null],
    ["-", -99, 999, null], ["+", -99, 999, null],
    ["1e1", 0, 255, null], ["0x10", 0, 255, null], ["1.0", 0, 255, null], ["1.", 0, 255, null],
    ["Infinity", 0, 255, null], ["NaN", 0, 255, null], ["1_000", 0, 255, null], ["", 0, 255, null],
    [" 1", 0, 255, null], ["1 ", 0, 255, null], ["\t1", 0, 255, null], ["1a", 0, 255, null], ["1,", 0, 255, null],
    ["\u0663", 0, 255, null], // an Arabic-Indic three
  ];
  const address = await replay("?fps=0x10");
  const read = await page.evaluate(async (cases) => {
    const { wholeNumber } = await import("/numbers.js");
    return cases.map(([text, low, high]) => wholeNumber(text, low, high));
  }, cases);
  assert.deepEqual(
    cases.map(([text, low, high], i) => `"${text}" in ${low}..${high}: ${read[i]}`),
    cases.map(([text, low, high, want]) => `"${text}" in ${low}..${high}: ${want}`),
  );
  // The address through it: neither an exponent nor hexadecimal is a number there.
  await page.locator("#notice.error").filter({ hasText: "?fps=0x10 is not a frame cap" }).waitFor();
  assert.equal(await page.locator("#frame-cap").inputValue(), "off");
  await page.goto(`${address}?range=0,1e2`);
  await page.locator("#notice.error").filter({ hasText: "?range= is full, fit or LOW,HIGH" }).waitFor();
  assert.equal(await page.locator("#legend-caption").textContent(), "0 to 255");
  await page.goto(`${address}?range=0,0100&fps=010&probe=0100,050`);
  await waitForShown(1);
  assert.equal(await page.locator("#legend-caption").textContent(), "0 to 100");
  assert.equal(await page.locator("#frame-cap").inputValue(), "10");
  assert.deepEqual(await page.evaluate(() => window.heatplatePage.probes.probes.map((probe) => probe.cell)), [{ column: 100, row: 50 }]);
});

test("a chosen range spreads its values over the map and shows values beyond it in the end colours", async () => {
  await replay("?map=grey&range=0,100");
  // The grey map's index is its grey; 0 to 100 over 0 to 255, rounded half up, and 255 beyond.
  const greyOf = (value) => (value >= 100 ? 255 : Math.floor((2 * 255 * value + 100) / 200));
  const frame = Array.from(frameOf(1));
  const result = await wrongCells(`(cell) => { const v = ${JSON.stringify(frame)}[cell]; const g = (${greyOf.toString()})(v); return [g, g, g]; }`);
  assert.deepEqual(result, { wrong: 0, examples: [] });
  assert.match(await page.locator("#legend-caption").textContent(), /^0 to 100$/);
  // The hover swatch follows the range: a cell of value 50 shows mid-grey.
  const cell = frame.findIndex((value) => value === 50);
  const box = await page.locator("#field").boundingBox();
  await page.mouse.move(box.x + (cell % SIDE) + 0.5, box.y + Math.floor(cell / SIDE) + 0.5);
  await page.locator("#readout").filter({ hasText: "frame value 50" }).waitFor();
  assert.equal(await page.locator("#readout-swatch").evaluate((swatch) => swatch.style.background), "rgb(128, 128, 128)");
});

test("a fit range follows each frame's lowest and highest value until it is held", async () => {
  await replay("?map=grey&range=fit");
  assert.equal(await page.locator("#legend-caption").textContent(), "fit: 0 to 255");
  await page.locator("#step").click();
  await waitForShown(2);
  assert.equal(await page.locator("#legend-caption").textContent(), "fit: 0 to 127");
  // Frame 2's 127 is the top of the map: white.
  const frame = Array.from(frameOf(2));
  const top = frame.indexOf(127);
  assert.deepEqual(await page.evaluate((cell) => Array.from(document.getElementById("field").getContext("2d").getImageData(cell % 500, Math.floor(cell / 500), 1, 1).data), top), [255, 255, 255, 255]);
  await page.locator("#range-hold").check();
  await page.locator("#step").click();
  await waitForShown(3);
  assert.equal(await page.locator("#legend-caption").textContent(), "fit, held: 0 to 127");
  await page.locator("#range-hold").uncheck();
  await page.waitForFunction(() => document.getElementById("legend-caption").textContent === "fit: 0 to 249");
});

test("isotherms run between the right cells of a known field, and the legend shows their levels", async () => {
  await replay("?map=grey&isotherms=100,150");
  await page.evaluate(() => {
    const slider = document.getElementById("time-slider");
    slider.value = "3";
    slider.dispatchEvent(new Event("input"));
  });
  await waitForShown(3);
  // Frame 3 is half the column: the lines are columns 200 and 300, white over the dark grey
  // of 100 and black over the light grey of 150.
  const expected = (cell) => {
    const column = cell % 500;
    const value = Math.floor(column / 2);
    return column === 200 ? [255, 255, 255] : column === 300 ? [0, 0, 0] : [value, value, value];
  };
  const result = await wrongCells(expected.toString());
  assert.deepEqual(result, { wrong: 0, examples: [] });
  assert.match(await page.locator("#legend-caption").textContent(), /isotherms 100, 150/);
});

test("a recording is replayed: the slider goes to a frame, steps and the pace go on from it, and a probe's history is the recording's", async () => {
  await replay("?probe=37,300&range=fit&isotherms=every%2025");
  // A recording: no server to paint on or stop.
  assert.match(await page.locator("#connection-detail").textContent(), /run\.npy: 40 frames recorded; no server, no steering/);
  for (const id of ["stop", "temperature", "server-rate"]) assert.ok(!(await page.locator(`#${id}`).isVisible()), `#${id} is shown`);
  assert.ok(await page.locator("#time-slider").isVisible());
  assert.match(await page.locator("#time-position").textContent(), /^Paused at 30 frames\/s · frame 1 of 40$/);

  // The slider to frame 17: frame 17's bytes on the plate.
  await page.evaluate(() => {
    const slider = document.getElementById("time-slider");
    slider.value = "17";
    slider.dispatchEvent(new Event("input"));
  });
  await waitForShown(17);
  const shownBytes = async () => page.evaluate(() => Array.from(window.heatplatePage.field.bytes));
  assert.deepEqual(await shownBytes(), Array.from(frameOf(17)));
  await page.locator("#step").click();
  await waitForShown(18);
  assert.deepEqual(await shownBytes(), Array.from(frameOf(18)));

  // Played at 30 frames a second: every frame in turn to the end, where it pauses.
  const seen = [];
  await page.exposeFunction("frameSeen", (frame) => seen.push(frame));
  await page.evaluate(() => {
    const iteration = document.getElementById("iteration");
    new MutationObserver(() => window.frameSeen(Number(iteration.textContent))).observe(iteration, { childList: true, characterData: true, subtree: true });
  });
  await page.locator("#run").click();
  await page.locator("#time-position").filter({ hasText: "Paused at 30 frames/s · frame 40 of 40 (the end" }).waitFor();
  assert.deepEqual(seen, Array.from({ length: 22 }, (_, i) => 19 + i));

  // The probe's history: the recording's value there in every frame.
  const history = await page.evaluate(() => Array.from(window.heatplatePage.probes.probes[0].whole ?? []));
  assert.deepEqual(history, Array.from({ length: FRAMES }, (_, i) => frameOf(i + 1)[300 * SIDE + 37]));

  // Run at the end plays it again from its first frame.
  seen.length = 0;
  await page.locator("#speed").selectOption("10");
  await page.locator("#run").click();
  await page.waitForFunction(
    () => {
      const frame = Number(document.getElementById("iteration").textContent);
      return frame >= 3 && frame < 40;
    },
    null,
    { timeout: STEP_LIMIT_MS },
  );
  await page.locator("#pause").click();
  assert.deepEqual(seen.slice(0, 3), [1, 2, 3]);

  // A click paints nothing.
  const box = await page.locator("#field").boundingBox();
  await page.mouse.click(box.x + 250, box.y + 250);
  await page.locator("#notice.error").filter({ hasText: "This is a recording" }).waitFor();
});

// The README's pictures of the colours and of a replay: a real run, recorded with --record and
// replayed, with a spot painted in it.
test("a run recorded by the viewer replays with its colours, isotherms and a probe's history", async () => {
  const { server, port } = await startServer();
  const real = path.join(folder, "real.npy");
  const recorder = startViewer(["--port", String(port), "--spot", "300,180,250", "--record", real, "--frames", "80", "--every", "15", "--end"]);
  assert.equal(await recorder.exitCode(60000), 0, recorder.output());
  assert.equal(await server.exitCode(), 0);

  await replay("?range=fit&isotherms=every%205&probe=300,180&probe=120,420&pin=300,180", { width: 1500, height: 900 }, real);
  await page.evaluate(() => {
    const slider = document.getElementById("time-slider");
    slider.value = "60";
    slider.dispatchEvent(new Event("input"));
  });
  await waitForShown(60);
  await page.waitForFunction(() => window.heatplatePage.probes.probes.every((probe) => probe.whole !== null));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.screenshot({ path: path.join(artifacts, "page-replay.png") });

  await page.goto(page.url().replace(/\?.*/, "?map=coolwarm&range=40,100&isotherms=50,60,70,80,90"));
  await waitForShown(60);
  await page.screenshot({ path: path.join(artifacts, "page-colours.png") });
});

// Printed, not judged: the frames a page shows a second depend on the machine. The goal is the
// display's rate (60 a second in headless Chromium) with isotherms, a fit range and the plots on.
test("the page's shown frames a second, live, with isotherms, a fit range, a pinned line-out and four probes", async () => {
  const { server, port } = await startServer();
  viewer = startViewer(["--port", String(port), "--http", "127.0.0.1:0"]);
  const [, address] = await viewer.waitFor(/Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/);
  page = await newPage({ viewport: { width: 1500, height: 900 } });
  await page.goto(`${address}?isotherms=every+10&range=fit&pin=250,240&probe=100,100&probe=200,200&probe=300,300&probe=400,400`);
  await page.locator("#connection").filter({ hasText: "running" }).waitFor();
  // A frame shown first, with a generous deadline: the count below is printed, not judged.
  await page.waitForFunction(() => window.heatplateTest.iteration() > 0, null, { timeout: STEP_LIMIT_MS });
  const shown = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const iteration = document.getElementById("iteration");
        let count = 0;
        const observer = new MutationObserver(() => count++);
        observer.observe(iteration, { childList: true, characterData: true, subtree: true });
        const began = performance.now();
        setTimeout(() => {
          observer.disconnect();
          resolve((count * 1000) / (performance.now() - began));
        }, 3000);
      }),
  );
  console.log(`shown frames a second with isotherms every 10, a fit range, a pin and four probes: ${shown.toFixed(1)}`);
  viewer.child.kill("SIGINT");
  assert.equal(await viewer.exitCode(), 0, viewer.output());
  assert.equal(await server.exitCode(), 0);
});
