// Lists, describes or calls the editor's canvas tools for the project the
// pane was opened for.
const _marloCanvasTools = [
  "marlo_add_action", "marlo_add_nodes", "marlo_apply_changeset", "marlo_arrange_nodes",
  "marlo_edit_layers", "marlo_estimate_cost", "marlo_focus_nodes", "marlo_generate",
  "marlo_get_batch_status", "marlo_get_canvas", "marlo_get_changes", "marlo_get_generations",
  "marlo_get_layers", "marlo_get_lineage", "marlo_get_node_details", "marlo_get_presence",
  "marlo_get_timeline", "marlo_list_models", "marlo_run_action", "marlo_run_batch",
  "marlo_run_technique", "marlo_search_actions", "marlo_set_selection", "marlo_wait_for_generation",
];
function _canvasTools(listed) {
  return (Array.isArray(listed) ? listed : []).filter((tool) => tool && _marloCanvasTools.includes(tool.name));
}
function _describedTool(tool) {
  return { description: tool.description, inputSchema: tool.inputSchema, name: tool.name };
}
function _otherMarloProject(value, project) {
  return value !== undefined && value !== null && !_sameMarloProject(value, project);
}
function _checkedToolResult(result, project) {
  const payload = _marloToolPayload(result);
  if (!payload) throw new Error("MARLO editor returned an unrecognized result.");
  const failed = payload.ok === false || (result && result.isError === true);
  const unnamed = payload.project_id === undefined || payload.project_id === null;
  if (!_sameMarloProject(payload.project_id, project) && !(failed && unnamed)) {
    throw new Error("MARLO editor returned a different project.");
  }
  const text = JSON.stringify({ isError: failed, payload });
  if (text.length > 1000000) throw new Error("MARLO result is too large.");
  return text;
}
async function _useCanvasTools(input) {
  if (!_atMarloCanvas(input)) throw new Error("MARLO editor changed.");
  const registry = _marloRegistry(true);
  if (!registry) return JSON.stringify({ unavailable: true });
  const tools = _canvasTools(await registry.listTools());
  if (!_atMarloCanvas(input)) throw new Error("MARLO editor changed.");
  if (tools.length === 0) return JSON.stringify({ unavailable: true });
  const request = input.request;
  if (request.action === "catalog") return JSON.stringify({ tools: tools.map(_describedTool) });
  if (request.action === "list") return JSON.stringify({ tools: tools.map((tool) => tool.name) });
  const tool = tools.find((candidate) => candidate.name === request.name);
  if (!tool) return JSON.stringify({ unavailable: true });
  if (request.action === "describe") return JSON.stringify(_describedTool(tool));

  const args = request.arguments;
  const target = args.target;
  const targetObject = target !== undefined && target !== null && typeof target === "object";
  if (
    args.workspace_id !== undefined ||
    (targetObject && target.workspace_id !== undefined) ||
    _otherMarloProject(args.project_id, input.project) ||
    _otherMarloProject(args.expected_project_id, input.project) ||
    (targetObject && _otherMarloProject(target.project_id, input.project)) ||
    (targetObject && _otherMarloProject(target.expected_project_id, input.project))
  ) {
    return JSON.stringify({ isError: true, payload: { error: "Use the MARLO project open in this editor.", ok: false } });
  }
  try {
    localStorage.removeItem("marlo:webmcp-bypass-approvals");
  } catch (error) {
    return JSON.stringify({ unavailable: true });
  }
  const properties = tool.inputSchema && tool.inputSchema.properties;
  const declares = _marloPayloadObject(properties) && Object.prototype.hasOwnProperty.call(properties, "expected_project_id");
  const sent = declares ? { ...args, expected_project_id: input.project } : args;
  const result = await registry.callTool({ arguments: sent, name: tool.name });
  if (!_atMarloCanvas(input)) throw new Error("MARLO editor changed.");
  return _checkedToolResult(result, input.project);
}
