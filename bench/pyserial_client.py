#!/usr/bin/env python3
"""The usual Python client for the board, written the ordinary pyserial way, for comparison.

    pyserial_client.py DEVICE query COUNT   one line per query: microseconds, reply
    pyserial_client.py DEVICE set COUNT     one line per batch of 256 set-port-0 frames:
                                            microseconds until the last frame was written
"""
import sys
import time

import serial

FRAMES_PER_BATCH = 256


def main():
    device, mode, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    line = serial.Serial(device, 9600, bytesize=8, parity="N", stopbits=1, timeout=0.1)
    clock = time.perf_counter_ns
    out = []
    if mode == "query":
        for _ in range(count):
            start = clock()
            line.write(b"\xaa\x58")
            reply = line.read(1)
            elapsed = clock() - start
            if len(reply) != 1:
                return 1
            out.append(f"{elapsed / 1000:.3f} {reply[0]}")
    elif mode == "set":
        value = 0
        for _ in range(count):
            start = clock()
            for _ in range(FRAMES_PER_BATCH):
                line.write(bytes((0xAA, 0x55, value)))
                value = (value + 1) & 0xFF
            out.append(f"{(clock() - start) / 1000:.3f}")
    else:
        return 2
    line.close()
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
