#pragma once

// Start-up: from the documents packed into the program to the running event loop.

#include "app/extensions/worker_lifetime.h"
#include "app/login_item.h"
#include "app/package.h"
#include "app/passkey/services.h"
#include "app/setup.h"
#include "app/window_builder.h"
#include "shell/app.h"
#include "shell/plugins/single_instance.h"

namespace trov {

inline constexpr int fatal_exit_status = 101;
inline constexpr size_t context_stack_size = 8 * 1024 * 1024;

// The add-ons of the shell's own windows.
WindowAttachments default_window_attachments();

// What start-up plugs into the application besides its documents.
struct RunOptions {
    GetEnv getenv;
    DesktopServices services;
    WindowAttachments attachments = default_window_attachments();
    // Where the single-instance socket is and how it serves; tests give it a place of their own.
    shell::SingleInstanceOptions single_instance;
    // What the passkey ceremonies work with, made when the first passkey message arrives.
    std::function<passkey::PasskeyServices(shell::App&)> passkey_services = passkey::default_passkey_services;
    // How long an extension's service worker may stay idle before it is suspended.
    shell::Duration worker_idle_limit = extensions::worker_idle_limit;
};

// Runs the program to its end and answers the exit status.
int run_app(shell::Platform&, const Package&, RunOptions);

// Builds the application context on a thread of its own with an 8 MiB stack.
Result<shell::Context> build_context_on_thread(const Package&, const shell::ShellConfig&);

} // namespace trov
