#pragma once
// The skinned slider: Qt's slider for the range, the position, dragging and keys,
// painted from three skin bitmaps (background, channel, thumb), with a hand cursor
// over the thumb.
//
// Its geometry is that of the platform slider the skin is drawn for: a channel along
// the thumb's travel and a thumb ThumbLength() pixels long (14 by default) placed by
// the position; vertical sliders count position 0 at the top.
//
// Notifications: every user action is reported at once, on the calling thread, by
// scrolled() with the platform slider's code (TB_LINEUP to TB_ENDTRACK); the
// slider's value is already the new one when the receiver sees it.
#include "platform/WinTypes.h"
#include "platform/qt/ResourceModule.h"

#include <QCursor>
#include <QPixmap>
#include <QSlider>

constexpr int SLIDER_POSITION = 1;
constexpr int SLIDER_VOLUME = 2;
constexpr int SLIDER_BASS = 3;
constexpr int SLIDER_PAN = 4;
// The voice cut's level: a small horizontal slider, its slot centred on the thumb.
constexpr int SLIDER_VOICE = 5;

class SkinSlider : public QSlider {
    Q_OBJECT

public:
    explicit SkinSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~SkinSlider() override;

    // Kind 1 to 5 loads that kind's three bitmaps; any other kind loads nothing and the
    // slider paints nothing.
    void LoadSkin(ResourceModule* module, int kind);
    // true also when the module has no such cursor (the pointer is then hidden over
    // the thumb).
    bool LoadCursor(ResourceModule* module, const char* name);
    int Kind() const { return m_kind; }

    void SetThumbLength(int length);
    int ThumbLength() const { return m_thumbLength; }
    void SetRange(int minimum, int maximum, bool redraw = false);
    void SetPos(int position);
    int GetPos() const { return value(); }
    void SetPageSize(int size) { setPageStep(size); }
    void SetLineSize(int size) { setSingleStep(size); }
    // Whether the slider's keys (arrows, Page Up/Down, Home, End) reach it before the
    // window's shortcuts of the same keys while it has the focus (the default).
    void SetKeepsKeys(bool keeps) { m_keepsKeys = keeps; }

    // The platform slider's rectangles in client coordinates.
    QRect GetChannelRect() const;
    QRect GetThumbRect() const;
    // The thumb rectangle for a given geometry, as the slider's style places it.
    static QRect ThumbRectFor(Qt::Orientation orientation, const QRect& client, int thumbLength,
                              int minimum, int maximum, int position);

signals:
    // A user's action with its code: line and page steps, the ends, thumb track and
    // position, end of tracking.
    void scrolled(int code);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnAction(int action);
    void Notify(unsigned code);
    void SetCursorIf(bool overThumb);

    int m_kind = 0;
    QPixmap m_back;
    QPixmap m_channel;
    QPixmap m_thumb;
    int m_channelHeight = 0;
    QCursor m_cursor{Qt::BlankCursor};
    int m_thumbLength = 14;
    bool m_mouseDown = false;
    int m_wheelDelta = 0;
    bool m_keepsKeys = true;
    QRect m_drawnThumb; // where the last drawing put the thumb
};
