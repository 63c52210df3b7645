// The page's WebSocket to the viewer. It reconnects by itself when the viewer restarts.
//
// Viewer to page: text "role steer|watch" (first: what this page may do), "state NAME DETAIL"
// (NAME connecting, running, stalled, stopping or ended), "notice LEVEL TEXT" or
// "pace SPEED paused|running RECEIVED"; binary frames.
// Page to viewer: "ready" (send the next frame), "cap N|off" (at most N frames a second to
// this tab), "spot COLUMN ROW TEMPERATURE", "end", "pace run|pause|step|speed N|speed full".

const RETRY_MS = 1000;

export class PageLink {
  // handlers: open(), closed(), frame(ArrayBuffer), role(name), state(name, detail),
  // notice(level, text), pace(speed, state, received)
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = null;
    this.connect();
  }

  connect() {
    const socket = new WebSocket(`ws://${location.host}/ws`);
    socket.binaryType = "arraybuffer";
    socket.onopen = () => this.handlers.open();
    socket.onmessage = (event) => {
      if (typeof event.data === "string") {
        this.text(event.data);
      } else {
        this.handlers.frame(event.data);
      }
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.handlers.closed();
      setTimeout(() => this.connect(), RETRY_MS);
    };
    this.socket = socket;
  }

  text(message) {
    const [kind, word, ...rest] = message.split(" ");
    const tail = rest.join(" ");
    if (kind === "role") this.handlers.role(word);
    else if (kind === "state") this.handlers.state(word, tail);
    else if (kind === "notice") this.handlers.notice(word, tail);
    else if (kind === "pace") this.handlers.pace(word, rest[0], Number(rest[1]));
  }

  send(text) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(text);
    return true;
  }
}
