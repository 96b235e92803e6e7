#pragma once
// The headless desktop's menus: the standard menu bar (a test may replace
// it, or take it away), the items' states as the model holds them, the
// keyboard's first responder (the focused window's web view unless a test
// names another, or none) and the Undo and Redo actions sent to it. The
// control socket reads the menus ({"op":"menus"}), chooses items
// ({"op":"menu_click"}), opens and closes submenus ({"op":"menu_open"},
// {"op":"menu_close"}), sets the first responder ({"op":"first_responder"})
// and refuses the next insert ({"op":"fail_menu_insert"}).

#include <optional>
#include <string>
#include <vector>

#include "platform/menus.hpp"
#include "shell/body.hpp"

namespace wynd::headless {

class HeadlessDesktop;

// The first responder as a test sets it.
struct ResponderChoice {
    // None: the focused window's web view. A label, or an empty text for
    // something that is no web view (a text field of another window).
    std::optional<std::string> label;
};

// One Undo or Redo sent down the responder chain, with the responder then.
struct SentEditAction {
    platform::EditAction action;
    std::optional<std::string> responder;
};

class HeadlessMenus final : public platform::Menus {
public:
    explicit HeadlessMenus(HeadlessDesktop& desktop);

    platform::MenuPtr menu_bar() override { return bar_; }
    std::optional<std::string> first_responder() const override;
    void send_edit_action(platform::EditAction action) override;
    Status before_insert(const platform::Menu& menu, std::size_t index) override;
    void perform(platform::PredefinedAction action) override;

    // Main thread (tests and the control socket).
    void set_menu_bar(platform::MenuPtr bar) { bar_ = std::move(bar); }
    void set_first_responder(ResponderChoice choice) { responder_ = std::move(choice); }
    // The next `count` inserts fail, after `after` more succeeded.
    void fail_inserts(int count, int after = 0) {
        failing_inserts_ = count;
        inserts_before_failing_ = after;
    }
    const std::vector<SentEditAction>& sent() const { return sent_; }
    const std::vector<platform::PredefinedAction>& performed() const { return performed_; }

    // The item with `id`, searched depth first in the menu bar and then in
    // the status items' menus.
    platform::MenuItemPtr find(std::string_view id) const;
    // The entry reached by titles from the menu bar ({"Edit", "Undo"}).
    platform::MenuItemPtr find_path(const std::vector<std::string>& titles) const;
    // The user chooses the item `id` (or the entry at `titles`). Fails when
    // there is none.
    Status click(std::string_view id);
    Status click_path(const std::vector<std::string>& titles);

    // A menu as JSON: [{"kind","id","title","accelerator","enabled","checked","items"},…].
    static shell::Json to_json(const platform::Menu& menu);

private:
    HeadlessDesktop& desktop_;
    platform::MenuPtr bar_;
    ResponderChoice responder_;
    int failing_inserts_ = 0;
    int inserts_before_failing_ = 0;
    std::vector<SentEditAction> sent_;
    std::vector<platform::PredefinedAction> performed_;
};

}  // namespace wynd::headless
