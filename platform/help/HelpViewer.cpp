#include "platform/help/HelpViewer.h"

#include <QDesktopServices>

namespace {

const QString kScheme = QStringLiteral("chm");

// The pages' colours on white: text about 16:1, links about 6.4:1 and 9:1.
const QColor kText(0x20, 0x20, 0x20);
const QColor kLink(0x1a, 0x5f, 0xb4);
const QColor kLinkVisited(0x61, 0x35, 0x83);

QString TopicOf(const QUrl& url) {
    return url.path(QUrl::FullyDecoded);
}

} // namespace

HelpViewer::HelpViewer(QWidget* parent) : QTextBrowser(parent) {
    // A dialog-type window: the window system then knows its owner (transient-for)
    // and keeps it above that window; it keeps the buttons of a normal window.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Links are followed here so that those leaving the file go to the desktop's
    // browser instead of being looked up inside it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpViewer::FollowLink);
    // The pages are dark text on white whatever the application's colours: its links
    // (the skin's amber on graphite) would be unreadable there. Qt colours links from
    // the application's palette as it reads a page, so the pages' style says it too.
    QPalette page = palette();
    page.setColor(QPalette::Base, Qt::white);
    page.setColor(QPalette::Text, kText);
    page.setColor(QPalette::Link, kLink);
    page.setColor(QPalette::LinkVisited, kLinkVisited);
    setPalette(page);
    document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(kLink.name()));
    resize(640, 480);
}

QUrl HelpViewer::TopicUrl(const std::string& topic) {
    QUrl url;
    url.setScheme(kScheme);
    const QString t = QString::fromStdString(topic);
    const qsizetype hash = t.indexOf('#');
    // "home.htm#part" becomes path "/home.htm" and fragment "part"; left in the path, the '#'
    // would be encoded as part of the page's name.
    url.setPath(QStringLiteral("/") + (hash < 0 ? t : t.left(hash)));
    if (hash >= 0)
        url.setFragment(t.mid(hash + 1));
    return url;
}

bool HelpViewer::ShowTopic(const HelpPath& path) {
    if (!m_chm.IsOpen() || m_chm.Path() != path.file) {
        // Addresses in the history name a page but not its file, so old entries would be looked up
        // in the new one.
        clearHistory();
        if (!m_chm.Open(path.file)) {
            // setHtml does not pass through doSetSource, so the topic has to be cleared by hand.
            m_topic.clear();
            setWindowTitle(tr("Help"));
            setHtml(MissingPage(tr("The help file %1 could not be opened.")
                                    .arg(QString::fromStdString(path.file).toHtmlEscaped())));
            return false;
        }
    }
    ApplyWindowType(path.window.empty() ? m_chm.DefaultWindow() : path.window);
    std::string topic = path.topic.empty() ? m_chm.DefaultTopic() : path.topic;
    const QUrl url = TopicUrl(topic);
    std::string stored;
    // This decides only the return value: an unknown page is still set as source, and loadResource
    // supplies the page that says so.
    const bool found = m_chm.Resolve(TopicOf(url).toStdString(), stored);
    // The same page again is read afresh, so that a page of our own shown since (the
    // file was missing) is replaced.
    if (source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
        reload();
        if (url.hasFragment())
            scrollToAnchor(url.fragment());
    } else {
        setSource(url);
    }
    return found;
}

void HelpViewer::ApplyWindowType(const std::string& name) {
    const HelpWindowType* type = m_chm.FindWindowType(name);
    const QString fallbackTitle =
        m_chm.Title().empty() ? tr("Help") : QString::fromStdString(m_chm.Title());
    if (!type) {
        setWindowTitle(fallbackTitle);
        return;
    }
    setWindowTitle(type->caption.empty() ? fallbackTitle : QString::fromStdString(type->caption));
    // Left 100 and right 740 give a width of 640; an unset rectangle gives 0 and leaves size and
    // position alone.
    const int width = type->right - type->left;
    const int height = type->bottom - type->top;
    if (width > 0 && height > 0) {
        resize(width, height);
        move(type->left, type->top);
    }
}

void HelpViewer::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    // Must come before the base class call, which loads the page and so asks loadResource for
    // names relative to it. From chm:/a/x.htm, "b.htm" becomes chm:/a/b.htm.
    m_base = name.isRelative() ? m_base.resolved(name) : name;
    std::string stored;
    m_topic = m_base.scheme() == kScheme && m_chm.Resolve(TopicOf(m_base).toStdString(), stored)
                  ? stored
                  : std::string();
    QTextBrowser::doSetSource(name, type);
}

void HelpViewer::FollowLink(const QUrl& link) {
    // A relative link has no scheme of its own, so it is resolved before the scheme decides where
    // it goes.
    const QUrl url = link.isRelative() ? m_base.resolved(link) : link;
    if (url.scheme() == kScheme)
        setSource(url);
    else
        QDesktopServices::openUrl(url);
}

QVariant HelpViewer::loadResource(int type, const QUrl& name) {
    const QUrl url = name.isRelative() ? m_base.resolved(name) : name;
    if (url.scheme() != kScheme)
        return {};
    std::string data;
    if (m_chm.Read(TopicOf(url).toStdString(), data))
        return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    // Only a page gets a text in its place; a missing picture or style sheet yields an empty
    // result.
    if (type == QTextDocument::HtmlResource)
        return MissingPage(tr("This help file has no page named \"%1\".")
                               .arg(TopicOf(url).mid(1).toHtmlEscaped()));
    return {};
}

QString HelpViewer::MissingPage(const QString& what) const {
    // Both texts go in with one arg call, so a "%1" inside them is not replaced. what is inserted
    // as HTML, so callers escape names first.
    return QStringLiteral("<html><body><h2>%1</h2><p>%2</p></body></html>")
        .arg(tr("Page not found"), what);
}
