#pragma once
// The voice removal method on the window: a short engraved word ("CLASSIC",
// "SPECTRAL") in the display panel's header, lit amber when the spectral method is
// heard, light grey for the classic one. The mouse passes through it.
#include <QString>
#include <QWidget>

class MethodDisplay : public QWidget {
public:
    explicit MethodDisplay(QWidget* parent = nullptr);

    // The box the word is right-aligned in, in the parent's coordinates.
    void SetPlace(const QRect& place) { setGeometry(place); }
    void SetMethod(const QString& text, bool lit);
    QString Text() const { return m_text; }
    bool IsLit() const { return m_lit; }

    // The word's colours: the lit amber, and the grey of the classic method.
    static QColor LitColour();
    static QColor PlainColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_lit = false;
};
