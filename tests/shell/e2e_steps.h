// The page steps every end-to-end scenario drives the program with: a script
// prelude of DOM helpers that runs before each step, and the C++ calls that
// run a step, wait for a condition, settle the page and connect through the
// connection dialog. Test-thread only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/shell/e2e_support.h"
#include "tests/shell/harness.h"
#include "types/json.h"
#include "types/result.h"

namespace vdb::test {

// Script helpers put in front of every step and condition. A step's own body
// runs in a block of its own, so it may declare a name the prelude uses.
inline constexpr const char* kPageSteps = R"JS(
  const q = (sel) => document.querySelector(sel);
  const qa = (sel) => [...document.querySelectorAll(sel)];
  const elementOf = (sel) => {
    const el = typeof sel === 'string' ? q(sel) : sel;
    if (!el) throw 'no element ' + sel;
    return el;
  };
  const click = (sel) => elementOf(sel).click();
  // Types into an input (or the input inside a naive-ui control) the way the
  // browser reports typing; the focus stays, as an editor that commits on
  // Enter needs.
  const type = (sel, value) => {
    const root = elementOf(sel);
    const el = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    if (!el) throw 'no input in ' + root.outerHTML.slice(0, 80);
    el.focus();
    const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, String(value));
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return el;
  };
  // Types and then leaves the input, as a user moving on does. The window may
  // not hold the focus under Xvfb, so the focus events are sent as well.
  const typeAndLeave = (sel, value) => {
    const root = elementOf(sel);
    const box = root.matches('input,textarea') ? root : root.querySelector('input,textarea');
    if (box) {
      box.focus();
      box.dispatchEvent(new FocusEvent('focus'));
    }
    const el = type(root, value);
    el.blur();
    el.dispatchEvent(new FocusEvent('blur'));
  };
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  const pressCtrlK = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
  // Opens the command palette and runs its entry `name`.
  const palette = (name) => {
    pressCtrlK();
    return new Promise((resolve, reject) => setTimeout(() => {
      const entry = q('[data-test="palette-entry"][data-key="' + name + '"]');
      if (!entry) return reject('no palette entry ' + name);
      entry.click();
      resolve(true);
    }, 100));
  };
  const rightClick = (el) => {
    if (!el) throw 'no element to right-click';
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
      clientX: r.left + 12, clientY: r.top + 6 }));
  };
  // The open menu's entry reading `label`: the exact text first, then one
  // that ends with it (after an icon), then one that holds it.
  const pickMenuItem = (label) => {
    const items = qa('.n-dropdown-option-body');
    const text = (e) => e.textContent.trim();
    const item = items.find((e) => text(e) === label) || items.find((e) => text(e).endsWith(label)) ||
      items.find((e) => text(e).includes(label));
    if (!item) throw 'no menu item ' + label + ' in ' + items.map(text).join('|');
    item.click();
  };
  const clickText = (sel, text) => {
    const el = qa(sel).find((e) => e.textContent.trim() === text);
    if (!el) throw 'no ' + sel + ' reading ' + text;
    el.click();
  };
  const buttonWith = (text) => qa('button').find((b) => b.textContent.includes(text));
  // Types into a filterable naive-ui select and takes the typed text with Enter.
  const pick = async (root, value) => {
    root.querySelector('.n-base-selection').click();
    await new Promise((r) => setTimeout(r, 50));
    const box = root.querySelector('input');
    box.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, value);
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
  };
  // A press outside closes naive-ui's open menus.
  const away = () => {
    for (const t of ['mousedown', 'mouseup', 'click']) document.body.dispatchEvent(new MouseEvent(t, { bubbles: true }));
  };
  // Replaces the SQL editor's text as an edit of the user's would, through the editor.
  const setSql = (text) => {
    const view = q('.cm-content').cmTile.root.view;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input.type' });
  };
  // Replaces the SQL editor's text through the browser's own editing commands.
  const setEditor = (text) => {
    const el = q('.cm-content');
    if (!el) throw 'no editor';
    el.focus();
    document.execCommand('selectAll');
    document.execCommand('insertText', false, text);
  };
  const editorText = () => q('.cm-content') ? qa('.cm-content .cm-line').map((l) => l.textContent).join('\n') : null;
  // The page's store, reached the way Vue's devtools reach it.
  const store = () => q('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
  const activeTab = () => q('[data-test="tab"].active') ? q('[data-test="tab"].active').innerText : '';
  // The rows of a naive-ui table (the virtual list draws the visible ones) and their cell texts.
  const gridRows = (sel) => qa(sel + ' tbody tr').filter((tr) => !tr.querySelector('.n-data-table-empty'));
  // A grid that draws only the columns in view draws its cells as blocks, not td.
  const rowTexts = (sel) =>
    gridRows(sel).map((tr) => [...tr.querySelectorAll('.n-data-table-td')].map((td) => td.innerText.trim()));
  // The sidebar tree.
  const byData = (test, name, value) => qa('[data-test="' + test + '"]').find((e) => e.dataset[name] === value);
  const dbRow = (name) => byData('side-db', 'db', name);
  const leaf = (kind, name) => qa('[data-test="side-leaf"]').find((e) => e.dataset.kind === kind && e.dataset.name === name);
  // The server monitor and the users tab.
  const monRows = () => qa('[data-test="mon-table"] tbody tr');
  const monRow = (text) => monRows().find((r) => r.innerText.includes(text));
  const account = (user) => qa('[data-test="usr-account"]').find((r) => r.dataset.user === user);
  // The table designer.
  const pane = (label) => clickText('.n-tabs-tab', label);
  const designRow = (i) => qa('[data-test="design-field-row"]')[i];
)JS";

// Runs `body` after the page steps; its result or what it threw.
inline Result<Json> step(Harness& h, const std::string& body) {
  return h.eval_js(std::string(kPageSteps) + "\n{\n" + body + "\n}");
}

// Runs `body` after the page steps and fails the test when it throws.
inline void expect_step(Harness& h, const std::string& body) {
  Result<Json> r = step(h, body);
  ASSERT_TRUE(r.ok()) << r.error() << "\n  in step: " << body;
}

// The value of the script expression `expr`, or the text of what it threw.
inline Json value(Harness& h, const std::string& expr) {
  Result<Json> r = step(h, "return " + expr);
  return r.ok() ? r.value() : Json(r.error());
}

// Waits until the script expression `condition`, which may use the page steps, holds.
inline bool wait_js(Harness& h, const std::string& condition) {
  return h.wait_for("(() => {" + std::string(kPageSteps) + "\n return " + condition + ";\n})()");
}

inline std::string page_text(Harness& h) {
  Result<Json> r = h.eval_js("return document.body.innerText");
  return r.ok() && r.value().is_string() ? r.value().get<std::string>() : std::string();
}

// `s` as a script string literal.
inline std::string js(const std::string& s) { return Json(s).dump(); }

// Waits until no transition or entrance animation runs, so a screenshot shows
// the page as it stays.
inline void settle(Harness& h) { ASSERT_TRUE(h.settle()); }

// The same, once the status notices have faded: a screenshot shows the page under them.
inline void settle_notices(Harness& h) {
  ASSERT_TRUE(h.wait_for("document.querySelector('.n-message') === null"));
  settle(h);
}

// The page itself closes the splash once it has its state.
inline void wait_for_welcome(Harness& h) {
  ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
  ASSERT_TRUE(h.pump_until([&] { return h.shell().window("splashscreen") == nullptr; }))
      << "the page never closed the splash";
  EXPECT_TRUE(h.window_visible("main"));
}

// Opens the connection dialog with the button `opener` (a data-test name),
// fills it with `server` (a ConnectionConfig object) and presses Save and
// connect. The caller waits for what the connection shows.
inline void save_and_connect(Harness& h, const Json& server, const std::string& opener = "welcome-new-conn") {
  ASSERT_FALSE(server["host"].get<std::string>().empty()) << "VDB_TEST_MYSQL_* not set";
  const std::string open = "[data-test=\"" + opener + "\"]";
  ASSERT_TRUE(h.wait_for("document.querySelector(" + js(open) + ") !== null"));
  expect_step(h, "click(" + js(open) + ")");
  ASSERT_TRUE(h.wait_for("document.querySelector('[data-test=\"conn-host\"]') !== null"));
  expect_step(h, "typeAndLeave('[data-test=\"conn-name\"]', " + Json(server["name"]).dump() + ");"
                 "typeAndLeave('[data-test=\"conn-host\"]', " + Json(server["host"]).dump() + ");"
                 "typeAndLeave('[data-test=\"conn-port\"]', " + Json(server["port"]).dump() + ");"
                 "typeAndLeave('[data-test=\"conn-user\"]', " + Json(server["user"]).dump() + ");"
                 "typeAndLeave('[data-test=\"conn-password\"]', " + Json(server["password"]).dump() + ");");
  expect_step(h, "click('[data-test=\"conn-save-connect\"]')");
}

}  // namespace vdb::test
