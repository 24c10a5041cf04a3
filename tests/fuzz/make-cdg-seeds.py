#!/usr/bin/env python3
"""Writes the CD+G decoder's fuzz seeds into seeds-cdg/: a byte choosing how often the
decoder keeps screens, then packets of every instruction."""
import hashlib
import os
import random


def packet(instruction, data=(), command=0x09):
    body = bytes(data) + bytes(16 - len(data))
    return bytes([command, instruction, 0, 0]) + body + bytes(4)


def colours(high, rgb):
    data = []
    for c in rgb:
        r, g, b = (c >> 8) & 15, (c >> 4) & 15, c & 15
        data += [r << 2 | g >> 2, (g & 3) << 4 | b]
    return packet(31 if high else 30, data)


def tile(c0, c1, row, col, rows, xor=False):
    return packet(38 if xor else 6, [c0, c1, row, col] + rows)


def scroll(copy, fill, h, ho, v, vo):
    return packet(24 if copy else 20, [fill, h << 4 | ho, v << 4 | vo])


def song(rng, n):
    out = [packet(1, [0, r]) for r in range(16)] + [packet(2, [1])]
    out += [colours(False, [rng.randrange(4096) for _ in range(8)]),
            colours(True, [rng.randrange(4096) for _ in range(8)])]
    while len(out) < n:
        k = rng.randrange(10)
        if k < 6:
            out.append(tile(rng.randrange(16), rng.randrange(16), rng.randrange(18),
                            rng.randrange(50), [rng.randrange(64) for _ in range(12)],
                            rng.randrange(2) == 1))
        elif k < 7:
            out.append(scroll(rng.randrange(2), rng.randrange(16), rng.randrange(3),
                              rng.randrange(6), rng.randrange(3), rng.randrange(12)))
        elif k < 8:
            out.append(packet(28, [rng.randrange(16)]))
        else:
            out.append(bytes(24))
    return b"".join(out)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds-cdg")
    os.makedirs(here, exist_ok=True)
    rng = random.Random(15)
    seeds = [bytes([0]) + song(rng, 40), bytes([7]) + song(rng, 120),
             bytes([31]) + song(rng, 200)[:-5],  # cut inside a packet
             bytes([3]) + scroll(1, 2, 2, 5, 2, 11) * 20 + scroll(0, 3, 1, 0, 1, 0) * 20]
    for s in seeds:
        with open(os.path.join(here, hashlib.sha1(s).hexdigest()), "wb") as f:
            f.write(s)


if __name__ == "__main__":
    main()
