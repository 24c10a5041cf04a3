#!/usr/bin/env python3
"""How the playing window moves on the screen, from a recording of it.

    window_motion.py WIDTH HEIGHT FPS FRAMES.rgb

FRAMES.rgb holds the window's frames one after another, 24-bit RGB, as ffmpeg's
x11grab records them (-f rawvideo -pix_fmt rgb24). The meters, the time display and
the position slider are read at their places in the window. A meter's lit width is
found from its middle row: lit segments are coloured, the dark ones grey.

Reported per second of recording: the pictures each meter showed (changes), its rises,
its decay steps and how many frames lay between two decay steps in a row, the time
display's and the slider's changes, and the frames in which anything changed. Two
players that look alike give the same figures within a few per cent.
"""
import statistics
import sys

# The skin's places in the window: the meters' left edge, middle rows and lit width,
# the time display and the position slider.
METER_X, METER_ROWS, METER_WIDTH = 20, (55, 70), 96
TIME = (140, 52, 67, 26)
SLIDER = (15, 88, 170, 17)


def main():
    width, height, fps = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    data = open(sys.argv[4], "rb").read()
    size = width * height * 3
    frames = [data[i : i + size] for i in range(0, len(data) - size + 1, size)]
    if len(frames) < 2:
        sys.exit("window_motion: fewer than two frames recorded")

    def lit(frame, y):
        last = 0
        for x in range(METER_WIDTH):
            at = (y * width + METER_X + x) * 3
            r, g, b = frame[at], frame[at + 1], frame[at + 2]
            if max(r, g, b) - min(r, g, b) > 60:
                last = x + 1
        return last

    def place(frame, x0, y0, w, h):
        return b"".join(
            frame[((y0 + y) * width + x0) * 3 : ((y0 + y) * width + x0 + w) * 3] for y in range(h)
        )

    meters = [[lit(f, y) for f in frames] for y in METER_ROWS]
    time = [place(f, *TIME) for f in frames]
    slider = [place(f, *SLIDER) for f in frames]
    seconds = len(frames) / fps
    changed = lambda seq, i: seq[i] != seq[i - 1]

    print(f"{len(frames)} frames, {seconds:.1f} s")
    for name, seq in zip(("left meter", "right meter"), meters):
        steps = [i for i in range(1, len(seq)) if seq[i] < seq[i - 1]]
        rises = sum(1 for i in range(1, len(seq)) if seq[i] > seq[i - 1])
        between = [b - a for a, b in zip(steps, steps[1:]) if b - a <= 4]
        spread = " ".join(f"{n}:{between.count(n)}" for n in range(1, 5))
        drop = statistics.median(seq[i - 1] - seq[i] for i in steps) if steps else 0
        print(
            f"  {name:12s} pictures {sum(changed(seq, i) for i in range(1, len(seq))) / seconds:5.1f}/s"
            f"  rises {rises / seconds:5.1f}/s  decay steps {len(steps) / seconds:5.1f}/s"
            f" of {drop:g} px, frames between them {spread}"
        )
    for name, seq in (("time display", time), ("slider", slider)):
        print(f"  {name:12s} changes {sum(changed(seq, i) for i in range(1, len(seq))) / seconds:5.2f}/s")
    anything = sum(
        1
        for i in range(1, len(frames))
        if any(changed(s, i) for s in (*meters, time, slider))
    )
    print(f"  frames with any change {anything / seconds:5.1f}/s")


if __name__ == "__main__":
    main()
