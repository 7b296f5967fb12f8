var a = 1;
if (top != self) window.top.location = window.location;
window.top.location = window.location;
