// Start page: shows whether the runtime answered.
document.addEventListener("DOMContentLoaded", () => {
  window.WyndPage.followRuntime("runtime");
});
