// A TCP-over-WebSocket tunnel as a user would script it on `ws`: every connection to a loopback port is
// piped through a WebSocket of its own to the relay. For the relay benchmark, beside the bridge.
// Prints {"port": N} once listening.
//
// usage: node ws_tunnel.mjs RELAY_URL TOKEN CA_FILE
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { WebSocket, createWebSocketStream } from 'ws';

const [url, token, caFile] = process.argv.slice(2);
const ca = readFileSync(caFile);

const server = createServer((socket) => {
  socket.setNoDelay(true);
  const ws = new WebSocket(url, 'korva-p2p-v1', {
    ca,
    headers: { Authorization: `Bearer ${token}` },
    perMessageDeflate: false,
    maxPayload: 65536,
  });
  const stream = createWebSocketStream(ws);
  const end = () => { socket.destroy(); stream.destroy(); };
  stream.on('error', end);
  socket.on('error', end);
  socket.pipe(stream).pipe(socket);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
