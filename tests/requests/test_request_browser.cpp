// The request page in a real browser (headless Chromium), as a singer uses it: load it
// from the server on loopback at a phone's size, search, pick a song, send a request
// under a hostile name, and see the rotation with that name shown as text. Every step
// waits for the page's state, not for a time. Without a browser the program says so and
// is skipped (exit 77).
#include "requests/RequestServer.h"
#include "tests/requests/ChromiumPipe.h"
#include "tests/requests/FakeDesk.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kHostile = "<img src=x onerror=\"window.hit=1\">";

// A promise that resolves with the condition's value once it is true, checking as the
// page changes (with a generous bound, so that a broken page fails instead of hanging).
QString WaitFor(const QString& condition) {
    return "new Promise((resolve, reject) => {"
           "  const give = Date.now() + 60000;"
           "  const check = () => {"
           "    let value; try { value = (" +
           condition +
           "); } catch (e) {}"
           "    if (value) { observer.disconnect(); resolve(value); return true; }"
           "    if (Date.now() > give) { observer.disconnect(); reject(new Error('never: ' + " +
           "        JSON.stringify(" + "'" + QString(condition).replace("'", "\\'") + "'" +
           "))); }"
           "    return false;"
           "  };"
           "  const observer = new MutationObserver(check);"
           "  if (!check()) {"
           "    observer.observe(document, {subtree: true, childList: true, attributes: true,"
           "                                characterData: true});"
           "    setTimeout(check, 60500);"
           "  }"
           "})";
}

class RequestBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        m_desk.rotation.now = RequestRotationSlot{"Bob", "Dancing Queen"};
        m_desk.rotation.next = RequestRotationSlot{"Cy", ""};
        m_desk.rotation.singers = {{"Cy", 1, 200}, {kHostile.toStdString(), 2, 560}};
        ASSERT_TRUE(m_server.Start("127.0.0.1:0").ok());
        std::string reason;
        ASSERT_TRUE(m_browser.Start(ChromiumPipe::Find(),
                                    QString::fromStdString(m_dir.Path("profile")), &reason))
            << reason;
        ASSERT_TRUE(m_browser.OpenPage());
        // A phone's screen.
        const QJsonObject metrics = m_browser.Call(
            "Emulation.setDeviceMetricsOverride",
            {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 2}, {"mobile", true}});
        ASSERT_FALSE(metrics.contains("error")) << metrics["error"].toString().toStdString();
    }

    QJsonValue Run(const QString& expression) {
        QString error;
        const QJsonValue value = m_browser.Evaluate(expression, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString() << "\nin: " << expression.toStdString();
        return value;
    }

    void Load(const QString& url) {
        ASSERT_FALSE(m_browser.Call("Page.navigate", {{"url", url}}).contains("error"));
        Run(WaitFor(
            "document.readyState === 'complete' && document.body.dataset.rotation === 'shown'"));
    }

    TempDir m_dir;
    FakeDesk m_desk;
    RequestServer m_server{m_desk};
    ChromiumPipe m_browser;
};

TEST_F(RequestBrowser, ASingerSearchesAsksAndSeesTheRotation) {
    Load(m_server.Url());
    EXPECT_EQ(Run("document.getElementById('now').textContent").toString(), "Bob: Dancing Queen");

    // Search as you type.
    Run("(() => { const s = document.getElementById('search'); s.value = 'queen';"
        " s.dispatchEvent(new Event('input')); })()");
    Run(WaitFor("document.querySelectorAll('#results li').length === 2"));
    const QJsonArray titles = Run("[...document.querySelectorAll('#results .title')]"
                                  ".map(e => e.textContent)")
                                  .toArray();
    EXPECT_EQ(titles, (QJsonArray{"Bohemian Rhapsody", "Dancing Queen"}));

    // Markup in the library shows as characters, too.
    Run("(() => { const s = document.getElementById('search'); s.value = 'bold';"
        " s.dispatchEvent(new Event('input')); })()");
    Run(WaitFor(
        "document.querySelector('#results .title')?.textContent === '<script>alert(1)</script>'"));
    EXPECT_EQ(Run("document.querySelectorAll('#results script, #results b').length").toInt(-1), 0);

    // Pick a song, give a hostile name and a key, send.
    Run("(() => { const s = document.getElementById('search'); s.value = 'bohemian';"
        " s.dispatchEvent(new Event('input')); })()");
    Run(WaitFor("document.querySelectorAll('#results li').length === 1 &&"
                " document.querySelector('#results .title').textContent === 'Bohemian Rhapsody'"));
    Run("document.querySelector('#results button').click()");
    Run(WaitFor("!document.getElementById('ask').hidden"));
    Run("document.getElementById('name').value = " + QString("'") +
        QString(kHostile).replace("\"", "\\\"").replace("'", "\\'") + "'");
    Run("document.getElementById('key').value = '2'");
    Run("document.getElementById('send').click()");
    Run(WaitFor("document.getElementById('message').dataset.state === 'sent'"));

    // It reached the host's list exactly as typed.
    const std::vector<SongRequest> requests = m_desk.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, kHostile.toStdString());
    EXPECT_EQ(requests[0].songId, 11);
    EXPECT_EQ(requests[0].key, 2);

    // The singer finds their place; the name is text, not an image with a handler.
    Run(WaitFor("!document.getElementById('mine').hidden"));
    EXPECT_EQ(Run("document.getElementById('mine').textContent").toString(),
              "You are number 2: about 9 min.");
    EXPECT_EQ(Run("document.querySelector('#singers li.me').firstChild.textContent").toString(),
              kHostile + " ");
    EXPECT_EQ(Run("document.querySelectorAll('img').length").toInt(-1), 0);
    EXPECT_TRUE(Run("window.hit === undefined").toBool());
    // The name is remembered on the phone.
    EXPECT_EQ(Run("localStorage.getItem('karaphon.name')").toString(), kHostile);

    // The phone-sized picture of it, for the documentation.
    Run("window.scrollTo(0, 0)");
    const QJsonObject shot = m_browser.Call("Page.captureScreenshot", {{"format", "png"}});
    ASSERT_FALSE(shot.contains("error"));
    QFile out(QString::fromStdString(std::string(KARAPHON_SCREENSHOT_DIR) + "/requests-phone.png"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromBase64(shot["data"].toString().toLatin1()));
}

TEST_F(RequestBrowser, APageWithoutTheCodeCannotSend) {
    QString url = m_server.Url();
    url.truncate(url.indexOf('?'));
    Load(url);
    Run("(() => { const s = document.getElementById('search'); s.value = 'abba';"
        " s.dispatchEvent(new Event('input')); })()");
    Run(WaitFor("document.querySelectorAll('#results li').length === 1"));
    Run("document.querySelector('#results button').click()");
    Run("document.getElementById('name').value = 'Ann'");
    Run("document.getElementById('send').click()");
    Run(WaitFor("document.getElementById('message').dataset.state === 'error'"));
    EXPECT_TRUE(m_desk.Requests().empty());

    // A page that makes up a code is refused by the server.
    Load(url + "?code=ZZZZ");
    Run("(() => { const s = document.getElementById('search'); s.value = 'abba';"
        " s.dispatchEvent(new Event('input')); })()");
    Run(WaitFor("document.querySelectorAll('#results li').length === 1"));
    Run("document.querySelector('#results button').click()");
    Run("document.getElementById('name').value = 'Ann'");
    Run("document.getElementById('send').click()");
    Run(WaitFor("document.getElementById('message').dataset.state === 'error'"));
    EXPECT_NE(Run("document.getElementById('message').textContent").toString().indexOf("code"), -1);
    EXPECT_TRUE(m_desk.Requests().empty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (ChromiumPipe::Find().isEmpty()) {
        std::printf("request browser tests: no chromium (scripts/install-deps test): skipped\n");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
