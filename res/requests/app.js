// The request page: search as you type, ask for a song, follow the rotation. Every text
// that came from the server or the singer is set as text, never as markup.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(window.location.search);
  const code = (params.get('code') || '').trim().toUpperCase().slice(0, 8);
  const nameKey = 'karaphon.name';
  let chosen = null;
  let searchTimer = 0;
  let searchRound = 0;

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function minutes(seconds) {
    const s = Math.max(0, Math.round(Number(seconds) || 0));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  function waitText(seconds) {
    const m = Math.round((Number(seconds) || 0) / 60);
    return m < 1 ? 'any moment' : 'about ' + m + ' min';
  }

  function say(text, state) {
    const message = $('message');
    message.textContent = text;
    message.dataset.state = state || '';
  }

  function storedName() {
    try {
      return window.localStorage.getItem(nameKey) || '';
    } catch (e) {
      return '';
    }
  }

  function rememberName(name) {
    try {
      window.localStorage.setItem(nameKey, name);
    } catch (e) {
      // Private browsing: the name is simply asked again next time.
    }
  }

  async function getJson(url) {
    const response = await fetch(url, { cache: 'no-store', credentials: 'same-origin' });
    const body = await response.json().catch(() => ({}));
    return { ok: response.ok, status: response.status, body: body };
  }

  function showResults(songs) {
    const list = $('results');
    list.replaceChildren();
    for (const song of songs) {
      const item = element('li');
      const button = element('button');
      button.type = 'button';
      button.setAttribute('aria-pressed', 'false');
      button.append(element('span', 'title', String(song.title || '')));
      const artist = String(song.artist || '');
      button.append(element('span', 'meta', (artist ? artist + ' \u00b7 ' : '') +
                                             minutes(song.duration)));
      button.addEventListener('click', () => choose(song, button));
      item.append(button);
      list.append(item);
    }
  }

  async function search() {
    const words = $('search').value.trim();
    const round = ++searchRound;
    if (!words) {
      showResults([]);
      $('search-state').textContent = '';
      return;
    }
    $('search-state').textContent = 'Searching\u2026';
    try {
      const answer = await getJson('/api/search?q=' + encodeURIComponent(words));
      if (round !== searchRound) return; // a newer search is on its way
      if (!answer.ok) {
        $('search-state').textContent = String(answer.body.error || 'Search failed');
        showResults([]);
        return;
      }
      const songs = Array.isArray(answer.body.songs) ? answer.body.songs : [];
      $('search-state').textContent = songs.length ? '' : 'No song found';
      showResults(songs);
    } catch (e) {
      if (round === searchRound) $('search-state').textContent = 'The player cannot be reached';
    }
  }

  function choose(song, button) {
    chosen = song;
    for (const other of $('results').querySelectorAll('button'))
      other.setAttribute('aria-pressed', String(other === button));
    $('chosen').textContent = String(song.title || '') +
                              (song.artist ? ' \u2014 ' + String(song.artist) : '');
    $('ask').hidden = false;
    say('', '');
    if (!$('name').value) $('name').focus();
  }

  async function send() {
    const name = $('name').value.trim();
    if (!chosen) return;
    if (!name) {
      say('Give your name first.', 'error');
      $('name').focus();
      return;
    }
    if (!code) {
      say('Scan the code on the singers\u2019 screen to ask for songs.', 'error');
      return;
    }
    $('send').disabled = true;
    try {
      const response = await fetch('/api/requests', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify({ name: name, song: chosen.id, key: Number($('key').value), code: code }),
      });
      const body = await response.json().catch(() => ({}));
      if (response.status === 201) {
        rememberName(name);
        say('Sent! The host will put you in the rotation.', 'sent');
        refreshRotation();
      } else {
        say(String(body.error || 'The request was not taken'), 'error');
      }
    } catch (e) {
      say('The player cannot be reached', 'error');
    } finally {
      $('send').disabled = false;
    }
  }

  function slotText(slot) {
    if (!slot || typeof slot !== 'object') return '\u2014';
    const name = String(slot.name || '');
    return slot.title ? name + ': ' + String(slot.title) : name;
  }

  async function refreshRotation() {
    let answer;
    try {
      answer = await getJson('/api/rotation');
    } catch (e) {
      return;
    }
    if (!answer.ok) return;
    const rotation = answer.body;
    $('now').textContent = slotText(rotation.now);
    $('next').textContent = slotText(rotation.next);
    const me = $('name').value.trim().toLocaleLowerCase();
    const list = $('singers');
    list.replaceChildren();
    let mine = null;
    for (const singer of Array.isArray(rotation.singers) ? rotation.singers : []) {
      const name = String(singer.name || '');
      const item = element('li', '', name + ' ');
      item.append(element('span', 'wait', '(' + waitText(singer.wait) + ')'));
      if (me && name.toLocaleLowerCase() === me) {
        item.classList.add('me');
        mine = singer;
      }
      list.append(item);
    }
    const mineText = $('mine');
    mineText.hidden = !mine;
    if (mine)
      mineText.textContent = 'You are number ' + Number(mine.place) + ': ' + waitText(mine.wait) + '.';
    document.body.dataset.rotation = 'shown';
  }

  function start() {
    const keys = $('key');
    for (let k = -6; k <= 6; ++k) {
      const option = element('option', '', k === 0 ? 'Original key' : (k > 0 ? '+' + k : String(k)));
      option.value = String(k);
      if (k === 0) option.selected = true;
      keys.append(option);
    }
    $('name').value = storedName();
    $('search').addEventListener('input', () => {
      window.clearTimeout(searchTimer);
      searchTimer = window.setTimeout(search, 200);
    });
    $('search').addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        window.clearTimeout(searchTimer);
        search();
      }
    });
    $('send').addEventListener('click', send);
    if (!code) say('Scan the code on the singers\u2019 screen to ask for songs.', '');
    refreshRotation();
    window.setInterval(refreshRotation, 10000);
  }

  start();
})();
