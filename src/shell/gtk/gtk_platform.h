#pragma once

// The window shell on GTK 3 and WebKitGTK 4.1. This header stays free of GTK types so that the
// program's entry point can create the platform without seeing the toolkit.

#include "shell/app.h"

#include <memory>

namespace trov::shell::gtk {

class GtkPlatform final : public Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;

    Clock& clock() override;
    MainThread& main_thread() override;
    Desktop& desktop() override;
    Dialogs& dialogs() override;
    Keyring* keyring() override;
    Status start(App&) override;
    UserFolders user_folders() const override;
    std::optional<Monitor> primary_monitor() const override;
    Result<std::shared_ptr<Window>> create_window(App&, const WindowSpec&) override;
    int run(App&) override;
    void exit(int code) override;
    // Defined with the dialog it shows.
    void show_failed_start(const std::string& message) override;
    ExtensionPlatform* extensions() override;

    // Whether the program ended to start anew (the desktop's restart).
    bool restart_requested() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace trov::shell::gtk
