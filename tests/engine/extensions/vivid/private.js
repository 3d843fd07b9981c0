window.privateProbe = 1;
