// Brings one block into view: true, false (refused), null (the editor cannot
// focus yet) or "waiting" (not at the canvas page).
function _focusPending(text) {
  return /transition|not initialized|no measured size|tool.*not (?:found|registered)/i.test(String(text ?? ""))
    ? "null"
    : "false";
}
async function _focusCanvas(input) {
  if (!_atMarloCanvas(input)) return JSON.stringify("waiting");
  const registry = _marloRegistry(false);
  if (!registry) return "null";
  let result;
  try {
    result = await registry.callTool({
      arguments: { duration_ms: 250, ids: [input.nodeId] },
      name: "marlo_focus_nodes",
    });
  } catch (error) {
    return _focusPending(error && error.message !== undefined ? error.message : String(error));
  }
  const payload = _marloToolPayload(result);
  if (payload && payload.applied === true && !(result && result.isError)) return "true";
  return _focusPending(payload?.reason ?? payload?.error ?? _marloFirstText(result));
}
