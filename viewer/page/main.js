// The page: draws the newest frame at the browser's display rate, shows the run's
// figures and state, and sends the user's spots and stop to the viewer.

import { COLOUR_MAP } from "./colour-map.js";
import { FieldView, FRAME_HEADER_BYTES, SIDE } from "./field_view.js";
import { FRAME_CAP_LIMIT, FrameCap } from "./frame_cap.js";
import { Legend } from "./legend.js";
import { LineOut } from "./line_out.js";
import { PageLink } from "./page_link.js";
import { Probes } from "./probes.js";
import { Recorder } from "./recorder.js";
import { TimeControls } from "./time_controls.js";

const TEMPERATURE_MIN = -99;
const TEMPERATURE_MAX = 999;

const $ = (id) => document.getElementById(id);
const field = new FieldView($("field"), COLOUR_MAP);
const legend = new Legend($("legend"), COLOUR_MAP);
field.watchBox((side) => legend.fit(side));

const lineOut = new LineOut($("lineout-row"), $("lineout-column"), drawMarks);
const probes = new Probes($("probe-chart"), $("probe-list"), drawMarks);
let plotsOn = true;

// The probes' rings and the pinned line-out, on the canvas over the plate.
function drawMarks() {
  const overlay = $("field-marks");
  const context = overlay.getContext("2d");
  context.clearRect(0, 0, overlay.width, overlay.height);
  probes.drawMarkers(context);
  lineOut.drawMarker(context);
}

function showPlots(on) {
  plotsOn = on;
  $("plots-on").checked = on;
  $("plots-body").hidden = !on;
  if (on && field.bytes) {
    lineOut.show(field.bytes);
    probes.drawChart();
  }
}
$("plots-on").addEventListener("change", () => showPlots($("plots-on").checked));
$("unpin").addEventListener("click", () => lineOut.pin(null));

const recorder = new Recorder(COLOUR_MAP, (recording, message) => {
  $("record").textContent = recording ? "Stop recording" : "Record video";
  $("record").classList.toggle("on", recording);
  $("record-state").textContent = message;
});
if (!Recorder.supported()) {
  $("record").disabled = true;
  $("record-state").textContent = "This browser cannot record video.";
}
$("record").addEventListener("click", () => (recorder.recording ? recorder.stop() : recorder.start()));

// A view can be set from the address: ?plots=off, ?pin=COLUMN,ROW, ?probe=COLUMN,ROW (up to four),
// ?record=on (records from the start; the video is saved by Stop recording), ?fps=N (at most
// N frames a second to this tab).
function cellFrom(text) {
  const [column, row] = (text ?? "").split(",").map(Number);
  const valid = (n) => Number.isInteger(n) && n >= 0 && n < SIDE;
  return valid(column) && valid(row) ? { column, row } : null;
}
{
  const query = new URLSearchParams(location.search);
  if (query.get("plots") === "off") showPlots(false);
  const pin = cellFrom(query.get("pin"));
  if (pin) lineOut.pin(pin);
  for (const text of query.getAll("probe")) {
    const cell = cellFrom(text);
    if (cell) probes.toggle(cell);
  }
  if (query.get("record") === "on" && Recorder.supported()) recorder.start();
}

const numbers = new Intl.NumberFormat("en");
let pendingFrame = null; // the newest frame not drawn yet
let iteration = 0;
let serverState = "connecting";
let watchOnly = false; // the viewer says so: this page shows the run but may not steer it
let tokenRefused = false; // the viewer is up but no longer takes this page's token
let hovered = null;
let shownCount = 0;
let shownSince = performance.now();

function setConnection(state, detail) {
  const pill = $("connection");
  pill.className = `pill ${state}`;
  pill.textContent = {
    connecting: "waiting for the server",
    running: "running",
    stalled: "server stalled",
    stopping: "stopping…",
    ended: "server ended",
    offline: "viewer not reachable",
  }[state] ?? state;
  $("connection-detail").textContent = detail;
}

function showBanner(text, kind = "") {
  const banner = $("banner");
  banner.hidden = !text;
  banner.textContent = text;
  banner.className = `banner ${kind}`;
}

function showNotice(text, level = "info") {
  const notice = $("notice");
  notice.textContent = text;
  notice.className = `notice ${level}`;
}

function updateControls() {
  const steerable = serverState === "running" && !watchOnly;
  time.enable(steerable);
  // A stalled server may still read its commands (its receiver is apart from its loop): the
  // way to end it stays open, and the notice says whether "end" was sent.
  $("stop").disabled = !(steerable || (serverState === "stalled" && !watchOnly));
  $("temperature").disabled = !steerable;
  $("tap-paint").disabled = !steerable;
  holdPlateForTaps();
}

function colourText(byte) {
  return `rgb(${COLOUR_MAP[3 * byte]}, ${COLOUR_MAP[3 * byte + 1]}, ${COLOUR_MAP[3 * byte + 2]})`;
}

// The frame byte a temperature shows as: its whole part, modulo 256.
function byteOf(temperature) {
  return ((Math.trunc(temperature) % 256) + 256) % 256;
}

function updateReadout() {
  const value = hovered ? field.valueAt(hovered) : null;
  const marker = $("legend-marker");
  marker.hidden = value === null;
  $("readout-swatch").hidden = value === null;
  if (!hovered) {
    $("readout").textContent = "Point at the plate to read a cell.";
    return;
  }
  if (value === null) {
    $("readout").textContent = `column ${hovered.column}, row ${hovered.row}: no frame yet`;
    return;
  }
  // The frame carries ⌊T⌋ mod 256, not T: a cell painted at -50° reads 206, one at 999° reads 231.
  $("readout").textContent = `column ${hovered.column}, row ${hovered.row}: frame value ${value} = ⌊T⌋ mod 256`;
  $("readout-swatch").style.background = colourText(value);
  marker.style.top = `${legend.offset(value)}px`;
}

function updateTemperatureSwatch() {
  const temperature = Number($("temperature").value);
  const valid = $("temperature").value.trim() !== "" && Number.isInteger(temperature);
  $("temperature-swatch").style.background = valid ? colourText(byteOf(temperature)) : "transparent";
}
$("temperature").addEventListener("input", updateTemperatureSwatch);
updateTemperatureSwatch();

const link = new PageLink({
  pace(speed, state, received) {
    time.paceSet(speed, state, received);
    // Held: the server waits in its send; the next frame shown measures its rate again.
    if (state === "paused" && serverState === "running") $("server-rate").textContent = "0";
  },
  open() {
    pendingFrame = null;
    if (frameCap.value !== "off") frameCap.sendCap();
    link.send("ready");
  },
  closed() {
    const after = serverState === "ended" ? "The server has ended, and the viewer has stopped too. " : "";
    const offline = () =>
      showBanner(
        tokenRefused
          ? "The viewer no longer takes this page's token (it was started again, with new ones): open the address it printed."
          : `${after}The viewer is not reachable; trying again every second…`,
        "info",
      );
    setConnection("offline", "");
    offline();
    serverState = "offline";
    updateControls();
    showNoRates();
    // A viewer that refuses this page's token looks the same to a WebSocket as one that is gone.
    fetch("/", { method: "HEAD", cache: "no-store" })
      .then((answer) => {
        tokenRefused = answer.status === 403;
        if (serverState === "offline") offline();
      })
      .catch(() => {
        tokenRefused = false;
      });
  },
  frame(buffer) {
    pendingFrame = buffer;
  },
  role(name) {
    watchOnly = name === "watch";
    $("role").hidden = !watchOnly;
    for (const part of document.querySelectorAll(".steer-only")) part.hidden = watchOnly;
    if (watchOnly && tapMode === "paint") setTapMode("read");
    updateControls();
  },
  state(name, detail) {
    serverState = name;
    setConnection(name, detail);
    updateControls();
    if (name === "ended") {
      showBanner(`${detail} The last frame stays on show.`);
      $("connection-detail").textContent = "";
      $("server-rate").textContent = "–";
    } else if (name === "stalled") {
      const sentence = detail.charAt(0).toUpperCase() + detail.slice(1);
      showBanner(`${sentence}. The last frame stays on show until it sends again.`, "info");
      $("connection-detail").textContent = "";
      $("server-rate").textContent = "–";
    } else if (name === "connecting") {
      showBanner("Waiting for the server to accept the viewer…", "info");
    } else {
      showBanner("");
    }
  },
  notice(level, text) {
    showNotice(text, level);
  },
});

// Set before any connection opens: the first one is sent it along with its first "ready".
const frameCap = new FrameCap($("frame-cap"), $("frame-cap-state"), (text) => link.send(text));
{
  const fps = new URLSearchParams(location.search).get("fps");
  if (fps !== null && !frameCap.set(fps)) {
    showNotice(`?fps=${fps} is not a frame cap: give a whole number from 1 to ${FRAME_CAP_LIMIT}, or off.`, "error");
  }
}

const time = new TimeControls(
  { run: $("run"), pause: $("pause"), step: $("step"), speed: $("speed"), position: $("time-position") },
  (words) => link.send(words),
);

// No frames, no rate: a figure left standing would say the run still goes at that speed.
function showNoRates() {
  $("server-rate").textContent = "–";
  $("shown-rate").textContent = "–";
}

function drawPending(now) {
  if (pendingFrame) {
    const header = new DataView(pendingFrame, 0, FRAME_HEADER_BYTES);
    iteration = header.getFloat64(0, true);
    const serverRate = header.getFloat64(8, true);
    time.frameShown(iteration, header.getFloat64(16, true));
    const bytes = new Uint8Array(pendingFrame, FRAME_HEADER_BYTES, SIDE * SIDE);
    field.draw(bytes);
    probes.record(iteration, bytes, plotsOn);
    if (plotsOn) lineOut.show(bytes);
    recorder.frame($("field"), iteration, time.paceText);
    pendingFrame = null;
    shownCount++;
    $("iteration").textContent = numbers.format(iteration);
    // The viewer reports 0 until it has measured half a second of frames. A frame drawn
    // after the server ended or stalled, or the viewer went, is no measure of the rate now.
    if (serverState === "running" || serverState === "stopping") {
      $("server-rate").textContent = serverRate > 0 ? numbers.format(Math.round(serverRate)) : "–";
    }
    updateReadout();
    // Asked for only now that this one is on screen: latest frame wins, nothing queues.
    link.send("ready");
  }
  if (now - shownSince >= 1000) {
    const rate = numbers.format(Math.round((shownCount * 1000) / (now - shownSince)));
    $("shown-rate").textContent = serverState === "offline" ? "–" : rate;
    shownCount = 0;
    shownSince = now;
  }
  requestAnimationFrame(drawPending);
}
requestAnimationFrame(drawPending);

// A mouse reads the cell it hovers over and paints where it clicks. A touch or a pen reads
// where it taps, and paints, adds or removes a probe, or pins the line-out only when that is
// chosen; only then does the plate keep the page from scrolling under a finger: on a phone
// the page still scrolls.
let tapMode = "read";
// The last press lifted off the plate: its pointer type and the cell it left, for the click
// that follows (a click's own position is rounded to whole pixels, wider than a cell shown small).
let released = null;
function setTapMode(mode) {
  tapMode = mode;
  document.querySelector(`input[name="tap"][value="${mode}"]`).checked = true;
  holdPlateForTaps();
}
// The plate keeps a finger's drag for itself only while a tap there can change something:
// painting chosen but not possible now (the server stalled or ended) leaves the page to scroll.
function holdPlateForTaps() {
  const changes = tapMode !== "read" && !(tapMode === "paint" && $("tap-paint").disabled);
  $("field").parentElement.classList.toggle("tap-changes", changes);
}
for (const choice of document.querySelectorAll('input[name="tap"]')) {
  choice.addEventListener("change", () => setTapMode(choice.value));
}
function offerTapModes() {
  $("tap-choice").hidden = false;
}
if (navigator.maxTouchPoints > 0) offerTapModes();

function readAt(event) {
  hovered = field.cellAt(event);
  updateReadout();
  if (plotsOn) lineOut.hover(hovered);
}
$("field").addEventListener("pointermove", readAt);
$("field").addEventListener("pointerdown", (event) => {
  if (event.pointerType !== "mouse") offerTapModes();
  readAt(event);
});
$("field").addEventListener("pointerup", (event) => {
  released = { type: event.pointerType, cell: field.cellAt(event) };
});
document.addEventListener("keydown", (event) => {
  if ((event.key === "p" || event.key === "P") && hovered && event.target === document.body) lineOut.pin(hovered);
});
// A finger or a pen lifted leaves its reading on show.
$("field").addEventListener("pointerleave", (event) => {
  if (event.pointerType !== "mouse") return;
  hovered = null;
  updateReadout();
});

$("field").addEventListener("click", (event) => {
  const { type, cell } = released ?? { type: "mouse", cell: field.cellAt(event) };
  released = null;
  if (!cell) return;
  // Modifier-clicks look, a plain click paints; a tap does what is chosen for it.
  const action = event.shiftKey ? "probe" : event.altKey ? "pin" : type === "mouse" ? "paint" : tapMode;
  if (action === "read") return; // the tap has read the cell
  if (action === "probe") {
    if (!probes.toggle(cell)) showNotice("Four probes are in use: remove one first.", "error");
    return;
  }
  if (action === "pin") {
    lineOut.pin(cell);
    return;
  }
  if (watchOnly) {
    showNotice("This page only watches the run: it cannot paint.", "error");
    return;
  }
  if (serverState !== "running") {
    showNotice("The server is not running; nothing was painted.", "error");
    return;
  }
  const text = $("temperature").value.trim();
  const temperature = Number(text);
  if (text === "" || !Number.isInteger(temperature) || temperature < TEMPERATURE_MIN || temperature > TEMPERATURE_MAX) {
    showNotice(`The temperature must be a whole number from ${TEMPERATURE_MIN} to ${TEMPERATURE_MAX}.`, "error");
    return;
  }
  if (!link.send(`spot ${cell.column} ${cell.row} ${temperature}`)) showNotice("Not connected to the viewer.", "error");
});

$("stop").addEventListener("click", () => {
  if (!link.send("end")) showNotice("Not connected to the viewer.", "error");
});

$("save").addEventListener("click", () => {
  if (!field.bytes) {
    showNotice("There is no frame to save yet.", "error");
    return;
  }
  field.savePng(`heatplate-${iteration}.png`);
});

// For scripts and tests that look at what the page shows.
window.heatplatePage = { field, lineOut, probes, time, recorder, frameCap };
