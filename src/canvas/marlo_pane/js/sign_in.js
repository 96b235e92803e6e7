// Redeems a sign-in ticket through the editor's sign-in library on its own
// sign-in page: "true" when signed in (already, or now), else "false".
function _paneSignInDelay() {
  return new Promise((resolve) => setTimeout(resolve, 100));
}
async function _signInPane(input) {
  if (window !== window.top || location.origin !== input.origin) return "false";
  const path = location.pathname;
  if (path !== "/sign-in" && !path.startsWith("/sign-in/")) return "false";
  let waited = 0;
  while (!window.Clerk || !window.Clerk.loaded) {
    if (waited >= 10000) return "false";
    await _paneSignInDelay();
    waited += 100;
  }
  const clerk = window.Clerk;
  if (clerk.user) return "true";
  try {
    const attempt = await clerk.client.signIn.create({ strategy: "ticket", ticket: input.ticket });
    if (!attempt || attempt.status !== "complete") return "false";
    await clerk.setActive({ session: attempt.createdSessionId });
    return "true";
  } catch (error) {
    return "false";
  }
}
