window.sharedProbe = 1;
