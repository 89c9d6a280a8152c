#pragma once
// The launcher's web page: WebKitGTK's web view in the launcher's browser area. One host lives
// while the launcher does, reached through g_webViewHost; its reference count starts at 1 and
// its last release deletes it (and the browser with it).
//
// The page can start nothing: navigation stays among the game root's files (a remote launcher
// address may also follow remote links), nothing is downloaded, no window is opened, there is no
// context menu or inspector, and a file: page has no file access beyond the one page the view
// gives it.

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace Platform::Dialogs {

class WebViewHostBase {
public:
    // Answers the count before the call.
    int AddRef() { return m_refs++; }
    // Answers the count after the call; the object is gone at 0.
    int Release();

protected:
    virtual ~WebViewHostBase() = default;

private:
    int m_refs = 1;
};

class WebViewHost final : public WebViewHostBase {
public:
    // Hosts the browser in `area` (a GTK container); `root` is the folder the page may
    // navigate in.
    WebViewHost(GtkWidget* area, std::string root);

    // Creates the browser in the area and opens the address. False, with the reason, when no
    // web view can be made (built without one); a page that later fails to load is reported
    // through the failure callback.
    bool CreateBrowser(const std::string& address, std::string* error);
    // Closes the browser (its page and its web process); the area stays.
    void Close();

    // Called once with the reason when the page cannot be shown.
    void SetFailureCallback(std::function<void(const std::string&)> failed) { m_failed = std::move(failed); }
    // Called when the page's title changes.
    void SetTitleCallback(std::function<void(const std::string&)> titled) { m_titled = std::move(titled); }

    std::string Title() const;
    // The address shown now.
    std::string Address() const;
    bool Loaded() const { return m_loaded; }
    bool Failed() const { return m_failedOnce; }
    // Navigations and downloads refused so far.
    int Refused() const { return m_refused; }
    // The size the page is given on screen (0 x 0 before it is shown).
    void ShownSize(int& width, int& height) const;
    // Runs a script in the page (tests: what a link or a page script would do).
    void RunScript(const std::string& script);

    // Whether a navigation to `uri` may go ahead from a page opened at `address` with the game
    // root `root`.
    static bool MayNavigate(const std::string& uri, const std::string& address, const std::string& root);

    // What the web view's signals report.
    void OnLoaded() { m_loaded = true; }
    void OnFailure(const std::string& reason);
    void OnTitle();
    void OnRefused() { ++m_refused; }
    const std::string& PageAddress() const { return m_address; }
    const std::string& Root() const { return m_root; }

private:
    ~WebViewHost() override;

    GtkWidget* m_area;
    GtkWidget* m_view = nullptr;
    std::string m_root;
    std::string m_address;
    bool m_loaded = false;
    bool m_failedOnce = false;
    int m_refused = 0;
    std::function<void(const std::string&)> m_failed;
    std::function<void(const std::string&)> m_titled;
};

// The host while the launcher lives; null otherwise.
extern WebViewHost* g_webViewHost;

} // namespace Platform::Dialogs
