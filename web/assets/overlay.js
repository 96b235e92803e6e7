// Overlay page: a small chip with the runtime's state.
document.addEventListener("DOMContentLoaded", () => {
  window.WyndPage.followRuntime("runtime");
});
