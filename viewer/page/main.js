// The page: the modules that draw the plate and its plots and steer the run, wired to the
// link to the viewer; what the page may do in the run's mode is run_mode.js's. The newest
// frame is drawn at the browser's display rate, and the next asked for only then: latest
// frame wins, nothing queues.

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
import { Readout } from "./readout.js";
import { Recorder } from "./recorder.js";
import { RunMode } from "./run_mode.js";
import { RunStatus } from "./run_status.js";
import { Steering } from "./steering.js";
import { TimeControls } from "./time_controls.js";
import { ViewControls } from "./view_controls.js";

const $ = (id) => document.getElementById(id);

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
  () => mode.endRun(),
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
const pointer = new PlatePointer(
  field,
  { tapChoice: $("tap-choice") },
  { pointed, left: showReading, act: (action, cell) => mode.act(action, cell) },
);
const mode = new RunMode(
  { time, steering, pointer, plots, link, notices },
  { iteration: $("iteration-label"), heading: $("panel-heading") },
);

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

// What the link tells.
function open() {
  pendingFrame = null;
  mode.connected();
  frameCap.connected();
  link.askFrame();
}

function closed() {
  mode.offline();
  status.offline();
  rates.noRates();
}

function tokenChecked(refused) {
  status.tokenChecked(refused);
}

function frame(received) {
  pendingFrame = received;
}

function role(watching) {
  status.watchOnly(watching);
  mode.watching(watching);
}

// A recording replayed ({ frames, name }).
function recording(replayed) {
  mode.recording(replayed.frames);
}

function history(answer) {
  plots.history(answer);
}

function state(name, detail, quietSeconds) {
  mode.server(name);
  status.server(name, detail, quietSeconds);
  if (mode.serverQuiet) rates.serverQuiet();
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
    const live = mode.serverAtWork && !time.paused;
    rates.frameShown(frameNumber, serverRate, live);
    showReading();
    link.askFrame();
  } else if (viewChanged) {
    viewChanged = false;
    field.draw();
    showReading();
  }
  rates.tick(now, mode.isOffline);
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
