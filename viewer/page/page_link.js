// The page's WebSocket to the viewer: it reconnects by itself when the viewer restarts,
// reads the viewer's messages and frames into plain values (frame_message.js), and writes
// the page's requests. It asks for its frames deflated where the browser can inflate them.
// The words come from the viewer's own module (page-protocol.js).

import { canInflate, readFrame } from "./frame_message.js";
import { PAGE_SAYS, VIEWER_SAYS } from "./page-protocol.js";

const RETRY_MS = 1000;
// A page opened with ?watch only watches, whatever its token (a notebook's view of the run):
// its WebSocket says so, and the viewer holds it to that.
const SOCKET_PATH = new URLSearchParams(location.search).has("watch") ? "/ws?watch" : "/ws";

// The viewer's messages by their first word, each with what its other words say to the
// handlers (see PageLink); a message of another kind is left unread.
const VIEWER_MESSAGES = new Map([
  [VIEWER_SAYS.role, (handlers, [role]) => handlers.role(role === VIEWER_SAYS.watch)],
  [VIEWER_SAYS.recording, (handlers, [frames, ...name]) => handlers.recording({ frames: Number(frames), name: name.join(" ") })],
  [
    VIEWER_SAYS.history,
    (handlers, [column, row, base64]) => {
      const values = Uint8Array.from(atob(base64 ?? ""), (c) => c.charCodeAt(0));
      handlers.history({ column: Number(column), row: Number(row), values });
    },
  ],
  [
    VIEWER_SAYS.state,
    (handlers, [state, ...detail]) => {
      // A stall says first how many seconds the server has been quiet.
      if (state === VIEWER_SAYS.stalled) handlers.state(state, detail.slice(1).join(" "), Number(detail[0]));
      else handlers.state(state, detail.join(" "), null);
    },
  ],
  [VIEWER_SAYS.notice, (handlers, [level, ...text]) => handlers.notice(level, text.join(" "))],
  [
    VIEWER_SAYS.pace,
    (handlers, [speed, state, received]) =>
      handlers.pace({
        perSecond: speed === VIEWER_SAYS.fullSpeed ? null : Number(speed),
        paused: state === VIEWER_SAYS.paused,
        received: Number(received),
      }),
  ],
]);

export class PageLink {
  // handlers: open(), closed(), tokenChecked(refused), frame({ frameNumber, serverRate,
  // framesRead, encoding, bytes }),
  // role(watchOnly), recording({ frames, name }) (a recording is replayed: no server),
  // state(name, detail, quietSeconds) with quietSeconds, for a stall, the seconds since the
  // server last sent anything, notice(level, text), pace({ perSecond, paused, received }) with
  // perSecond null at full speed, history({ column, row, values }) (a recording's: the cell's
  // value in each of its frames).
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = null;
    this.reading = Promise.resolve(); // the messages, handled in the order they came
  }

  connect() {
    // WSS where the page came over HTTPS: the viewer's TLS port takes nothing else.
    const scheme = location.protocol === "https:" ? "wss" : "ws";
    const socket = new WebSocket(`${scheme}://${location.host}${SOCKET_PATH}`);
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      if (canInflate) this.send(`${PAGE_SAYS.frameForm} ${PAGE_SAYS.deflated}`);
      this.handlers.open();
    };
    // A frame may take a moment to inflate: what comes after it waits its turn.
    socket.onmessage = (event) => {
      this.reading = this.reading.then(async () => {
        if (typeof event.data === "string") return this.socket === socket && this.read(event.data);
        try {
          const frame = await readFrame(event.data);
          if (this.socket === socket) this.handlers.frame(frame);
        } catch (error) {
          this.handlers.notice(VIEWER_SAYS.errorNotice, `A frame from the viewer could not be read: ${error.message}`);
          this.askFrame(); // the next one, then: a page asks again only for a frame it drew
        }
      });
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.handlers.closed();
      setTimeout(() => this.connect(), RETRY_MS);
      // A viewer that refuses this page's token looks the same to a WebSocket as one that is
      // gone: the page asks for itself to tell which.
      fetch("/", { method: "HEAD", cache: "no-store" })
        .then((answer) => this.handlers.tokenChecked(answer.status === 403))
        .catch(() => this.handlers.tokenChecked(false));
    };
    this.socket = socket;
  }

  read(message) {
    const [kind, ...words] = message.split(" ");
    VIEWER_MESSAGES.get(kind)?.(this.handlers, words);
  }

  // Each request returns whether it went out: false while not connected.
  askFrame() {
    return this.send(PAGE_SAYS.askFrame);
  }

  // At most perSecond frames a second to this tab; null: no cap.
  capFrames(perSecond) {
    return this.send(`${PAGE_SAYS.capFrames} ${perSecond ?? PAGE_SAYS.noCap}`);
  }

  paintSpot({ column, row }, temperature) {
    return this.send(`${PAGE_SAYS.paintSpot} ${column} ${row} ${temperature}`);
  }

  endRun() {
    return this.send(PAGE_SAYS.endRun);
  }

  run() {
    return this.send(`${PAGE_SAYS.setPace} ${PAGE_SAYS.run}`);
  }

  pause() {
    return this.send(`${PAGE_SAYS.setPace} ${PAGE_SAYS.pause}`);
  }

  step() {
    return this.send(`${PAGE_SAYS.setPace} ${PAGE_SAYS.step}`);
  }

  // A recording's frame (1 for its first), shown next.
  seek(position) {
    return this.send(`${PAGE_SAYS.setPace} ${PAGE_SAYS.seek} ${position}`);
  }

  // A recording's: the cell's value in each of its frames, answered by history().
  askHistory({ column, row }) {
    return this.send(`${PAGE_SAYS.askHistory} ${column} ${row}`);
  }

  // Iterations a second; null: full speed.
  setSpeed(perSecond) {
    return this.send(`${PAGE_SAYS.setPace} ${PAGE_SAYS.speed} ${perSecond ?? PAGE_SAYS.fullSpeed}`);
  }

  send(text) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(text);
    return true;
  }
}
