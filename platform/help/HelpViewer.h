#pragma once
// The help window: shows the pages of a compiled help file, follows the links
// between them and shows their pictures and style sheets, all read from the file.
#include "platform/help/ChmFile.h"
#include "platform/help/HelpPath.h"

#include <QTextBrowser>
#include <QUrl>

class HelpViewer : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Opens path's file (unless it is open already), applies its window type and
    // shows its topic; an unknown topic or a missing file shows a page that says so.
    // Returns false in those two cases.
    bool ShowTopic(const HelpPath& path);

    const ChmFile& File() const { return m_chm; }
    // The page shown, as the file names it ("/home.htm"); "" for a page of our own.
    const std::string& CurrentTopic() const { return m_topic; }

    QVariant loadResource(int type, const QUrl& name) override;

    // The address under which a page of the open file is shown.
    static QUrl TopicUrl(const std::string& topic);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    void ApplyWindowType(const std::string& name);
    void FollowLink(const QUrl& link);
    QString MissingPage(const QString& what) const;

    ChmFile m_chm;
    std::string m_topic;
    QUrl m_base; // the page being loaded, against which relative names resolve
};
