/*
 * Starts the application. It parses both configurations, then builds the shell context on a thread
 * of its own with a set stack size. It then fills the AppBuilder with the window-state,
 * single-instance, page-load, command, passkey, setup and window-event hooks, which share one
 * StartupRevealed object. Once the app is built, the attachments, the revealed state, an optional
 * extension system and the language source go into its managed state before run. Startup failures
 * go through fail.
 */
#include "app/run.h"

#include "app/authentication.h"
#include "app/capability.h"
#include "app/commands.h"
#include "app/downloads/engine_download_handler.h"
#include "app/extensions/host.h"
#include "app/language.h"
#include "app/lifecycle.h"
#include "app/navigation.h"
#include "app/passkey/ceremony.h"
#include "app/recovery.h"
#include "app/script_dialogs.h"
#include "shell/plugins/single_instance.h"
#include "shell/plugins/window_state.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace trov {

namespace {

// Copies the package's assets and icons into the context and adds the capability document. A
// capability document that does not parse fails the whole context.
Result<shell::Context> build_context(const Package& package, const shell::ShellConfig& app_config)
{
    shell::Context context;
    context.config = app_config;
    context.assets = std::make_shared<shell::AssetStore>(package.assets);
    context.icons.assign(package.icons.begin(), package.icons.end());
    context.authority = std::make_shared<shell::Authority>();
    context.authority->add(TROV_TRY(shell::parse_capability(trov_capability_document())));
    return context;
}

struct ContextJob {
    const Package* package;
    const shell::ShellConfig* app_config;
    // Empty until the thread runs; run_context_job fills it before returning, and the caller reads
    // it only after the join.
    std::optional<Result<shell::Context>> result;
};

// Has the pthread start signature. The job lives on the caller's stack, which is valid only
// because the caller joins before returning.
void* run_context_job(void* argument)
{
    auto* job = static_cast<ContextJob*>(argument);
    job->result.emplace(build_context(*job->package, *job->app_config));
    return nullptr;
}

// A start that fails says why on standard error and, for someone who started the program from
// a desktop's menu and so sees no terminal, on screen where the platform can.
int fail(shell::Platform& platform, const std::string& message, int status)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    // The same message goes to both outputs, and the given status is returned unchanged.
    platform.show_failed_start(message);
    return status;
}

} // namespace

// Each hook is a plain function. run_app puts whatever attachments RunOptions carries into the
// app's managed state.
WindowAttachments default_window_attachments()
{
    WindowAttachments attachments;
    attachments.popup_close = install_popup_close_hook;
    attachments.script_dialogs = install_script_dialog_hooks;
    attachments.navigation_buttons = install_navigation_buttons;
    attachments.authentication = install_authentication;
    attachments.downloads = on_download_event;
    attachments.passkeys = passkey::install_passkey_handler;
    return attachments;
}

Result<shell::Context> build_context_on_thread(const Package& package, const shell::ShellConfig& app_config)
{
    ContextJob job{&package, &app_config, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The stack size is set to context_stack_size. The caller waits for the thread, so building
    // the context stays synchronous.
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return make_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    // The name only labels the thread; any failure to set it is ignored.
    pthread_setname_np(thread, "trov-context");
    pthread_join(thread, nullptr);
    if (!job.result->ok())
        return make_error("the generated application context panicked during its creation: " + job.result->error().message);
    return std::move(*job.result).value();
}

int run_app(shell::Platform& platform, const Package& package, RunOptions options)
{
    auto parsed = parse_trov_config(package.trov_config);
    if (!parsed.ok())
        return fail(platform, "Failed to parse trov config: " + parsed.error().message, fatal_exit_status);
    TrovConfig config = std::move(parsed).value();
    // Values from the package replace what trov.json set for the user script and the extensions
    // folder.
    if (package.user_script)
        config.user_script = std::string(*package.user_script);
    if (package.extensions_dir)
        config.extensions_dir = std::filesystem::path(std::string(*package.extensions_dir));
    config.use_identifier = package.use_identifier;

    auto app_config = shell::parse_shell_config(package.app_config);
    if (!app_config.ok())
        return fail(platform, "Failed to parse the application configuration: " + app_config.error().message, fatal_exit_status);
    if (config.windows.empty())
        return fail(platform, "trov.json must define at least one window configuration", fatal_exit_status);
    // Only the first window configuration drives the startup flags below.
    const WindowConfig w = config.windows.front();

    // Login-item upkeep runs before the context is built, and only when the identifier is in use.
    if (config.use_identifier)
        maintain_login_item(app_config->identifier, config.launch_at_login, options.getenv);

    auto context = build_context_on_thread(package, *app_config);
    if (!context.ok())
        return fail(platform, context.error().message, fatal_exit_status);
    if (config.use_identifier) {
        context->config.identifier = app_config->identifier;
        if (app_config->product_name)
            context->config.product_name = app_config->product_name;
    }

    auto revealed = std::make_shared<StartupRevealed>();
    const bool tray_on = config.system_tray.current();
    // The window starts hidden only when it asks to start in the tray and the tray is on.
    const bool hidden_start = w.start_to_tray && tray_on;
    const bool restores = restores_last_url(w);
    // A fullscreen window saves only its fullscreen state. Other windows save size, position,
    // maximized state and decorations.
    const uint32_t state_flags = w.fullscreen ? shell::state_flags::fullscreen
                                              : (shell::state_flags::size | shell::state_flags::position | shell::state_flags::maximized
                                                    | shell::state_flags::decorations);

    shell::AppBuilder builder;
    builder.on_web_process_terminated(on_web_process_terminated);
    builder.plugin(std::make_unique<shell::WindowStatePlugin>(state_flags, is_tracked_window_label));
    if (!config.multi_instance) {
        // The single-instance plugin uses the run's environment reader unless it was given one of
        // its own.
        if (!options.single_instance.getenv)
            options.single_instance.getenv = options.getenv;
        builder.plugin(std::make_unique<shell::SingleInstancePlugin>(
            [revealed, multi_window = config.multi_window](shell::App& app, const shell::SecondStart& start) {
                // A second start is handed to the running instance with its startup id. It shares
                // the revealed state with the page-load and window-event hooks.
                on_second_instance(app, *revealed, multi_window, shell::launch_of(start.startup_id));
            },
            options.single_instance));
    }
    builder.on_page_load([revealed, hidden_start](shell::App& app, shell::Window& window, const std::string& url, shell::PageLoadEvent event) {
        on_page_load_reveal(app, window, url, event, *revealed, hidden_start);
    });
    builder.invoke_handler(dispatch_page_command);
    builder.message_channel(passkey::passkey_channel(options.passkey_services));
    SetupValues values{*app_config, config, w.activation_shortcut, revealed, config.multi_window, w.enable_find, tray_on, w.fullscreen,
        hidden_start};
    // values is copied into the closure, so setup keeps its own copy after run_app's locals are
    // gone.
    builder.setup([values, services = options.services](shell::App& app) { return setup_app(app, values, services); });
    builder.on_window_event([revealed, restores, hide_on_close = w.hide_on_close](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
        on_main_window_event(app, window, event, *revealed, restores, hide_on_close);
    });

    auto app = builder.build(std::move(context).value(), platform);
    if (!app.ok())
        return fail(platform, "[Trov] Fatal error while building the shell application: " + app.error().message, 1);
    (*app)->manage(std::make_shared<WindowAttachments>(std::move(options.attachments)));
    (*app)->manage(revealed);
    // The extension system exists only when an extensions folder is configured. Its UI language
    // comes from the first preferred language, and only when an environment reader is present.
    if (config.extensions_dir) {
        auto system = std::make_shared<extensions::ExtensionSystem>();
        system->worker_idle_limit = options.worker_idle_limit;
        if (options.getenv)
            system->ui_language = extensions::ui_language_tag(first_preferred_language(options.getenv));
        (*app)->manage(system);
    }
    (*app)->manage(std::make_shared<LanguageSource>(LanguageSource{options.getenv}));
    int status = (*app)->run([revealed, restores](shell::App& app, const shell::RunEvent& event) { on_run_event(app, event, *revealed, restores); });
    // Told once the application and its windows are gone, so that nothing of a program that
    // failed to start is left on screen beside the message.
    std::optional<std::string> failure = (*app)->failed_start();
    // The app and its windows are destroyed here, after the failure message was copied out, so the
    // message is shown with nothing else left on screen.
    app->reset();
    if (failure)
        platform.show_failed_start(*failure);
    return status;
}

} // namespace trov
