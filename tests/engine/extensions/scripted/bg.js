// The scripting fixture's worker: the tests drive its API from outside.
self.ready = true;
