'use strict';

const storageKey = 'vimbo-tarnel-notes';
const form = document.getElementById('note-form');
const input = document.getElementById('note-text');
const list = document.getElementById('notes');
const empty = document.getElementById('empty');
const chime = document.getElementById('chime');

function loadNotes() {
  try {
    const notes = JSON.parse(localStorage.getItem(storageKey) || '[]');
    return Array.isArray(notes) ? notes.filter((note) => typeof note === 'string') : [];
  } catch (_) {
    return [];
  }
}

let notes = loadNotes();

function saveNotes() {
  localStorage.setItem(storageKey, JSON.stringify(notes));
}

function render() {
  list.replaceChildren(...notes.map((text, index) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.textContent = text;
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.title = 'Remove';
    remove.textContent = '×';
    remove.addEventListener('click', () => {
      notes.splice(index, 1);
      saveNotes();
      render();
    });
    item.append(label, remove);
    return item;
  }));
  empty.hidden = notes.length > 0;
  if (navigator.setAppBadge) navigator.setAppBadge(notes.length).catch(() => {});
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  const text = input.value.trim();
  if (!text) return;
  notes.unshift(text);
  saveNotes();
  render();
  input.value = '';
  chime.play().catch(() => {});
});

document.getElementById('export').addEventListener('click', (event) => {
  const blob = new Blob([notes.join('\n') + '\n'], { type: 'text/plain' });
  event.currentTarget.href = URL.createObjectURL(blob);
});

document.getElementById('remind').addEventListener('click', () => {
  if (!('Notification' in window)) return;
  const first = notes[0] || 'The lake is calm.';
  new Notification('Vimbo Tarnel', { body: first, tag: 'reminder' });
});

// The page names its theme either way, so that the window around it follows back to light too.
function setTheme(dark) {
  document.documentElement.classList.toggle('dark', dark);
  document.documentElement.classList.toggle('light', !dark);
}

document.getElementById('theme').addEventListener('click', () => {
  setTheme(!document.documentElement.classList.contains('dark'));
});

setTheme(window.matchMedia('(prefers-color-scheme: dark)').matches);

render();
