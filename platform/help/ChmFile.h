#pragma once
// Read access to a compiled HTML help file: its pages, pictures and style sheets by
// name, its title, default page and default window, and the window types its project
// defined. Page names are found without regard to case, as the help viewer does.
#include <string>
#include <vector>

struct chmFile;

struct HelpWindowType {
    std::string name;    // "home"
    std::string caption; // the window's title
    // Window rectangle in screen pixels as the project gave it; all 0 when not set.
    int left = 0, top = 0, right = 0, bottom = 0;
};

class ChmFile {
public:
    ChmFile() = default;
    ~ChmFile();
    ChmFile(const ChmFile&) = delete;
    ChmFile& operator=(const ChmFile&) = delete;

    // Opens the file at path (closing any open one). Returns false when it is missing
    // or not a compiled help file.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

    // The name under which the file holds the object called name ("Home.htm",
    // "/HOME.HTM" and "home.htm" all give "/home.htm"). False when it holds none.
    bool Resolve(const std::string& name, std::string& stored) const;
    // The bytes of the object called name (found as Resolve finds it).
    bool Read(const std::string& name, std::string& data) const;

    const std::string& Title() const { return m_title; }
    const std::string& DefaultTopic() const { return m_defaultTopic; }
    const std::string& DefaultWindow() const { return m_defaultWindow; }
    const std::vector<HelpWindowType>& WindowTypes() const { return m_windowTypes; }
    // The window type called name, without regard to case; nullptr if there is none.
    const HelpWindowType* FindWindowType(const std::string& name) const;

private:
    bool ReadExact(const std::string& stored, std::string& data) const;
    void ReadSystem();
    void ReadWindows();

    chmFile* m_file = nullptr;
    std::string m_path;
    std::string m_title;
    std::string m_defaultTopic;
    std::string m_defaultWindow;
    std::vector<HelpWindowType> m_windowTypes;
};
