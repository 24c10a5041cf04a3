#include "controls/SkinSlider.h"

#include "controls/FramePacer.h"
#include "platform/qt/BitBlt.h"
#include "platform/qt/SkinResources.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>

namespace {

struct KindSkin {
    const char* back;
    const char* channel;
    const char* thumb;
    int backWidth;
    int backHeight;
};

// Bitmap names and the fixed size at which the background is copied, by kind 1 to 5.
constexpr KindSkin kKinds[] = {
    {"AMSLIDER", "AMCHANNEL", "AMTHUMB", 200, 17},
    {"VOLSLIDER", "VOLCHANNEL", "VOLTHUMB", 17, 60},
    {"BASSSLIDER", "BASSCHANNEL", "BASSTHUMB", 17, 60},
    {"PANSLIDER", "PANCHANNEL", "PANTHUMB", 40, 17},
    {"VOICESLIDER", "VOICECHANNEL", "VOICETHUMB", 46, 10},
};

const KindSkin* SkinOf(int kind) {
    return kind >= 1 && kind <= 5 ? &kKinds[kind - 1] : nullptr;
}

// Gives Qt's slider the platform slider's geometry: the thumb rectangle above, the
// whole window as the travel, and a page step (not a jump) for a press beside the thumb.
class SkinSliderStyle final : public QProxyStyle {
public:
    SkinSliderStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderLength)
            if (auto* slider = dynamic_cast<const SkinSlider*>(widget))
                return slider->ThumbLength();
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        auto* slider = dynamic_cast<const SkinSlider*>(widget);
        auto* so = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control == CC_Slider && slider && so) {
            if (sub == SC_SliderHandle)
                return SkinSlider::ThumbRectFor(so->orientation, so->rect, slider->ThumbLength(),
                                                so->minimum, so->maximum, so->sliderPosition);
            if (sub == SC_SliderGroove)
                return so->rect;
        }
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::NoButton;
        if (hint == SH_Slider_PageSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

unsigned CodeOf(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return TB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd:
        return TB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return TB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return TB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum:
        return TB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return TB_BOTTOM;
    default:
        return TB_THUMBTRACK;
    }
}

// The keys of the platform slider: left/up and right/down step a line, Page Up and
// Page Down a page, Home and End go to the ends.
int ActionOfKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp:
        return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown:
        return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_Home:
        return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End:
        return QAbstractSlider::SliderToMaximum;
    default:
        return QAbstractSlider::SliderNoAction;
    }
}

int Right(const QRect& r) {
    return r.x() + r.width();
}
int Bottom(const QRect& r) {
    return r.y() + r.height();
}

} // namespace

SkinSlider::SkinSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    auto* style = new SkinSliderStyle;
    style->setParent(this);
    setStyle(style);
    // Position 0 at the top of a vertical slider, as on the platform.
    setInvertedAppearance(orientation == Qt::Vertical);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setTracking(true);
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnAction(action); });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] { Notify(TB_THUMBPOSITION); });
}

SkinSlider::~SkinSlider() = default;

void SkinSlider::LoadSkin(ResourceModule* module, int kind) {
    m_kind = kind;
    const KindSkin* skin = SkinOf(kind);
    if (!skin)
        return;
    m_back = LoadSkinBitmap(module, skin->back);
    m_channel = LoadSkinBitmap(module, skin->channel);
    m_thumb = LoadSkinBitmap(module, skin->thumb);
    m_channelHeight = SizeOf(m_channel).height();
    update();
}

bool SkinSlider::LoadCursor(ResourceModule* module, const char* name) {
    m_cursor = LoadSkinCursor(module, name);
    return true;
}

void SkinSlider::SetThumbLength(int length) {
    m_thumbLength = length > 0 ? length : 1;
    update();
}

void SkinSlider::SetRange(int minimum, int maximum, bool redraw) {
    setRange(minimum, maximum);
    if (redraw)
        update();
}

void SkinSlider::SetPos(int position) {
    setValue(position);
    if (GetThumbRect() != m_drawnThumb)
        FramePacer::Update(this);
}

// The position moves with every played block; the picture changes only when the thumb
// moves by a whole pixel.
void SkinSlider::sliderChange(SliderChange change) {
    if (change != SliderValueChange) {
        QSlider::sliderChange(change);
        return;
    }
    if (GetThumbRect() != m_drawnThumb)
        FramePacer::Update(this);
}

QRect SkinSlider::ThumbRectFor(Qt::Orientation orientation, const QRect& client, int thumbLength,
                               int minimum, int maximum, int position) {
    if (orientation == Qt::Horizontal) {
        const int span = std::max(0, client.width() - thumbLength);
        const int x = QStyle::sliderPositionFromValue(minimum, maximum, position, span);
        return {x, 1, thumbLength, std::max(0, client.height() - 2)};
    }
    const int span = std::max(0, client.height() - thumbLength);
    const int y = QStyle::sliderPositionFromValue(minimum, maximum, position, span);
    return {1, y, std::max(0, client.width() - 2), thumbLength};
}

// A 7-pixel band along the travel, 3 pixels in from both ends.
QRect SkinSlider::GetChannelRect() const {
    if (orientation() == Qt::Horizontal)
        return {3, 2, std::max(0, width() - 6), 7};
    return {5, 3, 7, std::max(0, height() - 6)};
}

QRect SkinSlider::GetThumbRect() const {
    return ThumbRectFor(orientation(), rect(), m_thumbLength, minimum(), maximum(),
                        sliderPosition());
}

// The blocks are as large as the rectangles' right and bottom coordinates, cut to the
// bitmaps, so each bitmap is drawn from its origin.
void SkinSlider::paintEvent(QPaintEvent*) {
    const KindSkin* skin = SkinOf(m_kind);
    if (!skin)
        return;
    QPainter painter(this);
    BitBlt(painter, 0, 0, skin->backWidth, skin->backHeight, m_back);
    const QRect channel = GetChannelRect();
    if (m_kind == SLIDER_VOICE)
        BitBlt(painter, channel.x(), (height() - m_channelHeight) / 2, Right(channel),
               m_channelHeight, m_channel);
    else if (m_kind == SLIDER_POSITION || m_kind == SLIDER_PAN)
        BitBlt(painter, channel.x(), channel.y() + 4, Right(channel), Bottom(channel), m_channel);
    else
        BitBlt(painter, channel.x() + 1, channel.y() + 4, Right(channel), m_channelHeight,
               m_channel);
    const QRect thumb = GetThumbRect();
    m_drawnThumb = thumb;
    BitBlt(painter, thumb.x(), thumb.y(), Right(thumb), Bottom(thumb), m_thumb);
}

void SkinSlider::SetCursorIf(bool overThumb) {
    if (overThumb)
        setCursor(m_cursor);
    else
        setCursor(Qt::ArrowCursor); // its own: never a cursor its parent set for a place
}

void SkinSlider::mousePressEvent(QMouseEvent* event) {
    const QRect t = GetThumbRect();
    const QPoint p = event->position().toPoint();
    SetCursorIf(p.x() >= t.x() - 2 && p.x() <= Right(t) - 3 && p.y() > t.y() && p.y() < Bottom(t));
    if (event->button() == Qt::LeftButton)
        m_mouseDown = true;
    QSlider::mousePressEvent(event);
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event) {
    const QRect t = GetThumbRect();
    const QPoint p = event->position().toPoint();
    SetCursorIf(p.x() >= t.x() + 1 && p.x() <= Right(t) && p.y() > t.y() && p.y() < Bottom(t));
    QSlider::mouseMoveEvent(event);
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_mouseDown) {
        m_mouseDown = false;
        Notify(TB_ENDTRACK);
    }
}

bool SkinSlider::event(QEvent* event) {
    // Accepting the override is how a focused widget claims a key that is also a
    // window shortcut (Left, Right and Home seek the song): the key then comes here.
    if (event->type() == QEvent::ShortcutOverride && m_keepsKeys) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers others =
            key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (others == Qt::NoModifier && ActionOfKey(key->key()) != SliderNoAction) {
            event->accept();
            return true;
        }
    }
    return QSlider::event(event);
}

void SkinSlider::keyPressEvent(QKeyEvent* event) {
    const int action = ActionOfKey(event->key());
    if (action == SliderNoAction) {
        event->ignore();
        return;
    }
    triggerAction(static_cast<SliderAction>(action));
}

void SkinSlider::keyReleaseEvent(QKeyEvent* event) {
    if (ActionOfKey(event->key()) == SliderNoAction || event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    Notify(TB_ENDTRACK);
}

// A wheel notch is a line step: forward (away from the user) steps toward position 0.
void SkinSlider::wheelEvent(QWheelEvent* event) {
    m_wheelDelta +=
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    bool stepped = false;
    while (m_wheelDelta >= 120 || m_wheelDelta <= -120) {
        const bool forward = m_wheelDelta > 0;
        m_wheelDelta += forward ? -120 : 120;
        triggerAction(forward ? SliderSingleStepSub : SliderSingleStepAdd);
        stepped = true;
    }
    if (stepped)
        Notify(TB_ENDTRACK);
    event->accept();
}

void SkinSlider::OnAction(int action) {
    if (action == SliderNoAction || (action == SliderMove && !isSliderDown()))
        return;
    // Qt applies the action's value after this signal; the parent must see it now.
    setValue(sliderPosition());
    Notify(CodeOf(action));
}

void SkinSlider::Notify(unsigned code) {
    emit scrolled(static_cast<int>(code));
}
