// A file that executeScript runs: its last value is its result.
document.title + ' from a file';
