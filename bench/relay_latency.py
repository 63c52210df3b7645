#!/usr/bin/python3
"""What the relay adds to a frame's way to a tab, for bench/relay_rate.sh: a tab of the
publisher's page and a tab of a relay's, each asking for its next frame as soon as it has one
(deflated, as Chromium takes them), for SECONDS; for each iteration both were sent, the time the
relay's tab had it less the time the publisher's tab had it. Prints one line: the frames
matched, the median and the 99th percentile in milliseconds.

    relay_latency.py PUBLISHER_HOST:PORT RELAY_HOST:PORT SECONDS
"""

import asyncio
import struct
import sys
import time

import websockets


async def tab(address, seconds, arrivals):
    async with websockets.connect(f"ws://{address}/ws", origin=f"http://{address}", max_size=None) as socket:
        await socket.send("frames deflated")
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            await socket.send("ready")
            while True:
                message = await socket.recv()
                if isinstance(message, bytes):
                    break
            # The header's first field: the iteration, a little-endian double.
            arrivals[int(struct.unpack_from("<d", message)[0])] = time.monotonic()


async def main(publisher, relay, seconds):
    own, relayed = {}, {}
    await asyncio.gather(tab(publisher, seconds, own), tab(relay, seconds, relayed))
    delays = sorted((relayed[i] - own[i]) * 1000 for i in relayed.keys() & own.keys())
    if not delays:
        print("relay latency: no frame was sent to both tabs")
        return
    median = delays[len(delays) // 2]
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))]
    print(f"relay latency: {len(delays)} frames sent to both tabs; the relay's tab had them "
          f"{median:.1f} ms (median), {p99:.1f} ms (99th percentile) after the publisher's")


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2], float(sys.argv[3])))
