// The node-ws end of the WebSocket tests and benchmark, on 127.0.0.1.
// Prints "port N" first, then one line per thing it saw.
//   serve        an echo server; path /greet first runs the game's greeting
//                handshake (greeting, answer, confirmation) in binary frames,
//                then answers each framed packet with "echo:" and its text.
//   client PORT  joins the game's server: answers the greeting, sends a
//                framed packet in two fragments (fin: false, then the rest)
//                and prints what comes back.
//   bench PORT SIZE COUNT  echo round trips of SIZE bytes; prints "trips N/s".
'use strict';
const WebSocket = require('ws');

const GREETING = Buffer.from('VX:Studio-Connect\0', 'latin1');

function framed(payload) {
  const head = Buffer.alloc(12);
  head.writeUInt32LE(0xDEADC0DE, 0);
  head.writeUInt32LE(12, 4);
  head.writeUInt32LE(payload.length, 8);
  return Buffer.concat([head, payload]);
}

function answer() {
  const a = Buffer.alloc(16);
  a.writeUInt32LE(0xCAFEBABE, 0);
  a.writeUInt32LE(0xDEADB00B, 4);
  a.writeUInt32LE(16, 8);
  return a;
}

function serve() {
  const server = new WebSocket.WebSocketServer({host: '127.0.0.1', port: 0, maxPayload: 0});
  server.on('listening', () => console.log('port ' + server.address().port));
  server.on('connection', (ws, request) => {
    const greet = request.url === '/greet';
    let step = greet ? 1 : 0;
    if (greet) ws.send(GREETING, {binary: true});
    ws.on('message', (data, isBinary) => {
      if (step === 1) {
        const ok = data.length === 16 && data.readUInt32LE(0) === 0xCAFEBABE;
        console.log('answer ' + (ok ? 'ok' : 'bad'));
        const c = Buffer.alloc(12);
        c.writeUInt32LE(0xDEAFBEAD, 0);
        c.writeUInt32LE(0xF00DBEEB, 4);
        c.writeUInt32LE(12, 8);
        ws.send(c, {binary: true});
        step = 2;
        return;
      }
      if (step === 2) {
        const text = data.subarray(12).toString('latin1').replace(/\0+$/, '');
        console.log('packet ' + text);
        ws.send(framed(Buffer.from('echo:' + text + '\0', 'latin1')), {binary: true});
        return;
      }
      ws.send(data, {binary: isBinary});
    });
  });
}

function client(port) {
  console.log('port 0');
  const connect = (tries) => {
    const ws = new WebSocket('ws://127.0.0.1:' + port + '/');
    ws.on('error', () => { if (tries > 0) setTimeout(() => connect(tries - 1), 50); });
    let step = 0;
    ws.on('message', (data) => {
      if (step === 0) {
        console.log('greeting ' + (data.equals(GREETING) ? 'ok' : 'bad'));
        ws.send(answer(), {binary: true});
        step = 1;
        return;
      }
      if (step === 1) {
        console.log('confirmation ' + data.length);
        const packet = framed(Buffer.from('node-fragments\0', 'latin1'));
        ws.send(packet.subarray(0, 7), {binary: true, fin: false});
        ws.send(packet.subarray(7), {binary: true, fin: true});
        step = 2;
        return;
      }
      console.log('reply ' + data.subarray(12).toString('latin1').replace(/\0+$/, ''));
      ws.close();
    });
  };
  connect(600);
}

function bench(port, size, count) {
  console.log('port 0');
  const ws = new WebSocket('ws://127.0.0.1:' + port + '/');
  const payload = Buffer.alloc(size, 0x61);
  let left = count, start = 0;
  ws.on('open', () => { start = process.hrtime.bigint(); ws.send(payload); });
  ws.on('message', () => {
    if (--left > 0) return ws.send(payload);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log('trips ' + (count / seconds).toFixed(1));
    ws.close();
  });
}

const [mode, a, b, c] = process.argv.slice(2);
if (mode === 'serve') serve();
else if (mode === 'client') client(Number(a));
else if (mode === 'bench') bench(Number(a), Number(b), Number(c));
