// A view set up from the page's address: ?plots=off, ?pin=COLUMN,ROW, ?probe=COLUMN,ROW (up to
// PROBE_LIMIT, probes.js), ?record=on (records from the start; the video is saved by Stop
// recording), ?fps=N (at most N frames a second to this tab), ?map=NAME,
// ?range=full|fit|LOW,HIGH and ?isotherms=every N|A,B,... (how the field is coloured).
// (?watch, only watching, is the page link's: page_link.js.)

import { wholeNumber } from "./numbers.js";
import { PLATE_SIDE } from "./page-protocol.js";

function cellFrom(text) {
  const numbers = (text ?? "").split(",").map((number) => wholeNumber(number, 0, PLATE_SIDE - 1));
  const [column, row] = numbers;
  return numbers.length === 2 && column !== null && row !== null ? { column, row } : null;
}

// { plots, pin, probes, record, fps, map, range, isotherms }: fps and the colour choices are the
// texts given (null: none), for the frame cap and the view's controls to judge.
export function viewFromAddress(search) {
  const query = new URLSearchParams(search);
  return {
    plots: query.get("plots") !== "off",
    pin: cellFrom(query.get("pin")),
    probes: query.getAll("probe").map(cellFrom).filter((cell) => cell !== null),
    record: query.get("record") === "on",
    fps: query.get("fps"),
    map: query.get("map"),
    range: query.get("range"),
    isotherms: query.get("isotherms"),
  };
}
