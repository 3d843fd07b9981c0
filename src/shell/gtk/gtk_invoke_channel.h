#pragma once

// The invoke channel on WebKitGTK. Pages call through the shell's page-side internals, which hand
// each call to a relay in the shell's private script world; only that world can post to the
// native handler. Messages carry no sender, and the engine gives a popup its opener's content
// manager, so the relay of each web view's top frame is told the token of its document after
// each commit (gtk_document_binding.h), and messages are routed by that token alone. A frame
// other than the top one never gets a token.

#include "shell/window.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace trov::shell::gtk {

class GtkShellWindow;

namespace invoke_channel {

// The shell's own script world, where the relays run; pages cannot reach it.
inline constexpr const char* private_world = "trov-shell";

// Adds the shell's scripts and message handlers to a new content manager.
void install(WebKitUserContentManager*, const std::string& label);

// Tells the relay of the document just committed its token.
void page_committed(WebKitWebView*, const std::string& token, bool popup);

// The features of the last window.open call of the opener's top frame for this address, taken
// once.
WindowFeatures take_open_features(const GtkShellWindow& opener, const std::string& url);

} // namespace invoke_channel

} // namespace trov::shell::gtk
