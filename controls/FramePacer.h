#pragma once
// Brings repaints to the screen's pace. A widget whose picture has changed asks for its
// update here instead of at once; every widget that asked is updated together at the
// next frame, on a steady beat of the screen's refresh period, so that changes posted
// many times a frame are drawn and sent to the screen once, as one picture.
class QWidget;

class FramePacer {
public:
    // widget->update() at the next beat.
    static void Update(QWidget* widget);
    // Widgets waiting for the next frame.
    static int Pending();
};
