// Runs the canvas pane's page scripts, as the desktop builds them, in fresh
// contexts as async function bodies: a page with `window`, `window.top`,
// `location`, `localStorage`, a fake tool registry on `document` or
// `navigator`, a fake sign-in library and fake timers; and checks each
// case's answer and what reached the registry or the library.
//
//   node page_scripts_harness.mjs <scripts.json>
//
// scripts.json maps a case name to its script. Prints one JSON line per case
// ({"case", "ok", "detail"}) and exits 1 when a case failed or a script had
// no case (or a case no script).

import fs from "node:fs";
import vm from "node:vm";

const scripts = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const EDITOR = "https://editor.test/projects/p1?webmcp=1";
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

let failed = false;
function report(name, ok, detail = "") {
  if (!ok) failed = true;
  console.log(JSON.stringify({ case: name, ok, detail: String(detail) }));
}

// A page. `calls` maps a tool name to (args, page) => result (or throws);
// `list` is what listTools answers (a function may throw or navigate).
function page({
  url = EDITOR, top = true, on = "document", list = [], calls = {}, noList = false,
  storageThrows = false, clerk, clerkAfter,
}) {
  const seen = { calls: [], removed: [], timeouts: [], created: [], activated: [] };
  const context = { URL, URLSearchParams };
  context.window = context;
  context.top = top ? context : {};
  context.location = new URL(url);
  context.document = {};
  context.navigator = {};
  const go = (address) => { context.location = new URL(address); };
  const registry = {
    async callTool(request) {
      seen.calls.push(JSON.parse(JSON.stringify(request)));
      const answer = calls[request.name];
      if (!answer) throw new Error(`Tool ${request.name} not found`);
      return answer(request.arguments, { go });
    },
  };
  if (!noList) registry.listTools = async () => (typeof list === "function" ? list({ go }) : list);
  if (on) context[on].modelContext = registry;
  context.localStorage = {
    removeItem(key) {
      if (storageThrows) throw new Error("SecurityError");
      seen.removed.push(key);
    },
  };
  context.setTimeout = (fn, delay) => {
    seen.timeouts.push(delay);
    if (clerkAfter !== undefined && seen.timeouts.length === clerkAfter) context.Clerk = clerk;
    queueMicrotask(fn);
    return seen.timeouts.length;
  };
  if (clerk && clerkAfter === undefined) context.Clerk = clerk;
  vm.createContext(context);
  return { context, seen };
}

// A sign-in library: `attempt` is what create answers (a function may throw).
function library({ user = null, loaded = true, attempt, activate }, seen) {
  return {
    loaded,
    user,
    client: {
      signIn: {
        async create(params) {
          seen.created.push(params);
          return typeof attempt === "function" ? attempt() : attempt;
        },
      },
    },
    async setActive(params) {
      seen.activated.push(params);
      if (activate) activate();
    },
  };
}

const tool = (name, extra = {}) => ({ name, description: `${name} does`, inputSchema: { type: "object" }, ...extra });
const text = (value) => ({ content: [{ type: "image" }, { type: "text", text: typeof value === "string" ? value : JSON.stringify(value) }] });
const structured = (value, extra = {}) => ({ structuredContent: value, content: [], ...extra });
const canvas = tool("marlo_get_canvas");
const withExpected = tool("marlo_add_nodes", { inputSchema: { properties: { expected_project_id: { type: "string" } } } });
const toolList = [canvas, tool("other_tool"), tool("marlo_focus_nodes_v2"), withExpected];
const guard = { isError: true, payload: { error: "Use the MARLO project open in this editor.", ok: false } };
const card = (id, output) => (output === undefined ? { node_id: id } : { node_id: id, output });
const fullOutput = { asset_id: "as", content: "co", generation_id: "ge", provider_generation_id: "pg", url: "ur", extra: 1 };
const tooLarge = (units) => {
  const shell = JSON.stringify({ isError: false, payload: { project_id: "p1", data: "" } });
  // An emoji counts two UTF-16 units (four bytes): the limit counts units.
  return structured({ project_id: "p1", data: "\u{1F600}" + "x".repeat(units - shell.length - 2) });
};

// Each case: the page, the expected answer (a JSON text's value) or
// thrown message, and a check of what was seen.
const cases = {
  // focus
  focus_applied: { page: { calls: { marlo_focus_nodes: () => structured({ applied: true }) } }, answer: true,
    seen: (s) => same(s.calls, [{ arguments: { duration_ms: 250, ids: ["n1"] }, name: "marlo_focus_nodes" }]) },
  focus_trailing_slash: { page: { url: "https://editor.test/projects/p1/", calls: { marlo_focus_nodes: () => structured({ applied: true }) } }, answer: true },
  focus_other_origin: { page: { url: "https://other.test/projects/p1" }, answer: "waiting", seen: (s) => s.calls.length === 0 },
  focus_other_path: { page: { url: "https://editor.test/projects/p2" }, answer: "waiting" },
  focus_in_a_frame: { page: { top: false }, answer: "waiting" },
  focus_bypass_query: { page: { url: "https://editor.test/projects/p1?webmcp=1&webmcp_bypass" }, answer: "waiting" },
  focus_no_registry: { page: { on: null }, answer: null },
  focus_navigator_registry: { page: { on: "navigator", calls: { marlo_focus_nodes: () => structured({ applied: true }) } }, answer: true },
  focus_throws_not_initialized: { page: { calls: { marlo_focus_nodes: () => { throw new Error("Canvas NOT Initialized"); } } }, answer: null },
  focus_throws_transition: { page: { calls: { marlo_focus_nodes: () => { throw new Error("in a Transition"); } } }, answer: null },
  focus_throws_measured: { page: { calls: { marlo_focus_nodes: () => { throw new Error("node has no measured size"); } } }, answer: null },
  focus_tool_not_registered: { page: { calls: { marlo_focus_nodes: () => { throw new Error("Tool marlo_focus_nodes is not registered"); } } }, answer: null },
  focus_tool_missing: { page: { calls: {} }, answer: null },
  focus_throws_text: { page: { calls: { marlo_focus_nodes: () => { throw "transition running"; } } }, answer: null },
  focus_throws_other: { page: { calls: { marlo_focus_nodes: () => { throw new Error("boom"); } } }, answer: false },
  focus_refused: { page: { calls: { marlo_focus_nodes: () => structured({ applied: false, reason: "locked" }) } }, answer: false },
  focus_reason_pending: { page: { calls: { marlo_focus_nodes: () => structured({ applied: false, reason: "Transition" }) } }, answer: null },
  focus_error_text: { page: { calls: { marlo_focus_nodes: () => ({ ...text("canvas not initialized"), isError: true }) } }, answer: null },
  focus_applied_but_error: { page: { calls: { marlo_focus_nodes: () => structured({ applied: true }, { isError: true }) } }, answer: false },
  // read
  read_some: { page: { calls: { marlo_get_node_details: () => structured({ project_id: "prj_p1",
      cards: [card("x", { url: "ux" }), card("b", fullOutput), card("a"), card("c", { url: "uc" })] }) } },
    answer: [{ node_id: "b", output: { asset_id: "as", content: "co", generation_id: "ge", provider_generation_id: "pg", url: "ur" } },
             { node_id: "c", output: { url: "uc" } }],
    seen: (s) => same(s.calls, [{ arguments: { ids: ["a", "b", "c"] }, name: "marlo_get_node_details" }]) },
  read_nodes_in_text: { page: { calls: { marlo_get_node_details: () => text({ project_id: "p1", nodes: [card("a", { content: "t" })] }) } },
    answer: [{ node_id: "a", output: { content: "t" } }] },
  read_other_project: { page: { calls: { marlo_get_node_details: () => structured({ project_id: "p2", cards: [card("a", { url: "u" })] }) } }, answer: [] },
  read_no_project: { page: { calls: { marlo_get_node_details: () => structured({ cards: [card("a", { url: "u" })] }) } }, answer: [] },
  read_not_ok: { page: { calls: { marlo_get_node_details: () => structured({ ok: false, project_id: "p1", cards: [card("a", { url: "u" })] }) } }, answer: [] },
  read_is_error: { page: { calls: { marlo_get_node_details: () => structured({ project_id: "p1", cards: [card("a", { url: "u" })] }, { isError: true }) } }, answer: [] },
  read_cards_not_list: { page: { calls: { marlo_get_node_details: () => structured({ project_id: "p1", cards: { a: 1 } }) } }, answer: [] },
  read_no_payload: { page: { calls: { marlo_get_node_details: () => text("not json") } }, answer: [] },
  read_not_canvas: { page: { url: "https://editor.test/projects/p1?webmcp_bypass=0" }, answer: [] },
  read_no_registry: { page: { on: null }, answer: [] },
  read_throws: { page: { calls: { marlo_get_node_details: () => { throw new Error("broken"); } } }, throws: "broken" },
  read_page_changed: { page: { calls: { marlo_get_node_details: (a, p) => { p.go("https://editor.test/projects/p9"); return structured({ project_id: "p1", cards: [card("a", { url: "u" })] }); } } }, answer: [] },
  // tools
  tools_catalog: { page: { list: toolList }, answer: { tools: [
      { description: "marlo_get_canvas does", inputSchema: { type: "object" }, name: "marlo_get_canvas" },
      { description: "marlo_add_nodes does", inputSchema: { properties: { expected_project_id: { type: "string" } } }, name: "marlo_add_nodes" }] } },
  tools_list: { page: { list: toolList }, answer: { tools: ["marlo_get_canvas", "marlo_add_nodes"] } },
  tools_list_navigator: { page: { on: "navigator", list: toolList }, answer: { tools: ["marlo_get_canvas", "marlo_add_nodes"] } },
  tools_describe: { page: { list: toolList }, answer: { description: "marlo_get_canvas does", inputSchema: { type: "object" }, name: "marlo_get_canvas" } },
  tools_describe_other: { page: { list: toolList }, answer: { unavailable: true } },
  tools_no_canvas_tool: { page: { list: [tool("other_tool")] }, answer: { unavailable: true } },
  tools_no_list: { page: { noList: true }, answer: { unavailable: true } },
  tools_no_registry: { page: { on: null }, answer: { unavailable: true } },
  tools_not_canvas: { page: { top: false }, throws: "MARLO editor changed." },
  tools_changed_while_listing: { page: { list: (p) => { p.go("https://editor.test/sign-in"); return toolList; } }, throws: "MARLO editor changed." },
  tools_call: { page: { list: toolList, calls: { marlo_get_canvas: () => structured({ project_id: "p1", ok: true, nodes: 3 }) } },
    answer: { isError: false, payload: { project_id: "p1", ok: true, nodes: 3 } },
    seen: (s) => same(s.calls, [{ arguments: { a: 1, project_id: "prj_p1" }, name: "marlo_get_canvas" }]) && same(s.removed, ["marlo:webmcp-bypass-approvals"]) },
  tools_call_sets_expected: { page: { list: toolList, calls: { marlo_add_nodes: () => structured({ project_id: "prj_p1" }) } },
    answer: { isError: false, payload: { project_id: "prj_p1" } },
    seen: (s) => same(s.calls, [{ arguments: { nodes: [], expected_project_id: "p1" }, name: "marlo_add_nodes" }]) },
  tools_guard_expected: { page: { list: toolList, calls: { marlo_add_nodes: () => structured({ project_id: "p1" }) } }, answer: guard,
    seen: (s) => s.calls.length === 0 && s.removed.length === 0 },
  tools_guard_workspace: { page: { list: toolList }, answer: guard, seen: (s) => s.calls.length === 0 },
  tools_guard_target_workspace: { page: { list: toolList }, answer: guard },
  tools_guard_target_project: { page: { list: toolList }, answer: guard },
  tools_failed_without_project: { page: { list: toolList, calls: { marlo_get_canvas: () => ({ ...text("quota"), isError: true }) } },
    answer: { isError: true, payload: { error: "quota", ok: false } } },
  tools_not_ok_without_project: { page: { list: toolList, calls: { marlo_get_canvas: () => structured({ ok: false, why: "x" }) } },
    answer: { isError: true, payload: { ok: false, why: "x" } } },
  tools_success_without_project: { page: { list: toolList, calls: { marlo_get_canvas: () => structured({ ok: true }) } }, throws: "MARLO editor returned a different project." },
  tools_other_project: { page: { list: toolList, calls: { marlo_get_canvas: () => structured({ project_id: "p2" }) } }, throws: "MARLO editor returned a different project." },
  tools_unrecognized: { page: { list: toolList, calls: { marlo_get_canvas: () => ({ content: [{ type: "text", text: 5 }] }) } }, throws: "MARLO editor returned an unrecognized result." },
  tools_exactly_the_limit: { page: { list: toolList, calls: { marlo_get_canvas: () => tooLarge(1000000) } }, length: 1000000 },
  tools_one_over_the_limit: { page: { list: toolList, calls: { marlo_get_canvas: () => tooLarge(1000001) } }, throws: "MARLO result is too large." },
  tools_no_arguments: { page: { list: toolList }, throws: /Cannot read properties of undefined/ },
  tools_storage_throws: { page: { list: toolList, storageThrows: true }, answer: { unavailable: true }, seen: (s) => s.calls.length === 0 },
  tools_changed_while_calling: { page: { list: toolList, calls: { marlo_get_canvas: (a, p) => { p.go("https://editor.test/projects/p1?webmcp_bypass=1"); return structured({ project_id: "p1" }); } } }, throws: "MARLO editor changed." },
};

// Sign-in cases: the page, the answer, the waits, what reached the library.
const complete = { status: "complete", createdSessionId: "sess_1" };
const signInCases = {
  sign_in_redeems: { url: "https://editor.test/sign-in", lib: { attempt: complete }, answer: "true",
    seen: (s) => same(s.created, [{ strategy: "ticket", ticket: "tk" }]) && same(s.activated, [{ session: "sess_1" }]) },
  sign_in_below_the_page: { url: "https://editor.test/sign-in/factor-one", lib: { attempt: complete }, answer: "true" },
  sign_in_letter_after_page: { url: "https://editor.test/sign-inx", lib: { attempt: complete }, answer: "false", seen: (s) => s.created.length === 0 },
  sign_in_other_origin: { url: "https://other.test/sign-in", lib: { attempt: complete }, answer: "false", seen: (s) => s.created.length === 0 },
  sign_in_in_a_frame: { url: "https://editor.test/sign-in", top: false, lib: { attempt: complete }, answer: "false" },
  sign_in_library_never_loads: { url: "https://editor.test/sign-in", answer: "false",
    seen: (s) => s.timeouts.length === 100 && s.timeouts.every((d) => d === 100) },
  sign_in_library_never_ready: { url: "https://editor.test/sign-in", lib: { loaded: false, attempt: complete }, answer: "false",
    seen: (s) => s.timeouts.length === 100 && s.created.length === 0 },
  sign_in_library_loads_late: { url: "https://editor.test/sign-in", lib: { attempt: complete }, after: 5, answer: "true",
    seen: (s) => s.timeouts.length === 5 },
  sign_in_already_signed_in: { url: "https://editor.test/sign-in", lib: { user: { id: "u" }, attempt: complete }, answer: "true",
    seen: (s) => s.created.length === 0 && s.activated.length === 0 },
  sign_in_not_complete: { url: "https://editor.test/sign-in", lib: { attempt: { status: "needs_second_factor" } }, answer: "false",
    seen: (s) => s.activated.length === 0 },
  sign_in_create_throws: { url: "https://editor.test/sign-in", lib: { attempt: () => { throw new Error("expired"); } }, answer: "false" },
  sign_in_activate_throws: { url: "https://editor.test/sign-in", lib: { attempt: complete, activate: () => { throw new Error("x"); } }, answer: "false" },
};

async function run(script, context) {
  return vm.runInContext(`(async function () {\n${script}\n})()`, context);
}

for (const [name, c] of Object.entries(cases)) {
  if (!(name in scripts)) { report(name, false, "no script for this case"); continue; }
  const { context, seen } = page(c.page);
  try {
    const result = await run(scripts[name], context);
    if (c.throws) { report(name, false, `answered ${result} instead of throwing`); continue; }
    if (typeof result !== "string") { report(name, false, `a ${typeof result}, not a JSON text`); continue; }
    if (c.length !== undefined) {
      report(name, result.length === c.length && JSON.parse(result).isError === false, `length ${result.length}`);
      continue;
    }
    const ok = same(JSON.parse(result), c.answer) && (!c.seen || c.seen(seen));
    report(name, ok, `${result} ${JSON.stringify(seen)}`);
  } catch (error) {
    const message = error && error.message;
    const ok = c.throws instanceof RegExp ? c.throws.test(message) : c.throws === message;
    report(name, ok, `threw ${message}`);
  }
}
for (const [name, c] of Object.entries(signInCases)) {
  if (!(name in scripts)) { report(name, false, "no script for this case"); continue; }
  const seen0 = { created: [], activated: [] };
  const lib = c.lib ? library(c.lib, seen0) : undefined;
  const { context, seen } = page({ url: c.url, top: c.top ?? true, clerk: lib, clerkAfter: c.after });
  Object.assign(seen, seen0);
  seen.created = seen0.created;
  seen.activated = seen0.activated;
  try {
    const result = await run(scripts[name], context);
    report(name, result === c.answer && (!c.seen || c.seen(seen)), `${JSON.stringify(result)} ${JSON.stringify(seen)}`);
  } catch (error) {
    report(name, false, `threw ${error && error.message}`);
  }
}
for (const name of Object.keys(scripts)) {
  if (!(name in cases) && !(name in signInCases)) report(name, false, "a script without a case");
}
process.exit(failed ? 1 : 0);
