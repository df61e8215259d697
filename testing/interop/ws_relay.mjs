// An independent relay for the bridge's interop test and benchmark, on the `ws` package: TLS with the
// given certificate, the bearer token checked, "korva-p2p-v1" selected, every binary message echoed
// back as one binary message. A ping goes out on every new connection. One JSON line per event on
// standard output: {"port": N} once listening, {"event": "closed", ...} per ended connection.
//
// usage: node ws_relay.mjs CERT KEY TOKEN
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { WebSocketServer } from 'ws';

const [cert, key, token] = process.argv.slice(2);
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) });
const relay = new WebSocketServer({
  server,
  path: '/api/wallet/nodes/relay',
  perMessageDeflate: false,
  maxPayload: 65536,
  handleProtocols: (protocols) => (protocols.has('korva-p2p-v1') ? 'korva-p2p-v1' : false),
  verifyClient: (info, done) => {
    if (info.req.headers.authorization === `Bearer ${token}`) done(true);
    else done(false, 401, 'Unauthorized');
  },
});

relay.on('connection', (socket, request) => {
  const seen = { event: 'closed', offered: request.headers['sec-websocket-protocol'], messages: 0, largest: 0,
                 text: 0, pongs: 0 };
  socket.on('pong', () => { seen.pongs += 1; });
  socket.on('message', (data, isBinary) => {
    seen.messages += 1;
    seen.largest = Math.max(seen.largest, data.length);
    if (!isBinary) { seen.text += 1; return; }
    socket.send(data, { binary: true });
  });
  socket.on('close', (code) => {
    seen.code = code;
    process.stdout.write(JSON.stringify(seen) + '\n');
  });
  socket.ping('interop');
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
