// The net rules fixture's background: the tests drive its API from outside.
self.ready = true;
