// The version 2 scripting fixture's background page: the tests drive its API from outside.
window.ready = true;
