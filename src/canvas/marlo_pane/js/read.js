// The outputs of the requested nodes, in the editor's order.
async function _readCanvas(input) {
  if (!_atMarloCanvas(input)) return "[]";
  const registry = _marloRegistry(false);
  if (!registry) return "[]";
  const result = await registry.callTool({ arguments: { ids: input.ids }, name: "marlo_get_node_details" });
  if (!_atMarloCanvas(input) || (result && result.isError)) return "[]";
  const payload = _marloToolPayload(result);
  if (!payload || payload.ok === false || !_sameMarloProject(payload.project_id, input.project)) return "[]";
  const cards = payload.cards ?? payload.nodes ?? [];
  if (!Array.isArray(cards)) return "[]";
  const wanted = new Set(input.ids);
  const entries = [];
  for (const card of cards) {
    if (!card || card.output === undefined || card.output === null || !wanted.has(card.node_id)) continue;
    const output = card.output;
    entries.push({
      node_id: card.node_id,
      output: {
        asset_id: output.asset_id,
        content: output.content,
        generation_id: output.generation_id,
        provider_generation_id: output.provider_generation_id,
        url: output.url,
      },
    });
  }
  return JSON.stringify(entries);
}
