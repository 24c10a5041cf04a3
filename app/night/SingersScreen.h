#pragma once
// The screen the singers face between songs and during them: who sings now, who is
// next with the song large, the two after, and the countdown. Full screen on a second
// screen when there is one, else a window of its own; every text sized from the
// window's height, so that it reads from across a room.
#include <QImage>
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
    // The request page's address, shown with its QR code between songs; empty for none.
    void SetRequestPage(const QString& url);
    // What the screen says of the request page now; empty while it is not shown.
    QString RequestText() const;
    // The QR code as shown (null while it is not).
    QImage RequestCode() const;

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
    QWidget* m_request;
    QLabel* m_requestCode;
    QLabel* m_requestText;
    QString m_requestUrl;
    QImage m_code; // one pixel a module, scaled to the screen
};
