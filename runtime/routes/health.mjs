// GET /health: answers {"ok":true} so a client can check that it reaches the
// runtime with the right token.
export default function register(app) {
  app.route("GET", "/health", async (req, res, ctx) => {
    ctx.json(200, { ok: true });
  });
}
