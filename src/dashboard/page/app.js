'use strict';
// The dashboard page: follows the server's event stream and sends the user's commands. Everything
// the companion says is put in as text (textContent), never as markup.
(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const chartWindowMs = 10 * 60 * 1000;
  const historyLimit = 720;

  const sentences = {
    CONTROL_UNAVAILABLE: 'The wallet service could not be reached to set or read the desired state. Press Start to try again.',
    TELEMETRY_UNAVAILABLE: 'The status report could not be delivered to the wallet service, so the participant was stopped. Press Start to try again.',
    NODE_START_FAILED: 'The participant node could not be started. It is not retried until you press Start.',
    NODE_EXITED: 'The participant node ended by itself. It is not restarted until you press Start.',
    PARTICIPANT_HISTORY_LIMIT: 'The participant node reached its history limit and was stopped.',
    INVALID_COMMAND: 'The companion received a command line it did not understand; nothing else changed.',
  };
  const phaseWords = {
    stopped: 'stopped', connecting: 'connecting', syncing: 'syncing', ready: 'ready', error: 'error',
  };

  const view = { link: 'connecting', companion: null, status: null, history: [], pending: false, result: '' };
  const byId = (id) => document.getElementById(id);
  const setText = (id, text) => { byId(id).textContent = text; };

  function formatUptime(seconds) {
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = seconds % 60;
    return (h > 0 ? h + ' h ' : '') + (h > 0 || m > 0 ? m + ' min ' : '') + s + ' s';
  }

  function formatBytes(bytes) {
    if (bytes === null || bytes === undefined) return '—';
    return (bytes / (1024 * 1024)).toFixed(1) + ' MiB';
  }

  function companionSentence(c) {
    switch (c.state) {
      case 'checking': return 'Reading the companion directory…';
      case 'notPaired': return 'This companion directory is not paired. Pair it with “korvavesk pair --invite FILE --data-dir DIR”, then start the companion again.';
      case 'quitting': return 'The companion is stopping the participant and telling the wallet…';
      case 'ended': {
        const status = c.exitStatus === null || c.exitStatus === undefined ? '' : ' (exit status ' + c.exitStatus + ')';
        return 'The companion has ended' + status + '.' + (c.errorText ? ' It said:' : '');
      }
      default: return '';
    }
  }

  function render() {
    const c = view.companion;
    const s = view.status;
    const live = view.link === 'live';

    const link = byId('link');
    link.dataset.state = view.link;
    link.textContent = { connecting: 'connecting to the dashboard…', live: 'connected', lost: 'connection lost, retrying…', ended: 'the dashboard has ended' }[view.link];

    const paired = c && c.paired !== null && c.paired !== undefined ? c.paired : (s ? s.paired : null);
    const pairedBox = byId('paired');
    pairedBox.dataset.state = paired === true ? 'paired' : paired === false ? 'notPaired' : 'unknown';
    pairedBox.textContent = paired === true ? 'paired' : paired === false ? 'not paired' : '—';

    setText('nodeLabel', (s && s.nodeLabel) || (c && c.nodeLabel) || '—');
    const phase = byId('phase');
    phase.dataset.state = s ? s.phase : 'unknown';
    phase.textContent = s ? (phaseWords[s.phase] || s.phase) : '—';
    setText('desiredState', s ? s.desiredState : '—');

    const code = s && s.errorCode ? s.errorCode : '';
    byId('error').hidden = !code;
    setText('errorCode', code);
    setText('errorText', code ? (sentences[code] || 'The companion reported an error.') : '');

    const showCompanion = c && c.state !== 'running';
    byId('companion').hidden = !showCompanion;
    setText('companionText', showCompanion ? companionSentence(c) : '');
    setText('companionOutput', showCompanion && c.state === 'ended' ? c.errorText : '');

    setText('head', s && s.headNumber !== null ? s.headNumber : '—');
    setText('headHash', s && s.headHash !== null ? s.headHash : '—');
    setText('peers', s && s.headNumber !== null ? String(s.peerCount) : '—');
    setText('uptime', s && (s.phase === 'syncing' || s.phase === 'ready') ? formatUptime(s.uptimeSeconds) : '—');
    setText('memory', s ? formatBytes(s.processMemoryBytes) : '—');

    // The buttons follow the companion's transitions: Start while nothing runs or after an error
    // (never while a start is being passed to the wallet), Stop whenever anything is not plainly
    // stopped.
    const running = live && c && c.state === 'running' && s && !view.pending;
    byId('start').disabled = !(running && (s.phase === 'stopped' || s.phase === 'error'));
    byId('stop').disabled = !(running && !(s.phase === 'stopped' && s.desiredState === 'stopped' && !s.errorCode));
    const canLaunch = c && (c.state === 'ended' || c.state === 'notPaired');
    byId('launch').hidden = !canLaunch;
    byId('launch').disabled = !(live && canLaunch) || view.pending;
    byId('quit').disabled = !live || !c || c.state === 'quitting';
    setText('commandResult', view.result);

    drawCharts();
  }

  function svgElement(name, attributes) {
    const element = document.createElementNS('http://www.w3.org/2000/svg', name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
    return element;
  }

  function formatSpan(ms) {
    const seconds = Math.round(ms / 1000);
    return seconds < 120 ? seconds + ' s ago' : Math.round(seconds / 60) + ' min ago';
  }

  // A step line of value over time since the first figure, at most the last ten minutes and at least
  // half a minute across, with the range on the left.
  function drawChart(svg, points, since) {
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    const width = 600, height = 160, left = 44, right = 10, top = 10, bottom = 22;
    svg.appendChild(svgElement('line', { class: 'axis', x1: left, y1: height - bottom, x2: width - right, y2: height - bottom }));
    svg.appendChild(svgElement('line', { class: 'axis', x1: left, y1: top, x2: left, y2: height - bottom }));
    const now = Date.now();
    const span = Math.min(chartWindowMs, Math.max(30_000, now - since));
    const from = now - span;
    const shown = points.filter((p) => p.at >= from);
    if (shown.length === 0) {
      const empty = svgElement('text', { x: left + 10, y: height / 2 });
      empty.textContent = 'no figures yet';
      svg.appendChild(empty);
      return;
    }
    let low = Math.min(...shown.map((p) => p.value));
    let high = Math.max(...shown.map((p) => p.value));
    if (high === low) { high += 1; low = Math.max(0, low - 1); }
    const x = (at) => left + ((at - from) / span) * (width - left - right);
    const y = (value) => height - bottom - ((value - low) / (high - low)) * (height - top - bottom);
    let path = '';
    shown.forEach((p, i) => {
      path += (i === 0 ? 'M' : 'H' + x(p.at).toFixed(1) + 'V') + (i === 0 ? x(p.at).toFixed(1) + ',' : '') + y(p.value).toFixed(1);
    });
    path += 'H' + x(now).toFixed(1);
    svg.appendChild(svgElement('path', { class: 'line', d: path }));
    const last = shown[shown.length - 1];
    svg.appendChild(svgElement('circle', { class: 'dot', cx: x(now), cy: y(last.value), r: 3 }));
    const labels = [[high, top + 8], [low, height - bottom]];
    for (const [value, at] of labels) {
      const label = svgElement('text', { x: 4, y: at });
      label.textContent = String(value);
      svg.appendChild(label);
    }
    const start = svgElement('text', { x: left, y: height - 6 });
    start.textContent = formatSpan(span);
    svg.appendChild(start);
    const nowLabel = svgElement('text', { x: width - right - 24, y: height - 6 });
    nowLabel.textContent = 'now';
    svg.appendChild(nowLabel);
  }

  function drawCharts() {
    const judged = view.history.filter((sample) => sample.status.headNumber !== null);
    const since = judged.length > 0 ? judged[0].at : Date.now();
    drawChart(byId('headChart'), judged.map((sample) => ({ at: sample.at, value: Number(sample.status.headNumber) })), since);
    drawChart(byId('peerChart'), view.history.map((sample) => ({ at: sample.at, value: sample.status.peerCount })), since);
  }

  async function send(command) {
    view.pending = true;
    view.result = '';
    render();
    try {
      const answer = await fetch('/command', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Korva-Token': token },
        body: JSON.stringify({ command }),
        cache: 'no-store',
      });
      if (!answer.ok) view.result = await answer.text();
    } catch (failure) {
      view.result = 'the dashboard could not be reached';
    }
    view.pending = false;
    render();
  }

  function connect() {
    const events = new EventSource('/events?token=' + encodeURIComponent(token));
    events.onopen = () => { view.link = 'live'; render(); };
    events.onerror = () => {
      if (view.link !== 'ended') view.link = events.readyState === EventSource.CLOSED ? 'ended' : 'lost';
      render();
    };
    events.addEventListener('snapshot', (e) => {
      const snapshot = JSON.parse(e.data);
      view.link = 'live';
      view.companion = snapshot.companion;
      view.status = snapshot.status;
      view.history = snapshot.history;
      render();
    });
    events.addEventListener('status', (e) => {
      const sample = JSON.parse(e.data);
      view.status = sample.status;
      view.history.push(sample);
      if (view.history.length > historyLimit) view.history.shift();
      render();
    });
    events.addEventListener('companion', (e) => {
      view.companion = JSON.parse(e.data);
      if (view.companion.state === 'checking') view.status = null;
      render();
    });
    events.addEventListener('bye', () => {
      view.link = 'ended';
      events.close();
      render();
    });
  }

  document.addEventListener('DOMContentLoaded', () => {
    byId('start').addEventListener('click', () => send('start'));
    byId('stop').addEventListener('click', () => send('stop'));
    byId('launch').addEventListener('click', () => send('launch'));
    byId('quit').addEventListener('click', () => send('quit'));
    // The charts' time axis moves on between status lines.
    setInterval(drawCharts, 5000);
    render();
    connect();
  });
})();
