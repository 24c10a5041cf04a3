#pragma once
// The screen the singers face between songs and during them: who sings now, who is
// next with the song large, the two after, and the countdown. Full screen on a second
// screen when there is one, else a window of its own; every text sized from the
// window's height, so that it reads from across a room.
#include <QWidget>

class Night;
class QLabel;

class SingersScreen : public QWidget {
    Q_OBJECT
public:
    explicit SingersScreen(Night& night, QWidget* parent = nullptr);

    // Full screen on the screen numbered screen (-1: a second screen when there is
    // one), else a normal window.
    void ShowOn(int screen = -1);
    // What the labels say, for tests and the host's preview.
    QString NowText() const;
    QString NextText() const;
    QString CountdownText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Update();
    void SizeTexts();

    Night& m_night;
    QLabel* m_now;
    QLabel* m_next;
    QLabel* m_song;
    QLabel* m_after;
    QLabel* m_countdown;
};
