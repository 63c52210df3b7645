// A frame's message from the viewer read into plain values: the header's fields by name, and
// the frame's bytes as the server sent them, inflated where they came deflated (with the
// browser's own DecompressionStream, then each row's steps added up again; page_protocol.h
// in the viewer says how the viewer deflates them).

import { FRAME_ENCODING, FRAME_HEADER_BYTES, FRAME_HEADER_FIELDS, PLATE_SIDE } from "./page-protocol.js";

const CELLS = PLATE_SIDE * PLATE_SIDE;

// Whether this browser can inflate the frames the viewer deflates (raw deflate, no header).
export const canInflate = (() => {
  try {
    new DecompressionStream("deflate-raw");
    return true;
  } catch {
    return false;
  }
})();

// { frameNumber, serverRate, framesRead, encoding, bytes } of a binary message.
export async function readFrame(buffer) {
  const header = new DataView(buffer, 0, FRAME_HEADER_BYTES);
  const frame = {};
  FRAME_HEADER_FIELDS.forEach((name, i) => {
    frame[name] = header.getFloat64(i * Float64Array.BYTES_PER_ELEMENT, true);
  });
  const payload = new Uint8Array(buffer, FRAME_HEADER_BYTES);
  if (frame.encoding === FRAME_ENCODING.deflated) frame.bytes = await inflated(payload);
  else if (frame.encoding === FRAME_ENCODING.plain && payload.length === CELLS) frame.bytes = payload;
  else throw new Error(`a frame of ${payload.length} bytes in encoding ${frame.encoding}`);
  return frame;
}

async function inflated(payload) {
  const stream = new Blob([payload]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
  if (bytes.length !== CELLS) throw new Error(`a deflated frame of ${bytes.length} bytes, not ${CELLS}`);
  // A Uint8Array keeps each sum modulo 256, as the steps were taken.
  for (let row = 0; row < CELLS; row += PLATE_SIDE) {
    for (let at = row + 1; at < row + PLATE_SIDE; at++) bytes[at] += bytes[at - 1];
  }
  return bytes;
}
