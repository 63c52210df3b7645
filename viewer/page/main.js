// The page: the modules that draw the plate and its plots and steer the run, wired to the
// link to the viewer. The newest frame is drawn at the browser's display rate, and the next
// asked for only then: latest frame wins, nothing queues.

import { viewFromAddress } from "./address.js";
import { ColourView } from "./colour_view.js";
import { FieldView } from "./field_view.js";
import { FrameCap } from "./frame_cap.js";
import { FrameRates } from "./frame_rates.js";
import { Legend } from "./legend.js";
import { Notice } from "./notice.js";
import { FRAME_CAP_LIMIT } from "./page-protocol.js";
import { PageLink } from "./page_link.js";
import { PlatePointer } from "./plate_pointer.js";
import { Plots } from "./plots.js";
import { PROBES_FULL } from "./probes.js";
import { Readout } from "./readout.js";
import { Recorder } from "./recorder.js";
import { RunStatus } from "./run_status.js";
import { Steering } from "./steering.js";
import { TimeControls } from "./time_controls.js";
import { ViewControls } from "./view_controls.js";

const $ = (id) => document.getElementById(id);

let serverState = "connecting"; // the viewer's word, or "offline" while the viewer is not reachable
let watchOnly = false; // the viewer says so: this page shows the run but may not steer it
let recordingFrames = null; // a recording is replayed, of this many frames: no server to steer
let pendingFrame = null; // the newest frame not drawn yet
let shownIteration = 0;
let viewChanged = false; // the colours changed: the frame on show is drawn again

const link = new PageLink({ open, closed, tokenChecked, frame, role, recording, state, notice, pace, history });
const view = new ColourView();
const field = new FieldView($("field"), $("field-marks"), view);
const legend = new Legend($("legend"), $("legend-marker"), $("legend-caption"), view);
field.watchBox((side) => legend.fit(side));
const readout = new Readout($("readout"), $("readout-swatch"), view);
const plots = new Plots(
  {
    toggle: $("plots-on"),
    body: $("plots-body"),
    unpin: $("unpin"),
    rowChart: $("lineout-row"),
    columnChart: $("lineout-column"),
    probeChart: $("probe-chart"),
    probeList: $("probe-list"),
    probeLimit: $("probe-limit"),
    probeHistoryHint: $("probe-history-hint"),
  },
  () => field.drawMarks([(context) => plots.drawMarks(context)]),
);
const recorder = new Recorder($("record"), $("record-state"), view);
const status = new RunStatus({ pill: $("connection"), detail: $("connection-detail"), role: $("role"), banner: $("banner") });
const rates = new FrameRates({ iteration: $("iteration"), serverRate: $("server-rate"), shownRate: $("shown-rate") });
const notices = new Notice($("notice"));
const frameCap = new FrameCap($("frame-cap"), $("frame-cap-state"), link);
const time = new TimeControls(
  {
    run: $("run"),
    pause: $("pause"),
    step: $("step"),
    speed: $("speed"),
    slider: $("time-slider"),
    position: $("time-position"),
  },
  link,
);
const steering = new Steering(
  {
    temperature: $("temperature"),
    range: $("temperature-range"),
    spotSize: $("spot-size"),
    swatch: $("temperature-swatch"),
    stop: $("stop"),
  },
  view,
  () => link.endRun() || notices.show("Not connected to the viewer.", "error"),
);
const viewControls = new ViewControls(
  {
    map: $("colour-map"),
    range: $("colour-range"),
    fixed: $("range-fixed"),
    low: $("range-low"),
    high: $("range-high"),
    holdRow: $("range-hold-row"),
    hold: $("range-hold"),
    isothermsOn: $("isotherms-on"),
    levels: $("isotherm-levels"),
  },
  view,
  (text) => notices.show(text, "error"),
);
view.onChange(() => {
  viewChanged = true;
  legend.draw();
});
const pointer = new PlatePointer(field, { tapChoice: $("tap-choice") }, { pointed, left: showReading, act });

// The cell pointed at and its value, again with each frame.
function showReading() {
  const cell = pointer.hovered;
  const value = cell ? field.valueAt(cell) : null;
  readout.show(cell, value);
  legend.mark(value);
}

function pointed(cell) {
  showReading();
  plots.hover(cell);
}

function act(action, cell) {
  if (action === "probe") {
    if (!plots.toggleProbe(cell)) notices.show(PROBES_FULL, "error");
  } else if (action === "pin") {
    plots.pin(cell);
  } else if (watchOnly) {
    notices.show("This page only watches the run: it cannot paint.", "error");
  } else if (recordingFrames !== null) {
    notices.show("This is a recording: there is no server to paint on.", "error");
  } else if (serverState !== "running") {
    notices.show("The server is not running; nothing was painted.", "error");
  } else {
    const { temperature, error } = steering.temperature();
    if (error) notices.show(error, "error");
    else if (!link.paintSpot(cell, temperature)) notices.show("Not connected to the viewer.", "error");
  }
}

function updateControls() {
  const steerable = serverState === "running" && !watchOnly;
  // A recording's time may be steered as a run's: there is no server to paint on or stop.
  time.enable((steerable || serverState === "replaying") && !watchOnly);
  // A stalled server may still read its commands (its receiver is apart from its loop): the
  // way to end it stays open, and the notice says whether "end" was sent.
  steering.enable({ paint: steerable, stop: steerable || (serverState === "stalled" && !watchOnly) });
  pointer.allowPainting(steerable);
}

// What this page may not do is not offered: steering from a watch-only page, anything of a
// server's while a recording is replayed.
function showParts() {
  for (const part of document.querySelectorAll(".steer-only, .server-only")) {
    part.hidden = (watchOnly && part.classList.contains("steer-only")) || (recordingFrames !== null && part.classList.contains("server-only"));
  }
}

// What the link tells.
function open() {
  pendingFrame = null;
  // A live run until the viewer says it replays a recording.
  if (recordingFrames !== null) recording(null);
  frameCap.connected();
  link.askFrame();
}

function closed() {
  serverState = "offline";
  status.offline();
  updateControls();
  rates.noRates();
}

function tokenChecked(refused) {
  status.tokenChecked(refused);
}

function frame(received) {
  pendingFrame = received;
}

function role(watching) {
  watchOnly = watching;
  status.watchOnly(watching);
  showParts();
  if (watching) pointer.watchOnly();
  updateControls();
}

// A recording replayed ({ frames, name }), or a live run again (null).
function recording(replayed) {
  recordingFrames = replayed?.frames ?? null;
  showParts();
  if (recordingFrames !== null) pointer.watchOnly();
  time.recording(recordingFrames);
  plots.recording(recordingFrames, (cell) => link.askHistory(cell));
  $("iteration-label").textContent = recordingFrames === null ? "Iteration" : "Frame";
  $("panel-heading").textContent = recordingFrames === null ? "Live" : "Replay";
  updateControls();
}

function history(answer) {
  plots.history(answer);
}

function state(name, detail, quietSeconds) {
  serverState = name;
  status.server(name, detail, quietSeconds);
  updateControls();
  if (name === "ended" || name === "stalled") rates.serverQuiet();
}

function notice(level, text) {
  notices.show(text, level);
}

function pace(set) {
  time.paceSet(set);
  if (set.paused) rates.serverQuiet();
}

function drawPending(now) {
  if (pendingFrame) {
    const { frameNumber, serverRate, framesRead, bytes } = pendingFrame;
    pendingFrame = null;
    shownIteration = frameNumber;
    time.frameShown(frameNumber, framesRead);
    field.draw(bytes);
    viewChanged = false; // drawn in the view as it is now, a fit range's change included
    plots.frame(frameNumber, bytes);
    recorder.frame(field.canvas, frameNumber, `${time.shownText} · ${time.paceText}`);
    // A frame drawn after the server ended or stalled, the viewer went, or the run was paused
    // (it may have been sent before the pause) is no measure of the rate now.
    const live = (serverState === "running" || serverState === "stopping") && !time.paused;
    rates.frameShown(frameNumber, serverRate, live);
    showReading();
    link.askFrame();
  } else if (viewChanged) {
    viewChanged = false;
    field.draw();
    showReading();
  }
  rates.tick(now, serverState === "offline");
  requestAnimationFrame(drawPending);
}

$("save").addEventListener("click", () => {
  if (!field.bytes) return notices.show("There is no frame to save yet.", "error");
  field.savePng(`heatplate-${shownIteration}.png`);
});

const fromAddress = viewFromAddress(location.search);
if (!fromAddress.plots) plots.show(false);
if (fromAddress.pin) plots.pin(fromAddress.pin);
for (const cell of fromAddress.probes) plots.toggleProbe(cell);
if (fromAddress.record) recorder.start();
if (fromAddress.fps !== null && !frameCap.set(fromAddress.fps)) {
  notices.show(`?fps=${fromAddress.fps} is not a frame cap: give a whole number from 1 to ${FRAME_CAP_LIMIT}, or off.`, "error");
}
if (!viewControls.fromAddress(fromAddress)) {
  notices.show(
    "The address asks for colours there are none of: ?map= names a colour map, ?range= is full, fit or LOW,HIGH, ?isotherms= is “every N” or a list of levels.",
    "error",
  );
}

link.connect();
requestAnimationFrame(drawPending);

// For scripts and tests that look at what the page shows.
window.heatplatePage = { field, view, lineOut: plots.lineOut, probes: plots.probes, time, recorder, frameCap };
