// The shell's dialog layer on GTK: what the user sees, what comes back, and how a dialog ends.

#include "dialog_support.h"
#include "engine_support.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <optional>

using namespace trov;
using namespace trov::engine;

namespace {

TEST(Dialogs, ShowsPlainTextAndAnswersWithEntriesAndChoice)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            shell::App& app = main->app();
            auto other = app.create_window(shell::WindowSpec{.label = "trov-other", .url = "about:blank"});
            ASSERT_TRUE(other.ok());

            shell::DialogSpec spec;
            spec.title = "Sign In to <b>host</b>";
            spec.message = "Enter %s & <i>more</i>";
            spec.entries = {{"Username:", "guest", false}, {"Password:", "", true}};
            spec.choices = {"alice", "bob_the_builder", "carol"};
            spec.selected_choice = 1;
            spec.buttons = {"Sign_In", "Cancel"};
            spec.default_button = 0;
            spec.cancel_button = 1;
            int answers = 0;
            shell::DialogAnswer answer;
            ASSERT_TRUE(wait_until([&] { return gtk_window_get_focus(toplevel_of(main)) == GTK_WIDGET(main->webview()); }));
            auto handle = app.dialogs().show(main.get(), spec, [&](shell::DialogAnswer a) {
                ++answers;
                answer = a;
            });
            ASSERT_TRUE(handle.ok());
            GtkDialog* dialog = wait_for_dialog(toplevel_of(main));
            ASSERT_TRUE(dialog);

            // Modal for its own window's page only: the page takes no input, the window manager
            // is told that the dialog is modal, but nothing grabs the input of the window's title
            // bar or menu; the dialog and its window have a group of their own.
            EXPECT_TRUE(page_blocked(main));
            EXPECT_TRUE(gdk_window_get_modal_hint(gtk_widget_get_window(GTK_WIDGET(dialog))));
            EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
            EXPECT_EQ(gtk_grab_get_current(), nullptr);
            GtkWindowGroup* group = gtk_window_get_group(GTK_WINDOW(dialog));
            EXPECT_EQ(group, gtk_window_get_group(toplevel_of(main)));
            EXPECT_NE(group, gtk_window_get_group(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(
                                 std::dynamic_pointer_cast<shell::gtk::GtkShellWindow>(*other)->webview())))));
            EXPECT_NE(group, gtk_window_get_group(nullptr));

            // Texts exactly as given, never read as markup, format or mnemonic.
            EXPECT_EQ(dialog_texts(dialog),
                (std::vector<std::string>{"Sign In to <b>host</b>", "Enter %s & <i>more</i>", "Username:", "Password:"}));
            EXPECT_FALSE(dialog_uses_markup(dialog));
            // The affirmative button, the first of the spec, at the right end.
            EXPECT_EQ(dialog_buttons(dialog), (std::vector<std::string>{"Cancel", "Sign_In"}));

            auto entries = dialog_entries(dialog);
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_TRUE(gtk_entry_get_visibility(entries[0]));
            EXPECT_FALSE(gtk_entry_get_visibility(entries[1]));
            // The first entry has the focus with its text selected, so typing replaces it.
            EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), GTK_WIDGET(entries[0]));
            int start = 0;
            int end = 0;
            EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entries[0]), &start, &end));
            EXPECT_EQ(start, 0);
            EXPECT_EQ(end, 5);
            GtkListBox* choices = dialog_choices(dialog);
            ASSERT_TRUE(choices);
            EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(choices)), 1);

            gtk_entry_set_text(entries[0], "ann");
            gtk_entry_set_text(entries[1], "s3cret <&>");
            gtk_list_box_select_row(choices, gtk_list_box_get_row_at_index(choices, 2));
            ASSERT_TRUE(press_dialog_button(dialog, "Sign_In"));
            // A pressed button answers from the click itself.
            EXPECT_EQ(answers, 1);
            EXPECT_EQ(answer.button, 0u);
            EXPECT_EQ(answer.entries, (std::vector<std::string>{"ann", "s3cret <&>"}));
            EXPECT_EQ(answer.choice, 2u);
            EXPECT_FALSE((*handle)->is_open());
            EXPECT_TRUE(wait_until([&] { return find_dialog() == nullptr; }));
            // The page takes input again, with the focus it had.
            EXPECT_FALSE(page_blocked(main));
            EXPECT_EQ(gtk_window_get_focus(toplevel_of(main)), GTK_WIDGET(main->webview()));
            (*handle)->close();
            wait_until([] { return false; }, std::chrono::milliseconds(50));
            EXPECT_EQ(answers, 1);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

TEST(Dialogs, EscapeAndEnterAndEveryOtherEnding)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            shell::App& app = main->app();
            std::vector<std::optional<size_t>> answers;
            auto record = [&](shell::DialogAnswer a) { answers.push_back(a.button); };
            auto wait_answers = [&](size_t n) { return wait_until([&] { return answers.size() >= n; }); };

            shell::DialogSpec confirm;
            confirm.title = "Leave?";
            confirm.buttons = {"OK", "Cancel"};
            confirm.default_button = 0;
            confirm.cancel_button = 1;

            // Escape presses the cancel button.
            ASSERT_TRUE(app.dialogs().show(main.get(), confirm, record).ok());
            GtkDialog* dialog = wait_for_dialog();
            ASSERT_TRUE(dialog);
            send_key(dialog, GDK_KEY_Escape);
            ASSERT_TRUE(wait_answers(1));
            EXPECT_EQ(answers[0], 1u);

            // Enter in an entry presses the default button.
            shell::DialogSpec prompt = confirm;
            prompt.entries = {{"", "default", false}};
            ASSERT_TRUE(app.dialogs().show(main.get(), prompt, record).ok());
            dialog = wait_for_dialog();
            ASSERT_TRUE(dialog);
            gtk_widget_activate(GTK_WIDGET(dialog_entries(dialog)[0]));
            ASSERT_TRUE(wait_answers(2));
            EXPECT_EQ(answers[1], 0u);

            // Without a cancel button Escape dismisses.
            shell::DialogSpec alert;
            alert.title = "Note";
            alert.buttons = {"OK"};
            ASSERT_TRUE(wait_until([&] { return find_dialog() == nullptr; }));
            ASSERT_TRUE(app.dialogs().show(main.get(), alert, record).ok());
            dialog = wait_for_dialog();
            ASSERT_TRUE(dialog);
            send_key(dialog, GDK_KEY_Escape);
            ASSERT_TRUE(wait_answers(3));
            EXPECT_EQ(answers[2], std::nullopt);

            // Closed through the handle: dismissed, but never inside close().
            auto handle = app.dialogs().show(nullptr, alert, record);
            ASSERT_TRUE(handle.ok());
            ASSERT_TRUE(wait_for_dialog());
            (*handle)->close();
            EXPECT_EQ(answers.size(), 3u);
            EXPECT_FALSE((*handle)->is_open());
            ASSERT_TRUE(wait_answers(4));
            EXPECT_EQ(answers[3], std::nullopt);

            // Its window closes: dismissed once.
            auto extra = app.create_window(shell::WindowSpec{.label = "trov-extra", .url = "about:blank"});
            ASSERT_TRUE(extra.ok());
            ASSERT_TRUE(app.dialogs().show(extra->get(), confirm, record).ok());
            ASSERT_TRUE(wait_for_dialog());
            ASSERT_TRUE((*extra)->close().ok());
            EXPECT_EQ(answers.size(), 4u);
            ASSERT_TRUE(wait_answers(5));
            EXPECT_EQ(answers[4], std::nullopt);
            EXPECT_TRUE(wait_until([&] { return find_dialog() == nullptr; }));
            wait_until([] { return false; }, std::chrono::milliseconds(50));
            EXPECT_EQ(answers.size(), 5u);
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

// A dialog of a hidden window does not show on its own, untitled and without its window: it
// waits for the window, shows above it once it is back, and hides with it again.
TEST(Dialogs, AHiddenWindowsDialogWaitsForItsWindowAndFollowsIt)
{
    isolate_user_folders();
    int status = run_fixture(
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            shell::App& app = main->app();
            GtkWindow* window = toplevel_of(main);
            // Shown at start-up first, then put away.
            ASSERT_TRUE(wait_until([&] { return main->is_visible().value_or(false); }));
            ASSERT_TRUE(main->hide().ok());
            shell::DialogSpec spec;
            spec.title = "example.com";
            spec.message = "Still there?";
            spec.buttons = {"OK"};
            std::optional<shell::DialogAnswer> answer;
            ASSERT_TRUE(app.dialogs().show(main.get(), spec, [&](shell::DialogAnswer a) { answer = a; }).ok());
            EXPECT_FALSE(wait_until([] { return find_dialog() != nullptr; }, std::chrono::milliseconds(500)));
            EXPECT_TRUE(page_blocked(main));

            // Mapped after its window, the dialog stands above it even without a window manager.
            ASSERT_TRUE(main->show().ok());
            GtkDialog* dialog = wait_for_dialog(window);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(wait_until([&] { return stacking_place(GTK_WIDGET(dialog)) > stacking_place(GTK_WIDGET(window)); }));
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "example.com");

            ASSERT_TRUE(main->hide().ok());
            EXPECT_TRUE(wait_until([] { return find_dialog() == nullptr; }));
            ASSERT_TRUE(main->show().ok());
            EXPECT_TRUE(wait_until([&] { return find_dialog(window) == dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
            EXPECT_FALSE(answer);
            ASSERT_TRUE(press_dialog_button(dialog, "OK"));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->button, 0u);
            EXPECT_TRUE(wait_until([&] { return !page_blocked(main); }));
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
