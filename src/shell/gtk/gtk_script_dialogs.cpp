#include "shell/gtk/gtk_page_requests.h"
#include "shell/gtk/gtk_window.h"

#include <vector>

namespace trov::shell::gtk {

namespace {

constexpr const char* pending_key = "trov-script-dialogs";

// A page's dialog, held until the shell answers it. Letting go without an answer closes it as
// dismissed: a confirm gets false, a prompt null.
class GtkScriptDialog final : public ScriptDialog {
public:
    GtkScriptDialog(Kind kind, const char* message, const char* default_text, std::string host, WebKitScriptDialog* dialog)
        : ScriptDialog(kind, message ? message : "", default_text ? default_text : "", std::move(host))
        , m_dialog(webkit_script_dialog_ref(dialog))
    {
    }
    ~GtkScriptDialog() override { release(); }

    // The shell did not take the dialog: it goes back to the engine unanswered.
    void disown()
    {
        if (!settle() || !m_dialog)
            return;
        webkit_script_dialog_unref(m_dialog);
        m_dialog = nullptr;
    }

protected:
    void deliver(bool accepted, const std::optional<std::string>& text) override
    {
        if (!m_dialog)
            return;
        if (kind() == Kind::Confirm || kind() == Kind::BeforeUnload)
            webkit_script_dialog_confirm_set_confirmed(m_dialog, accepted);
        else if (kind() == Kind::Prompt && accepted && text)
            webkit_script_dialog_prompt_set_text(m_dialog, text->c_str());
        release();
    }

    void release() override
    {
        if (!m_dialog)
            return;
        // Answered while the engine's signal still runs: the engine finishes the dialog itself
        // once the signal returns, with the answer set here. Closing it now would finish it
        // under the engine, which still holds it.
        if (!m_in_signal)
            webkit_script_dialog_close(m_dialog);
        webkit_script_dialog_unref(m_dialog);
        m_dialog = nullptr;
    }

public:
    // Whether the engine's "script-dialog" signal for this dialog still runs.
    void set_in_signal(bool in_signal) { m_in_signal = in_signal; }

private:
    WebKitScriptDialog* m_dialog;
    bool m_in_signal = false;
};

using Pending = std::vector<std::weak_ptr<GtkScriptDialog>>;

Pending& pending_of(WebKitWebView* webview)
{
    auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(webview), pending_key));
    if (!pending) {
        pending = new Pending;
        g_object_set_data_full(G_OBJECT(webview), pending_key, pending, [](gpointer data) { delete static_cast<Pending*>(data); });
    }
    return *pending;
}

ScriptDialog::Kind kind_of(WebKitScriptDialogType type)
{
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return ScriptDialog::Kind::Alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return ScriptDialog::Kind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return ScriptDialog::Kind::Prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        break;
    }
    return ScriptDialog::Kind::BeforeUnload;
}

gboolean on_script_dialog(WebKitWebView* webview, WebKitScriptDialog* dialog, gpointer)
{
    auto window = GtkShellWindow::from_webview(webview);
    auto handler = window ? window->handlers().script_dialog : nullptr;
    if (!handler)
        return FALSE;
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const char* default_text = type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr;
    // The engine does not say which frame asked: the dialog names the document of the window.
    auto request = std::make_shared<GtkScriptDialog>(kind_of(type), webkit_script_dialog_get_message(dialog), default_text,
        window->document().document().host, dialog);
    Pending& pending = pending_of(webview);
    std::erase_if(pending, [](const auto& weak) { return weak.expired(); });
    pending.push_back(request);
    request->set_in_signal(true);
    bool taken = handler(request);
    request->set_in_signal(false);
    if (!taken) {
        request->disown();
        return FALSE;
    }
    return TRUE;
}

} // namespace

// The document that asked is gone, or is about to be: its dialogs no longer wait for an answer.
void end_script_dialogs(WebKitWebView* webview)
{
    auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(webview), pending_key));
    if (!pending)
        return;
    Pending taken = std::move(*pending);
    pending->clear();
    for (auto& weak : taken) {
        if (auto request = weak.lock())
            request->abandon();
    }
}

namespace {

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        end_script_dialogs(webview);
}

void on_web_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason, gpointer)
{
    end_script_dialogs(webview);
}

void on_destroy(GtkWidget* webview, gpointer)
{
    end_script_dialogs(WEBKIT_WEB_VIEW(webview));
}

} // namespace

void connect_script_dialogs(WebKitWebView* webview)
{
    g_signal_connect(webview, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(webview, "destroy", G_CALLBACK(on_destroy), nullptr);
}

} // namespace trov::shell::gtk
