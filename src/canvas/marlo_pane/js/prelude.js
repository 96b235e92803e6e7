// Shared by the canvas pane's page requests. Each request's script is this
// prelude, the kind's functions and one call line, run as the body of an
// async function in the editor page; nothing is kept between runs.
function _atMarloCanvas(input) {
  if (window !== window.top) return false;
  if (location.origin !== input.origin) return false;
  let path = location.pathname;
  if (path.endsWith("/")) path = path.slice(0, -1);
  if (path !== input.path) return false;
  return !new URLSearchParams(location.search).has("webmcp_bypass");
}
function _sameMarloProject(reported, project) {
  return reported === project || reported === "prj_" + project;
}
function _marloPayloadObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
function _marloFirstText(result) {
  const content = result && Array.isArray(result.content) ? result.content : [];
  const part = content.find((item) => item && item.type === "text");
  return part ? part.text : undefined;
}
function _marloToolPayload(result) {
  if (result && _marloPayloadObject(result.structuredContent)) return result.structuredContent;
  const text = _marloFirstText(result);
  if (typeof text !== "string") return undefined;
  try {
    const parsed = JSON.parse(text);
    if (_marloPayloadObject(parsed)) return parsed;
  } catch (error) {
    // Not JSON: the text itself may still be an error.
  }
  if (result.isError) return { error: text, ok: false };
  return undefined;
}
function _marloRegistry(withList) {
  const places = [
    typeof document === "undefined" ? undefined : document.modelContext,
    typeof navigator === "undefined" ? undefined : navigator.modelContext,
  ];
  for (const registry of places) {
    if (!registry || typeof registry.callTool !== "function") continue;
    if (withList && typeof registry.listTools !== "function") continue;
    return registry;
  }
  return undefined;
}
