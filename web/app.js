// The live cockpit page: the crew's panels (pictures polled, clicks sent), the live channel (a
// WebSocket carrying the timeline, commands, the captain's voice and the crew's audio), the captain's
// controls and the typed-phrase box.
'use strict';

const $ = id => document.getElementById(id);
const params = new URLSearchParams(location.search);
const VOICE_RATE = 16000;
const counters = { audioBytes: 0, audioChunks: 0, voiceBytes: 0, events: 0, errors: 0 };
let socket = null;
let grammar = null;

// ---- the live channel ----

function send(fields) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return false;
  socket.send(new URLSearchParams(fields).toString());
  return true;
}

function report() {
  const fields = { do: 'report' };
  for (const [k, v] of Object.entries(counters)) fields[k] = String(v);
  fields.audioContext = crewAudio.context ? crewAudio.context.state : 'none';
  fields.mic = mic.state;
  send(fields);
}

function connect() {
  socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/live');
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => {
    $('connection').textContent = 'connected';
    $('connection').className = 'muted';
    if (params.get('listen') === '1') { $('handsfree').checked = true; mic.handsFree(true); }
  };
  socket.onclose = () => {
    $('connection').textContent = 'simulator not answering (reconnecting)';
    $('connection').className = 'warning';
    mic.talking = false;  // asked for again once the channel is back (hands-free)
    setTimeout(connect, 1000);
  };
  socket.onmessage = m => {
    if (m.data instanceof ArrayBuffer) return crewAudio.play(m.data);
    const message = JSON.parse(m.data);
    if (message.type === 'hello') welcome(message);
    else if (message.type === 'history') showHistory(message.events);
    else if (message.type === 'event') showEvent(message.event);
    else if (message.type === 'talk') mic.talkState(message.state === 'open');
    else if (message.type === 'error') { counters.errors++; addLine('page', message.message, 'bad'); }
  };
}

// What the run is at when the page connects (opened late, reloaded, or back after a lost channel).
function welcome(hello) {
  crewAudio.rate = hello.audioRate;
  const state = hello.state || {};
  if (state.phase) $('phase').textContent = 'phase: ' + state.phase.phase;
  if (hello.talk === 'taken' && mic.state === 'off') $('mic').textContent = 'another page holds the talk';
}

// ---- what happened: the timeline as a strip ----

// The strip as it was before this page connected: replaces what the page showed (after a reconnect
// it would be there twice).
function showHistory(events) {
  $('events').innerHTML = '';
  for (const e of events) showEvent(e);
}

const cueWords = new Map();
// "us_captain,_check_speed" -> "captain, check speed" (the accent prefix dropped)
function cueToWords(cue) {
  const bare = cue.replace(/^[a-z]{2}(?=_)/, '');
  if (cueWords.has(bare)) return cueWords.get(bare);
  return bare.replace(/_/g, ' ').replace(/\s+/g, ' ').trim();
}

function clock(ms) {
  const s = Math.floor(ms / 1000);
  return String(Math.floor(s / 60)).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0');
}

function addLine(ms, text, kind) {
  const li = document.createElement('li');
  const t = document.createElement('span');
  t.className = 't';
  t.textContent = typeof ms === 'number' ? clock(ms) : ms;
  li.append(t, text);
  li.className = kind;
  const list = $('events');
  list.prepend(li);
  while (list.childElementCount > 200) list.lastChild.remove();
}

// Which events the strip shows, and how. Warnings (the first officer's "captain, ..." calls, anything
// refused or not heard) are red.
function showEvent(e) {
  counters.events++;
  const f = e;
  switch (e.kind) {
    case 'phase': $('phase').textContent = 'phase: ' + f.phase; return addLine(e.t * 1000, 'phase ' + f.phase, 'did');
    case 'heard': return addLine(e.t * 1000, 'heard "' + f.phrase + '"', 'heard');
    case 'not-heard': return addLine(e.t * 1000, 'not heard "' + (f.phrase || '') + '": ' + f.why, 'bad');
    case 'voice-adapted': return addLine(e.t * 1000, 'the crew is used to your voice now (' + f.commands + ' commands)', 'did');
    case 'cue': {
      const words = cueToWords(f.cue || '');
      return addLine(e.t * 1000, 'crew: "' + words + '"', /^captain/.test(words) ? 'bad' : 'said');
    }
    case 'cue-missing': return addLine(e.t * 1000, 'no voice for ' + f.cue, 'bad');
    case 'flow': return addLine(e.t * 1000, 'flow ' + f.flow + ' ' + f.event, 'did');
    case 'key': return addLine(e.t * 1000, 'switch ' + (f.control || f.name || f.event), 'did');
    case 'aircraft': return addLine(e.t * 1000, f.what + ' ' + (f.state || ''), 'did');
    case 'text': return addLine(e.t * 1000, 'on screen: ' + f.text, 'did');
    case 'click': if (f.ignored) return addLine(e.t * 1000, 'click ' + f.gauge + ': ' + f.ignored, 'bad'); return;
    case 'page':
      if (f.refused) return addLine(e.t * 1000, 'refused: ' + f.refused, 'bad');
      if (f.line) return addLine(e.t * 1000, 'you: ' + f.line, 'did');
      if (f.phrase) return addLine(e.t * 1000, 'you typed "' + f.phrase + '"', 'did');
      return;
    case 'scenario-error': case 'calc-error': return addLine(e.t * 1000, e.kind + ': ' + (f.problem || f.text), 'bad');
  }
}

// ---- the panels ----

let gauges = [], zoom = 1.5, repeatTimer = null;

function postClick(name, x, y, button) {
  const fields = { do: 'click', gauge: name, x: String(x), y: String(y), button };
  if (send(fields)) return;
  fetch('/click', { method: 'POST', body: new URLSearchParams({ gauge: name, x, y, button }) });
}

function stopRepeat() {
  if (repeatTimer) { clearInterval(repeatTimer); clearTimeout(repeatTimer); }
  repeatTimer = null;
}

function buildGauges() {
  const box = $('gauges');
  box.innerHTML = '';
  for (const g of gauges) {
    const fig = document.createElement('figure');
    const cap = document.createElement('figcaption');
    cap.textContent = g.name + (g.open ? '' : ' (window closed)');
    const img = document.createElement('img');
    img.id = 'g-' + g.name;
    img.width = Math.round(g.width * zoom);
    img.height = Math.round(g.height * zoom);
    if (!g.open) img.className = 'closed';
    img.draggable = false;
    const where = e => [Math.floor(e.offsetX / zoom), Math.floor(e.offsetY / zoom)];
    img.addEventListener('contextmenu', e => e.preventDefault());
    img.addEventListener('mousedown', e => {
      e.preventDefault();
      const [x, y] = where(e);
      const button = ['left', 'middle', 'right'][e.button] || 'left';
      postClick(g.name, x, y, button);
      if (button !== 'left') return;
      stopRepeat();
      repeatTimer = setTimeout(() => { repeatTimer = setInterval(() => postClick(g.name, x, y, 'repeat'), 150); }, 500);
    });
    img.addEventListener('mouseleave', stopRepeat);
    img.addEventListener('wheel', e => {
      e.preventDefault();
      const [x, y] = where(e);
      postClick(g.name, x, y, e.deltaY < 0 ? 'wheelup' : 'wheeldown');
    }, { passive: false });
    fig.append(cap, img);
    box.append(fig);
  }
}

async function listGauges() {
  try {
    const j = await (await fetch('/gauges')).json();
    $('status').textContent = j.lastClick || '';
    const shape = JSON.stringify(j.gauges.map(g => [g.name, g.open]));
    if (shape !== JSON.stringify(gauges.map(g => [g.name, g.open]))) { gauges = j.gauges; buildGauges(); }
  } catch (e) { $('status').textContent = 'simulator not answering'; }
}

function refreshPictures() {
  const t = Date.now();
  for (const g of gauges) {
    const img = document.getElementById('g-' + g.name);
    if (img) img.src = '/gauge/' + encodeURIComponent(g.name) + '.png?t=' + t;
  }
}

// ---- the captain's voice: the microphone at 16 kHz, sent while talking ----

const mic = {
  state: 'off', context: null, talking: false, wanted: false, hands: false,
  async open() {
    if (this.context) return true;
    try {
      this.state = 'asking';
      const stream = await navigator.mediaDevices.getUserMedia(
        { audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
      this.context = new AudioContext({ sampleRate: VOICE_RATE });
      const source = this.context.createMediaStreamSource(stream);
      const tap = this.context.createScriptProcessor(2048, 1, 1);
      tap.onaudioprocess = e => this.captured(e.inputBuffer.getChannelData(0));
      source.connect(tap);
      tap.connect(this.context.destination);  // silent output: the processor runs only when connected
      await this.context.resume();
      this.state = 'on';
      $('mic').textContent = 'microphone on (' + this.context.sampleRate + ' Hz)';
      return true;
    } catch (e) {
      this.state = 'refused';
      $('mic').textContent = 'no microphone: ' + e.message;
      $('mic').className = 'warning';
      return false;
    }
  },
  captured(floats) {
    if (!this.talking) return;
    const pcm = new Int16Array(floats.length);
    for (let i = 0; i < floats.length; i++) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(floats[i] * 32767)));
    if (socket && socket.readyState === WebSocket.OPEN) { socket.send(pcm.buffer); counters.voiceBytes += pcm.byteLength; }
  },
  // Asks for the talk; the samples go once the host says it is ours ("talk open").
  async startTalking() {
    this.wanted = true;
    if (this.talking || !(await this.open())) return;
    send({ do: 'talk', state: 'begin', rate: String(VOICE_RATE), format: 's16le', channels: '1' });
    $('talk').classList.add('on');
  },
  stopTalking() {
    this.wanted = false;
    $('talk').classList.remove('on');
    if (!this.talking) return;
    this.talking = false;
    send({ do: 'talk', state: 'end' });
  },
  talkState(open) {
    this.talking = open && this.wanted;
    if (open && !this.wanted) send({ do: 'talk', state: 'end' });
  },
  handsFree(on) {
    this.hands = on;
    if (on) this.startTalking(); else this.stopTalking();
  },
  // Hands-free keeps asking while the host cannot take the voice yet (the crew still starting, or
  // another page talking).
  retry() { if (this.hands && this.wanted && !this.talking) this.startTalking(); },
};

// ---- the crew's voice: the engine's mix, played as it comes ----

const crewAudio = {
  context: null, rate: 0, next: 0,
  enable() {
    if (!this.context) this.context = new AudioContext();
    this.context.resume().then(() => { $('autoplay').hidden = true; });
    setTimeout(() => { $('autoplay').hidden = this.context.state === 'running'; }, 500);
  },
  play(buffer) {
    counters.audioBytes += buffer.byteLength;
    counters.audioChunks++;
    if (!$('headphones').checked || !this.context || this.rate <= 0) return;
    if (this.context.state !== 'running') { $('autoplay').hidden = false; return; }
    const pcm = new Int16Array(buffer);
    const frames = pcm.length / 2;
    const chunk = this.context.createBuffer(2, frames, this.rate);
    const left = chunk.getChannelData(0), right = chunk.getChannelData(1);
    for (let i = 0; i < frames; i++) { left[i] = pcm[2 * i] / 32768; right[i] = pcm[2 * i + 1] / 32768; }
    const node = this.context.createBufferSource();
    node.buffer = chunk;
    node.connect(this.context.destination);
    const now = this.context.currentTime;
    if (this.next < now + 0.05 || this.next > now + 1) this.next = now + 0.15;  // a small cushion against jitter
    node.start(this.next);
    this.next += chunk.duration;
    $('audio-state').textContent = 'playing';
  },
};

// ---- the captain's hands and typed phrases ----

function hand(control, value) { send({ do: 'hand', control, value: String(value) }); }

function setUpControls() {
  for (const b of document.querySelectorAll('#hands button[data-control]'))
    b.addEventListener('click', () => hand(b.dataset.control, b.dataset.value));
  for (const r of document.querySelectorAll('#hands input[type=range]'))
    r.addEventListener('change', () => hand(r.dataset.control, r.value));
  for (const b of document.querySelectorAll('#hands button.go')) {
    const input = b.previousElementSibling;
    b.addEventListener('click', () => hand(input.dataset.control, input.value));
  }
  $('talk').addEventListener('pointerdown', () => mic.startTalking());
  for (const ev of ['pointerup', 'pointerleave']) $('talk').addEventListener(ev, () => { if (!mic.hands) mic.stopTalking(); });
  $('handsfree').addEventListener('change', e => mic.handsFree(e.target.checked));
  const typing = e => e.target.tagName === 'INPUT' || e.target.tagName === 'SELECT';
  document.addEventListener('keydown', e => {
    if (e.code === 'Space' && !e.repeat && !typing(e)) { e.preventDefault(); mic.startTalking(); }
  });
  document.addEventListener('keyup', e => {
    if (e.code === 'Space' && !typing(e)) { e.preventDefault(); if (!mic.hands) mic.stopTalking(); }
  });
  $('headphones').addEventListener('change', e => { if (e.target.checked) crewAudio.enable(); });
  document.addEventListener('mouseup', stopRepeat);
  $('zoom').addEventListener('change', () => { zoom = parseFloat($('zoom').value); buildGauges(); refreshPictures(); });

  const box = $('phrase');
  box.addEventListener('input', () => {
    const ok = grammar && grammar.isPhrase(box.value);
    $('send').disabled = !ok;
    $('phrase-note').textContent = box.value.trim() && !ok ? 'not yet a phrase of the command grammar' : '';
    const list = $('suggestions');
    list.innerHTML = '';
    if (grammar) for (const s of grammar.suggest(box.value)) list.append(new Option(s));
  });
  $('typed').addEventListener('submit', e => {
    e.preventDefault();
    if (!grammar || !grammar.isPhrase(box.value)) return;
    send({ do: 'say', phrase: CommandGrammar.words(box.value).join(' ') });
    box.value = '';
    $('send').disabled = true;
  });
}

async function loadGrammar() {
  try {
    grammar = new CommandGrammar(await (await fetch('/doc/grammar.json')).json());
  } catch (e) { $('phrase-note').textContent = 'no command grammar from the simulator: typed phrases are off'; }
  try {
    for (const [cue, words] of Object.entries(await (await fetch('/doc/cues.json')).json())) cueWords.set(cue, words);
  } catch (e) { /* cue names are shown as words of their own */ }
}

setUpControls();
loadGrammar();
connect();
listGauges();
setInterval(listGauges, 1000);
setInterval(refreshPictures, 250);
setInterval(report, 500);
setInterval(() => mic.retry(), 2000);
