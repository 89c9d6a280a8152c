#include "Platform/Dialogs/WebViewHost.h"

#include <gtk/gtk.h>
#ifdef KX_HAVE_WEBKIT
#include <webkit2/webkit2.h>
#endif

#include <filesystem>
#include <system_error>

#include "Platform/Base/LeakCheck.h"

namespace Platform::Dialogs {

WebViewHost* g_webViewHost = nullptr;

namespace {

std::string SchemeOf(const std::string& uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos) return std::string();
    std::string scheme = uri.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    return scheme;
}

bool Remote(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The file a file: address names, with its links and dots resolved as far as it exists.
std::string FileOf(const std::string& uri) {
    gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!name) return std::string();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::weakly_canonical(name, ec);
    g_free(name);
    return ec ? std::string() : path.string();
}

#ifdef KX_HAVE_WEBKIT

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && WebViewHost::MayNavigate(uri, host->PageAddress(), host->Root())) {
            webkit_policy_decision_use(decision);
        } else {
            host->OnRefused();
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        host->OnRefused();
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // What the view cannot show would become a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            host->OnRefused();
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    static_cast<WebViewHost*>(data)->OnRefused();
    webkit_download_cancel(download);
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE; // no menu: it would offer to open, save or inspect
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewHost*>(data)->OnLoaded();
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    // A refused navigation interrupts its load; that is the confinement at work, not a failure.
    if (error && error->domain == WEBKIT_POLICY_ERROR) return FALSE;
    if (!host->Loaded())
        host->OnFailure(std::string("the page \"") + (uri ? uri : "") +
                        "\" could not be loaded: " + (error ? error->message : "unknown reason"));
    return FALSE;
}

void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<WebViewHost*>(data)->OnFailure("the web view's page process ended");
}

void OnTitleChanged(GObject*, GParamSpec*, gpointer data) { static_cast<WebViewHost*>(data)->OnTitle(); }

#endif

} // namespace

int WebViewHostBase::Release() {
    const int left = --m_refs;
    if (left == 0) delete this;
    return left;
}

WebViewHost::WebViewHost(GtkWidget* area, std::string root) : m_area(area), m_root(std::move(root)) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(m_root, ec);
    if (!ec) m_root = canonical.string();
}

WebViewHost::~WebViewHost() { Close(); }

bool WebViewHost::MayNavigate(const std::string& uri, const std::string& address, const std::string& root) {
    if (uri == "about:blank") return true;
    const std::string scheme = SchemeOf(uri);
    if (scheme == "file") {
        const std::string file = FileOf(uri);
        if (file.empty() || root.empty()) return false;
        const std::string inside = root.back() == '/' ? root : root + "/";
        return file.compare(0, inside.size(), inside) == 0;
    }
    // A remote page may follow its own web; a page of the game root may not leave it.
    return Remote(scheme) && Remote(SchemeOf(address));
}

bool WebViewHost::CreateBrowser(const std::string& address, std::string* error) {
    m_address = address;
#ifdef KX_HAVE_WEBKIT
    if (m_view) return true;
    // The web engine keeps its one-time allocations for the life of the process.
    [[maybe_unused]] ScopedDriverAllocations driver;
    // The engine's buffer-sharing renderer paints nothing on many X servers (a virtual one, or
    // some GPU drivers) while the page is there; a small page needs no accelerated drawing. A
    // choice the player made in the environment stays.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // A context of its own that keeps nothing on disk: no cache, cookies or storage.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    m_view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    if (!m_view) {
        if (error) *error = "the web view could not be created";
        return false;
    }
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(m_view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
    g_signal_connect(m_view, "notify::title", G_CALLBACK(OnTitleChanged), this);
    g_signal_connect(webkit_web_view_get_context(WEBKIT_WEB_VIEW(m_view)), "download-started",
                     G_CALLBACK(OnDownloadStarted), this);
    // The page fills the area.
    gtk_widget_set_hexpand(m_view, TRUE);
    gtk_widget_set_vexpand(m_view, TRUE);
    gtk_container_add(GTK_CONTAINER(m_area), m_view);
    gtk_widget_show(m_view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), address.c_str());
    return true;
#else
    if (error) *error = "the game was built without a web view (WebKitGTK)";
    return false;
#endif
}

void WebViewHost::Close() {
#ifdef KX_HAVE_WEBKIT
    if (!m_view) return;
    [[maybe_unused]] ScopedDriverAllocations driver;
    WebKitWebView* view = WEBKIT_WEB_VIEW(m_view);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(view), this);
    g_signal_handlers_disconnect_by_data(view, this);
    webkit_web_view_stop_loading(view);
    gtk_widget_destroy(m_view);
    m_view = nullptr;
#endif
}

void WebViewHost::OnFailure(const std::string& reason) {
    if (m_failedOnce) return;
    m_failedOnce = true;
    if (m_failed) m_failed(reason);
}

void WebViewHost::OnTitle() {
    if (m_titled) m_titled(Title());
}

std::string WebViewHost::Title() const {
#ifdef KX_HAVE_WEBKIT
    const char* title = m_view ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(m_view)) : nullptr;
    return title ? title : "";
#else
    return std::string();
#endif
}

std::string WebViewHost::Address() const {
#ifdef KX_HAVE_WEBKIT
    const char* uri = m_view ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view)) : nullptr;
    return uri ? uri : "";
#else
    return std::string();
#endif
}

void WebViewHost::ShownSize(int& width, int& height) const {
    width = m_view ? gtk_widget_get_allocated_width(m_view) : 0;
    height = m_view ? gtk_widget_get_allocated_height(m_view) : 0;
}

void WebViewHost::RunScript(const std::string& script) {
#ifdef KX_HAVE_WEBKIT
    if (m_view)
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
#else
    (void)script;
#endif
}

} // namespace Platform::Dialogs
